#include "RecentComboBox.h"

CRecentComboBox::CRecentComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (itemText(index) != ClearItemText())
            return;
        emit clearRequested();
        setEditText(QString());
    });
}

QString CRecentComboBox::ClearItemText() {
    return QStringLiteral("Clear Recent List");
}

void CRecentComboBox::SetEntries(const QStringList& entries,
                                 const std::function<QIcon(const QString&)>& icon) {
    const QString text = Text();
    clear();
    for (const QString& entry : entries)
        addItem(icon ? icon(entry) : QIcon(), entry);
    if (count() > 0)
        addItem(ClearItemText());
    setEditText(text);
}

QString CRecentComboBox::Text() const {
    const QString text = currentText().trimmed();
    return text == ClearItemText() ? QString() : text;
}
