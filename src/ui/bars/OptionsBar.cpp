/*
 * Turns the widgets of one task list's output bar into run options and back into saved settings.
 * The constructor fills the controls from AppSettings() and UserData(), and from then on the
 * controls themselves hold the values. Commit() is the path at the start of a run: it validates,
 * copies the controls into the caller's options and stores them, and the destructor stores once
 * more. Two rule methods derive visibility and enabled state from the check boxes, and m_running,
 * set by EnableForRun(), overrides them and blocks drops during a run. A folder can arrive by
 * typing, the recent list, the chooser dialog or a drop on the bar or its folder box.
 */
#include "OptionsBar.h"

#include "record/TaskRecord.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "ui/common/AppData.h"
#include "ui/common/MessageBox.h"
#include "ui/controls/FolderCompleter.h"
#include "ui/desktop/DesktopServices.h"
#include "ui/desktop/SystemInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// The first local folder among dropped items, or empty.
QString DroppedFolder(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return QString();
    // Plain files and non-local URLs are skipped, and the order of the drop decides: a.html,
    // /tmp/out, /tmp/b gives /tmp/out.
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
            return QDir::cleanPath(url.toLocalFile());
    }
    return QString();
}

// The home folder steps in when Qt knows no writable documents location, so the folder box and the
// chooser have somewhere to start.
QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

} // namespace

// The mode decides which check boxes exist: m_sourceCheck is created for HTML2PDF and
// m_underStartCheck for Site2PDF. Elsewhere they stay null, so code using them has to test the
// pointer first.
CCorvalaOptionsBar::CCorvalaOptionsBar(TaskListMode mode, QWidget* parent)
    : QWidget(parent), m_mode(mode), m_html(mode == TaskListMode::HTML2PDF) {
    setFont(AppData().NormalFont);
    setAcceptDrops(true);
    m_label = new QLabel(QStringLiteral("Save PDF to folder:"), this);
    m_folderBox = new CRecentComboBox(this);
    // Folders compare as the recent folders do, and show their file-system icons.
    m_folderBox->SetPathRules(
        [](const QString& a, const QString& b) {
            return UserData().RecentOutputFolders.IsSame(a, b);
        },
        [](const QString& folder) { return GetFileIcon(folder + u'/'); });
    m_folderBox->setAcceptDrops(true);
    // With drops refused by the inner line edit, a drag over it goes to the combo box around it,
    // where eventFilter() takes it. The line edit would otherwise insert the dropped URL as text.
    m_folderBox->lineEdit()->setAcceptDrops(false);
    m_folderBox->installEventFilter(this);
    EnableAutoComplete(m_folderBox->lineEdit());
    m_choose = new QPushButton(QStringLiteral("Choose..."), this);
    m_choose->setToolTip(QStringLiteral("Choose a folder to save PDF files"));
    m_open = new QPushButton(QStringLiteral("Open"), this);
    m_open->setToolTip(QStringLiteral("Open this folder"));
    if (m_html) {
        m_sourceCheck = new QCheckBox(QStringLiteral(" Save to source folder"), this);
        m_sourceCheck->setChecked(AppSettings().SameAsInput);
        // clicked comes from the user alone, not from setChecked(), which is why the rule is also
        // applied by hand at the end of the constructor.
        connect(m_sourceCheck, &QCheckBox::clicked, this,
                &CCorvalaOptionsBar::ApplySourceFolderRule);
    }
    if (mode == TaskListMode::Site2PDF) {
        m_underStartCheck =
            new QCheckBox(QStringLiteral(" Only pages under the start page's folder"), this);
        m_underStartCheck->setToolTip(
            QStringLiteral("A crawl of /docs/guide/index.html keeps to /docs/guide/"));
        m_underStartCheck->setChecked(AppSettings().SiteUnderStartFolder);
    }
    m_singleCheck = new QCheckBox(QStringLiteral(" Save as a single PDF"), this);
    // The numeric value of the mode is the index here and in Store(), so a new mode needs its own
    // slot in SaveAsSingleOf.
    m_singleCheck->setChecked(AppSettings().SaveAsSingleOf[static_cast<int>(mode)]);
    m_nameBox = new QComboBox(this);
    m_nameBox->setEditable(true);
    // Pressing Enter adds nothing to the list; names are put there by PutSingleFileNameOnTop().
    m_nameBox->setInsertPolicy(QComboBox::NoInsert);
    m_nameBox->addItems(UserData().RecentFileNames.Entries);
    // Adding items to an empty combo box selects the first one. Clearing the text keeps an old
    // name from being taken for the name of the next PDF.
    m_nameBox->setEditText(QString());
    m_openPdf = new QPushButton(QStringLiteral("Open PDF"), this);

    connect(m_singleCheck, &QCheckBox::clicked, this, [this] {
        // The name box and button are updated before the signal, so a receiver sees the bar in its
        // new state.
        ApplySingleRule();
        emit singleOptionChanged();
    });
    // textEdited and textActivated report user input only, so setting the name from code does not
    // come back as singleFileNameEdited.
    connect(m_nameBox->lineEdit(), &QLineEdit::textEdited, this,
            &CCorvalaOptionsBar::singleFileNameEdited);
    connect(m_nameBox, &QComboBox::textActivated, this, &CCorvalaOptionsBar::singleFileNameEdited);
    connect(m_choose, &QPushButton::clicked, this, &CCorvalaOptionsBar::ChooseFolder);
    connect(m_open, &QPushButton::clicked, this, &CCorvalaOptionsBar::OpenFolder);
    connect(m_openPdf, &QPushButton::clicked, this, &CCorvalaOptionsBar::openMergedPdf);
    // The list is emptied in memory; it is written with the next save.
    connect(m_folderBox, &CRecentComboBox::clearRequested, this,
            [] { UserData().RecentOutputFolders.Clear(); });

    FillFolderBox();
    if (m_folderBox->count() == 0) {
        PutFolderOnTop(DocumentsFolder());
    } else {
        m_folderBox->setCurrentIndex(0);
    }
    // Laid out by the font's own measures, so no text is cut at any font size: the labels'
    // column as wide as its longest text (with the colon), the boxes taking the rest.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 8, 12, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_folderBox, 0, 1);
    grid->addWidget(m_choose, 0, 2);
    grid->addWidget(m_open, 0, 3);
    // Counts the optional rows: the single-PDF row is 2 when a mode has an extra check box above
    // it, otherwise 1.
    int row = 1;
    if (m_sourceCheck)
        grid->addWidget(m_sourceCheck, row++, 1, 1, 3);
    if (m_underStartCheck)
        grid->addWidget(m_underStartCheck, row++, 1, 1, 3);
    grid->addWidget(m_singleCheck, row, 0);
    grid->addWidget(m_nameBox, row, 1);
    grid->addWidget(m_openPdf, row, 2);
    grid->setColumnStretch(1, 1);
    // The single PDF's box keeps its place while hidden, so the bar's height never changes.
    for (QWidget* widget : {static_cast<QWidget*>(m_nameBox), static_cast<QWidget*>(m_openPdf)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    m_folderBox->setMinimumWidth(fontMetrics().horizontalAdvance(u'x') * 12);
    m_nameBox->setMinimumWidth(fontMetrics().horizontalAdvance(u'x') * 12);
    // "Save as a single PDF:" is its longest form: room for it from the start.
    m_singleCheck->setMinimumWidth(
        m_singleCheck->sizeHint().width() +
        m_singleCheck->fontMetrics().horizontalAdvance(QStringLiteral(":")) + 2);
    // Has to follow the width calculation above, which adds room for a colon to the text without
    // one; this call may already put the colon in.
    ApplySingleRule();
    if (m_html)
        ApplySourceFolderRule();
}

// Keeps choices made without starting a run. The child widgets can still be read here, because the
// QWidget base deletes them after this body.
CCorvalaOptionsBar::~CCorvalaOptionsBar() {
    Store();
}

void CCorvalaOptionsBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A shade off the palette's window colour, light or dark alike, under the palette's text.
    const QColor window = palette().color(QPalette::Window);
    // lighter() multiplies, so a dark colour needs the larger factor for a visible step: grey 240
    // becomes about 249 with 104, grey 40 about 45 with 112.
    painter.fillRect(rect(), window.lightness() > 128 ? window.lighter(104) : window.lighter(112));
    painter.setPen(palette().color(QPalette::Midlight));
    painter.drawLine(0, 0, width() - 1, 0);
    const QRect label = m_label->geometry();
    // The dot's picture is 12 x 12: 14 to the left leaves a gap of 2 before the label, and 6 up
    // centres it. A label at x = 20 puts the dot at 6.
    painter.drawPixmap(std::max(0, label.left() - 14), label.center().y() - 6, AppData().BlueDot);
}

void CCorvalaOptionsBar::FillFolderBox() {
    m_folderBox->SetEntries(UserData().RecentOutputFolders.Entries);
}

void CCorvalaOptionsBar::PutFolderOnTop(const QString& folder) {
    m_folderBox->SelectOrAdd(folder);
}

// The text as it stands in the box, not cleaned; FillCommonOptions() and Store() clean the path
// themselves.
QString CCorvalaOptionsBar::OutputFolder() const {
    return m_folderBox->Text();
}

// An empty folder clears the text alone, so no blank entry gets into the list.
void CCorvalaOptionsBar::SetOutputFolder(const QString& folder) {
    if (folder.isEmpty())
        m_folderBox->setEditText(QString());
    else
        PutFolderOnTop(folder);
}

QString CCorvalaOptionsBar::SingleFileNameText() const {
    return m_nameBox->currentText().trimmed();
}

void CCorvalaOptionsBar::SetSingleFileNameText(const QString& name) {
    m_nameBox->setEditText(name);
}

void CCorvalaOptionsBar::PutSingleFileNameOnTop(const QString& name) {
    // An existing entry is removed first, so a name appears once: a, b, c with c put on top
    // becomes c, a, b.
    if (const int at = m_nameBox->findText(name, Qt::MatchExactly); at >= 0)
        m_nameBox->removeItem(at);
    m_nameBox->insertItem(0, name);
    m_nameBox->setCurrentIndex(0);
}

bool CCorvalaOptionsBar::SaveAsSingle() const {
    return m_singleCheck->isChecked();
}

bool CCorvalaOptionsBar::SaveToSourceFolder() const {
    return m_sourceCheck && m_sourceCheck->isChecked();
}

bool CCorvalaOptionsBar::UnderStartFolder() const {
    return m_underStartCheck && m_underStartCheck->isChecked();
}

// setChecked() emits no clicked, so the rule is applied here and singleOptionChanged is not sent
// to the caller.
void CCorvalaOptionsBar::SetSaveAsSingle(bool single) {
    m_singleCheck->setChecked(single);
    ApplySingleRule();
}

void CCorvalaOptionsBar::ApplySingleRule() {
    const bool single = m_singleCheck->isChecked();
    m_nameBox->setVisible(single);
    m_openPdf->setVisible(single);
    m_singleCheck->setText(single ? QStringLiteral(" Save as a single PDF:")
                                  : QStringLiteral(" Save as a single PDF"));
}

void CCorvalaOptionsBar::ApplySourceFolderRule() {
    if (!m_sourceCheck)
        return;
    // Saving beside the source makes the folder controls pointless, and a run locks them whatever
    // the check box says. Both conditions must be clear to enable them.
    const bool enable = !m_sourceCheck->isChecked() && !m_running;
    m_folderBox->setEnabled(enable);
    m_choose->setEnabled(enable);
    m_open->setEnabled(enable);
}

// Only an empty text fails; whether the folder exists is not looked at here.
bool CCorvalaOptionsBar::Validate() {
    if (!OutputFolder().isEmpty())
        return true;
    ShowMessageBox(this, QStringLiteral("You must select an output folder!"), QMessageBox::Warning);
    return false;
}

bool CCorvalaOptionsBar::Commit(CCorvalaCommonOptions& options) {
    // Checked before anything is written, so a refused run leaves both `options` and the stored
    // settings as they were.
    if (!Validate())
        return false;
    FillCommonOptions(options);
    Store();
    return true;
}

void CCorvalaOptionsBar::FillCommonOptions(CCorvalaCommonOptions& options) const {
    // Removes doubled and trailing separators: /home/a//out/ becomes /home/a/out.
    options.OutputFolder = QDir::cleanPath(OutputFolder());
    options.SaveAsSingle = SaveAsSingle() ? 1 : 0;
    options.SingleFileName = SingleFileNameText();
    options.SaveToSourceFolder = SaveToSourceFolder() ? 1 : 0;
}

void CCorvalaOptionsBar::Store() {
    // An empty box is not recorded as a recent folder, while the check boxes are stored
    // regardless.
    const QString folder = OutputFolder();
    if (!folder.isEmpty())
        UserData().AddOutputFolder(QDir::cleanPath(folder));
    // Each list's own; the shared value, for an older version, is the last one stored.
    AppSettings().SaveAsSingleOf[static_cast<int>(m_mode)] = SaveAsSingle() ? 1 : 0;
    AppSettings().SaveAsSingle = SaveAsSingle() ? 1 : 0;
    // A mode without the check box leaves the setting alone; writing false here would wipe what
    // another mode's bar stored.
    if (m_sourceCheck)
        AppSettings().SameAsInput = SaveToSourceFolder() ? 1 : 0;
    if (m_underStartCheck)
        AppSettings().SiteUnderStartFolder = UnderStartFolder() ? 1 : 0;
    AppSettings().Save();
    UserData().Save();
}

void CCorvalaOptionsBar::EnableForRun(bool running) {
    // Set before the controls change, because ApplySourceFolderRule() reads it.
    m_running = running;
    // Direct children are enough, as Qt disables a widget's descendants with it. After a run this
    // enables everything, and the rules below then switch off what the check boxes exclude.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setEnabled(!running);
    if (!running) {
        ApplySingleRule();
        ApplySourceFolderRule();
    }
}

void CCorvalaOptionsBar::ChooseFolder() {
    const QString start = OutputFolder().isEmpty() ? DocumentsFolder() : OutputFolder();
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Choose Output Folder"), start);
    // A cancelled dialog returns an empty string and the old folder stays. Only the text changes
    // here; the folder joins the recent ones in Store().
    if (!folder.isEmpty())
        m_folderBox->setEditText(QDir::cleanPath(folder));
}

void CCorvalaOptionsBar::OpenFolder() {
    const QString folder = OutputFolder();
    // Should the failure be reported after the bar is gone, `self` reads null instead of dangling;
    // the folder is captured by value for the same reason.
    QPointer<QWidget> self(this);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        OpenFolderInExplorer(folder, [self, folder](const QString& reason) {
            ShowMessageBoxLater(
                self, QStringLiteral("\"%1\" could not be opened: %2.").arg(folder, reason),
                QMessageBox::Warning);
        });
    else
        ShowMessageBox(this, QStringLiteral("Folder doesn't exist!"), QMessageBox::Warning);
}

void CCorvalaOptionsBar::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only after an accepted enter event, so leaving the event unaccepted
    // refuses the drag during a run or without a folder in it.
    if (!m_running && !DroppedFolder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CCorvalaOptionsBar::dropEvent(QDropEvent* event) {
    if (DropFolder(event->mimeData()))
        event->acceptProposedAction();
}

bool CCorvalaOptionsBar::DropFolder(const QMimeData* mime) {
    const QString folder = DroppedFolder(mime);
    // Tested again although dragEnterEvent() did so: a run can start while the drag hovers, and
    // this method can be called directly.
    if (folder.isEmpty() || m_running)
        return false;
    PutFolderOnTop(folder);
    // During a drag the source, such as a file manager, is usually the active window, so the focus
    // is asked for here.
    activateWindow();
    return true;
}

bool CCorvalaOptionsBar::eventFilter(QObject* watched, QEvent* event) {
    // The folder box takes dropped folders as the bar does.
    if (watched == m_folderBox) {
        // Returning true keeps the combo box from handling the event itself, whether or not the
        // bar accepted it.
        if (event->type() == QEvent::DragEnter) {
            dragEnterEvent(static_cast<QDragEnterEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::Drop) {
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
