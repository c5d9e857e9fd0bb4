#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

// Chooses a folder together with the file types to take from it and whether its
// subfolders count too ("Add Folder" of the HTML list).
class CFilterFolderDlg : public QDialog {
    Q_OBJECT
public:
    CFilterFolderDlg(QWidget* parent, const QString& startFolder);
    QString Folder() const;
    QString Patterns() const;
    bool IncludeSubfolders() const;

    QLineEdit* FolderEdit() const { return m_folder; }
    QComboBox* FilterBox() const { return m_filter; }

    void accept() override;

private:
    QLineEdit* m_folder;
    QComboBox* m_filter;
    QCheckBox* m_subfolders;
};
