#pragma once

#include <QComboBox>
#include <QIcon>

#include <functional>

// An editable box offering recently used entries, newest first, with "Clear Recent List"
// as its last item while there are any. Choosing that item empties the box and asks the
// owner, who holds the list, to clear it (in memory; it is written at the next save).
class CRecentComboBox : public QComboBox {
    Q_OBJECT
public:
    using Same = std::function<bool(const QString&, const QString&)>;
    using IconOf = std::function<QIcon(const QString&)>;

    explicit CRecentComboBox(QWidget* parent = nullptr);
    // A path box: entries compare by `same` (the recent folders' rule) and show the
    // file-system icon of their path.
    void SetPathRules(Same same, IconOf icon);
    // Fills the box from a recent list: every entry up to the first empty one, then the
    // clearing item; the edit text stays. An empty list leaves the box as it is.
    void SetEntries(const QStringList& entries);
    // Puts a text at the top: an empty text only becomes the edit text; one the box holds
    // moves to the top and is selected; a new one is inserted at the top and selected when
    // `select` is true, else it only becomes the edit text.
    void SelectOrAdd(const QString& text, bool select = true);
    // The edit text, trimmed; never the "Clear Recent List" item.
    QString Text() const;
    static QString ClearItemText();

signals:
    void clearRequested();

private:
    int Find(const QString& text) const;
    QIcon IconFor(const QString& text) const;

    Same m_same;
    IconOf m_icon;
};
