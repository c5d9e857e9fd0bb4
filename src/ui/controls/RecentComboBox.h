#pragma once

#include <QComboBox>
#include <QIcon>

#include <functional>

// An editable box offering recently used entries, with "Clear Recent List" as its last item
// while there are any. Choosing that item asks the owner, who holds the list, to clear it,
// and leaves the box empty.
class CRecentComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CRecentComboBox(QWidget* parent = nullptr);
    // Replaces the items (each with its icon when `icon` is given); the edit text stays.
    void SetEntries(const QStringList& entries,
                    const std::function<QIcon(const QString&)>& icon = {});
    // The edit text, trimmed; never the "Clear Recent List" item.
    QString Text() const;
    static QString ClearItemText();

signals:
    void clearRequested();
};
