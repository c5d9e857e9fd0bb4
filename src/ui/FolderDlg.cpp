/*
 * Asks for a folder, a list of file patterns and whether subfolders count. The constructor lays
 * out the fields and wires the buttons, the getters turn the raw field texts into usable values,
 * and accept() holds the dialog open until the folder exists. Callers should read the getters
 * after the dialog was accepted, since before that the folder is unchecked.
 */
#include "FolderDlg.h"

#include "AppData.h"
#include "MessageBox.h"
#include "ui/util/SystemInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CFilterFolderDlg::CFilterFolderDlg(QWidget* parent, const QString& startFolder) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add Folder"));
    setWindowIcon(AppData().AppIcon);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Add HTML files in select folder:")), 0, 0, 1, 3);
    m_folder = new QLineEdit(startFolder);
    m_folder->setMinimumWidth(360);
    EnableAutoComplete(m_folder);
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    grid->addWidget(m_folder, 1, 0, 1, 2);
    grid->addWidget(browse, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("File types:")), 2, 0);
    m_filter = new QComboBox;
    m_filter->setEditable(true);
    // "*.html;*.htm|*.*": the first entry shown, the others offered.
    m_filter->addItems({QStringLiteral("*.html;*.htm"), QStringLiteral("*.*")});
    grid->addWidget(m_filter, 2, 1, 1, 2);
    m_subfolders = new QCheckBox(QStringLiteral("Include subfolders"));
    m_subfolders->setChecked(true);
    grid->addWidget(m_subfolders, 3, 0, 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 4, 0, 1, 3);
    // The slot is virtual, so OK reaches the override below with its folder check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, windowTitle(), Folder());
        if (!folder.isEmpty())
            m_folder->setText(QDir::cleanPath(folder));
    });
}

// Trims first, then normalizes: " /data//in/ " becomes "/data/in".
QString CFilterFolderDlg::Folder() const {
    return QDir::cleanPath(m_folder->text().trimmed());
}

// Reads the edit text, so typed patterns count as well as listed ones; a blank field becomes "*".
QString CFilterFolderDlg::Patterns() const {
    const QString text = m_filter->currentText().trimmed();
    return text.isEmpty() ? QStringLiteral("*") : text;
}

bool CFilterFolderDlg::IncludeSubfolders() const {
    return m_subfolders->isChecked();
}

void CFilterFolderDlg::accept() {
    // A path that names a plain file fails here just like a missing one. Returning without the
    // base call leaves the dialog open.
    if (m_folder->text().trimmed().isEmpty() || !QFileInfo(Folder()).isDir()) {
        ShowMessageBox(this, QStringLiteral("Folder doesn't exist!"), QMessageBox::Warning);
        return;
    }
    QDialog::accept();
}
