#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

// "Add Folder" of the HTML list: a tree of folders (the home folder and "/" at the top;
// hidden folders left out; a folder's subfolders read when it is first opened), the file
// types to take from the chosen folder, and whether its subfolders count too. Resizable,
// not below 400 x 300.
class CNutShellFilterFolderSelectDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNutShellFilterFolderSelectDlg(QWidget* parent = nullptr);

    void SetPrompt(const QString& prompt);
    // The patterns offered, separated by '|'; the first is shown when the type text is empty.
    void SetPatterns(const QString& patterns, const QString& fileType = QString());
    void SetScanSubfolders(bool scan);
    // Opens the tree down to the folder and selects it; a folder that does not exist selects
    // the first top-level item.
    void SelectFolder(const QString& folder);

    // After OK: the chosen folder (empty when nothing is selected), the file types ("*"
    // for an empty text) and whether subfolders count.
    QString Folder() const { return m_chosen; }
    QString Patterns() const { return m_fileType; }
    bool IncludeSubfolders() const { return m_scan; }

    QTreeWidget* Tree() const { return m_tree; }
    QComboBox* FileTypeBox() const { return m_types; }
    QCheckBox* SubfoldersBox() const { return m_subfolders; }
    // The folder of the selected tree item, or empty.
    QString SelectedFolder() const;

    void accept() override;

private:
    QTreeWidgetItem* AddFolderItem(QTreeWidgetItem* parent, const QString& path,
                                   const QString& label);
    void Populate(QTreeWidgetItem* item);
    void ShowContextMenu(const QPoint& at);

    QLabel* m_prompt = nullptr;
    QTreeWidget* m_tree = nullptr;
    QComboBox* m_types = nullptr;
    QCheckBox* m_subfolders = nullptr;
    QString m_chosen;
    QString m_fileType;
    bool m_scan = true;
};
