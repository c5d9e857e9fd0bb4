/*
 * Keeps recent entries in an editable combo box whose last item is a command, not an entry. That
 * item is recognised by its position and text, so code that adds or searches entries must keep it
 * last and leave it out. Changing the items can also change the edit text, which is why the
 * methods set the text again as their final step.
 */
#include "RecentComboBox.h"

CRecentComboBox::CRecentComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this](int index) {
        // Both tests are needed: an entry with the same words higher up is an ordinary choice.
        if (index != count() - 1 || itemText(index) != ClearItemText())
            return;
        clear();
        setEditText(QString());
        emit clearRequested();
    });
}

QString CRecentComboBox::ClearItemText() {
    return QStringLiteral("Clear Recent List");
}

void CRecentComboBox::SetPathRules(Same same, IconOf icon) {
    m_same = std::move(same);
    m_icon = std::move(icon);
}

QIcon CRecentComboBox::IconFor(const QString& text) const {
    return m_icon ? m_icon(text) : QIcon();
}

void CRecentComboBox::SetEntries(const QStringList& entries) {
    if (entries.isEmpty() || entries.first().isEmpty())
        return;
    // clear() and the first addItem() overwrite the edit text, so it is saved here and put back at
    // the end.
    const QString text = currentText();
    clear();
    for (const QString& entry : entries) {
        if (entry.isEmpty())
            break;
        addItem(IconFor(entry), entry);
    }
    addItem(ClearItemText());
    setEditText(text);
}

int CRecentComboBox::Find(const QString& text) const {
    // With three entries and the clearing item, count() is 4 and the search covers 0 to 2; an
    // empty box gives 0 and no search.
    const int last = count() - (count() > 0 && itemText(count() - 1) == ClearItemText() ? 1 : 0);
    for (int i = 0; i < last; ++i) {
        if (m_same ? m_same(itemText(i), text) : itemText(i) == text)
            return i;
    }
    return -1;
}

void CRecentComboBox::SelectOrAdd(const QString& text, bool select) {
    if (text.isEmpty()) {
        setEditText(text);
        return;
    }
    const int existing = Find(text);
    if (existing < 0 && !select) {
        setEditText(text);
        return;
    }
    // The old item is replaced, not moved, so the new spelling wins when m_same matches a
    // different one. A, B, C with C chosen becomes C, A, B.
    if (existing >= 0)
        removeItem(existing);
    insertItem(0, IconFor(text), text);
    // A box that had no entries gains its clearing item with the first one.
    if (itemText(count() - 1) != ClearItemText())
        addItem(ClearItemText());
    setCurrentIndex(0);
    setEditText(text);
}

QString CRecentComboBox::Text() const {
    const QString text = currentText().trimmed();
    return text == ClearItemText() ? QString() : text;
}
