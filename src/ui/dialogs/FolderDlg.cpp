/*
 * Lets the user pick a folder from a tree, together with file patterns and a subfolder flag. The
 * tree starts with one or two top-level items and reads a folder's children only when its item is
 * expanded: expansion emits itemExpanded, which runs Populate. SelectFolder relies on the same
 * signal to walk down to a given path. Each item carries its full path as data, and the other
 * methods work from that, not from the label. Accepting copies the choices from the widgets into
 * members.
 */
#include "FolderDlg.h"

#include "ui/common/AppData.h"
#include "ui/desktop/DesktopServices.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kPathRole = Qt::UserRole;
// Set once an item's children have been read; an item without it reads as false.
constexpr int kPopulatedRole = Qt::UserRole + 1;

// Shared by all items and built at first use, when the application object exists.
QFileIconProvider& Icons() {
    static QFileIconProvider provider;
    return provider;
}

} // namespace

CNutShellFilterFolderSelectDlg::CNutShellFilterFolderSelectDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add Folder"));
    setWindowIcon(AppData().AppIcon);
    setSizeGripEnabled(true);
    setMinimumSize(400, 300);
    auto* layout = new QVBoxLayout(this);
    m_prompt = new QLabel(QStringLiteral("Add the HTML files of the selected folder:"));
    layout->addWidget(m_prompt);
    m_tree = new QTreeWidget;
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The column grows with its longest entry and isn't squeezed to the view's width, so deep or
    // long names can be scrolled to instead of being cut off.
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
    m_prompt->setBuddy(m_tree);
    layout->addWidget(m_tree, 1);
    // Must be connected before anything is expanded, or that item would stay without children.
    connect(m_tree, &QTreeWidget::itemExpanded, this, &CNutShellFilterFolderSelectDlg::Populate);
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            &CNutShellFilterFolderSelectDlg::ShowContextMenu);

    auto* typeRow = new QHBoxLayout;
    auto* typeLabel = new QLabel(QStringLiteral("File types:"));
    m_types = new QComboBox;
    m_types->setEditable(true);
    m_types->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    typeLabel->setBuddy(m_types);
    typeRow->addWidget(typeLabel);
    typeRow->addWidget(m_types, 1);
    layout->addLayout(typeRow);

    auto* buttonRow = new QHBoxLayout;
    m_subfolders = new QCheckBox(QStringLiteral("Scan subfolders"));
    m_subfolders->setChecked(true);
    buttonRow->addWidget(m_subfolders);
    buttonRow->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);

    // The home folder first, then the whole file system.
    const QString home = QDir::homePath();
    QTreeWidgetItem* homeItem = AddFolderItem(nullptr, home, QStringLiteral("Home"));
    homeItem->setIcon(
        0, QIcon::fromTheme(QStringLiteral("user-home"), Icons().icon(QFileIconProvider::Folder)));
    // A home of "/" would otherwise appear twice.
    if (home != QStringLiteral("/"))
        AddFolderItem(nullptr, QStringLiteral("/"), QStringLiteral("/"));
    SetPatterns(QStringLiteral("*.html;*.htm|*.*"));
    resize(480, 420);
}

void CNutShellFilterFolderSelectDlg::SetPrompt(const QString& prompt) {
    m_prompt->setText(prompt);
}

// Patterns are separated by "|", and one entry may hold several joined by ";": "*.html;*.htm|*.*"
// gives two entries. An empty fileType picks the first entry. As the box is editable, any other
// text is shown even when it is not in the list.
void CNutShellFilterFolderSelectDlg::SetPatterns(const QString& patterns, const QString& fileType) {
    m_types->clear();
    m_types->addItems(patterns.split(u'|', Qt::SkipEmptyParts));
    if (fileType.isEmpty())
        m_types->setCurrentIndex(0);
    else
        m_types->setCurrentText(fileType);
}

void CNutShellFilterFolderSelectDlg::SetScanSubfolders(bool scan) {
    m_subfolders->setChecked(scan);
}

QTreeWidgetItem* CNutShellFilterFolderSelectDlg::AddFolderItem(QTreeWidgetItem* parent,
                                                               const QString& path,
                                                               const QString& label) {
    // Either constructor appends the item and hands its ownership to the parent item or the tree.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, label);
    item->setToolTip(0, path);
    item->setData(0, kPathRole, path);
    item->setIcon(0, Icons().icon(QFileIconProvider::Folder));
    // Whether it has subfolders is found out when it is opened (reading every folder
    // beforehand would be slow on a large or remote folder).
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// Runs on every expansion but reads the disk only on the first, so folders created later do not
// appear under an item already opened.
void CNutShellFilterFolderSelectDlg::Populate(QTreeWidgetItem* item) {
    if (!item || item->data(0, kPopulatedRole).toBool())
        return;
    item->setData(0, kPopulatedRole, true);
    const QString path = item->data(0, kPathRole).toString();
    // Symbolic links are left out, so a link to a parent folder can't make the tree endless.
    // Hidden folders are not listed either, as the filter doesn't ask for them.
    QStringList names =
        QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Readable);
    QCollator collator;
    // Compares digits as numbers: "Part 2" comes before "Part 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), collator);
    for (const QString& name : names)
        AddFolderItem(item, QDir(path).filePath(name), name);
    // Takes away the expansion arrow that AddFolderItem showed without knowing whether there were
    // subfolders.
    if (names.isEmpty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

// Opens the tree down to the folder and makes it current. An empty or nonexistent folder selects
// the first top-level item instead; a path that can be followed only partly ends at the last
// folder found.
void CNutShellFilterFolderSelectDlg::SelectFolder(const QString& folder) {
    const QFileInfo info(folder);
    QTreeWidgetItem* first = m_tree->topLevelItem(0);
    if (folder.isEmpty() || !info.isDir()) {
        if (first) {
            first->setExpanded(true);
            m_tree->setCurrentItem(first);
        }
        return;
    }
    // Made absolute and stripped of "..", doubled and trailing slashes, so it can be compared with
    // the stored paths as text.
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    // The deepest top-level folder that holds it, then one level at a time.
    QTreeWidgetItem* best = nullptr;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_tree->topLevelItem(i);
        const QString root = top->data(0, kPathRole).toString();
        // The added slash keeps "/home/ann" from claiming "/home/anna". The root folder is tested
        // apart, since "/" plus a slash would match nothing.
        const bool holds =
            path == root || root == QStringLiteral("/") || path.startsWith(root + QLatin1Char('/'));
        // Both Home and "/" hold a path inside the home folder; the longer root wins, which leaves
        // fewer levels to open.
        if (holds && (!best || root.size() > best->data(0, kPathRole).toString().size()))
            best = top;
    }
    if (!best) {
        m_tree->setCurrentItem(first);
        return;
    }
    QTreeWidgetItem* item = best;
    // With the root "/home/ann", the path "/home/ann/web/img" leaves "/web/img", so the loop looks
    // for "web", then "img". A path equal to the root leaves nothing, and the loop is skipped.
    QString rest = path.mid(item->data(0, kPathRole).toString().size());
    for (const QString& name : rest.split(u'/', Qt::SkipEmptyParts)) {
        // The signal is delivered directly, so the children exist when the search below starts.
        item->setExpanded(true); // reads its subfolders
        QTreeWidgetItem* match = nullptr;
        for (int i = 0; i < item->childCount() && !match; ++i) {
            if (item->child(i)->text(0) == name)
                match = item->child(i);
        }
        if (!match)
            break; // hidden, or gone: as deep as it goes
        item = match;
    }
    item->setExpanded(true);
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
}

QString CNutShellFilterFolderSelectDlg::SelectedFolder() const {
    const QTreeWidgetItem* item = m_tree->currentItem();
    // A current item can be deselected and still be current, so both are checked; otherwise the
    // result is empty.
    return item && item->isSelected() ? item->data(0, kPathRole).toString() : QString();
}

void CNutShellFilterFolderSelectDlg::ShowContextMenu(const QPoint& at) {
    QTreeWidgetItem* item = m_tree->itemAt(at);
    if (!item)
        return;
    // Copied into the action's lambda, which then doesn't depend on the item.
    const QString path = item->data(0, kPathRole).toString();
    QMenu menu(this);
    QAction* open = menu.addAction(QStringLiteral("Open"));
    connect(open, &QAction::triggered, this, [path] { OpenFolderInExplorer(path); });
    // Blocks until the menu closes, so the menu can live on the stack. The position is relative to
    // the viewport, not to the tree widget with its frame.
    menu.exec(m_tree->viewport()->mapToGlobal(at));
}

// Takes the choices over before the dialog closes. A blank file type becomes "*", which leaves no
// empty pattern. Cancel goes through reject and doesn't come here.
void CNutShellFilterFolderSelectDlg::accept() {
    m_chosen = SelectedFolder();
    const QString text = m_types->currentText().trimmed();
    m_fileType = text.isEmpty() ? QStringLiteral("*") : text;
    m_scan = m_subfolders->isChecked();
    QDialog::accept();
}
