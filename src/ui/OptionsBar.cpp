/*
 * Holds the choices for where PDFs are written: the output folder, the source folder instead of it
 * in HTML mode, and the name of a single merged PDF. The constructor fills the widgets from the
 * settings and the recent lists; Commit() checks them, copies them into the caller's options and
 * stores them, and the destructor stores them again. The two Apply...Rule() methods derive what is
 * visible or enabled from the check boxes. EnableForRun() locks everything during a run and lets
 * those rules decide again afterwards.
 */
#include "OptionsBar.h"

#include "AppData.h"
#include "MessageBox.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "tasks/TaskRecord.h"
#include "ui/util/DesktopServices.h"
#include "ui/util/SystemInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// The first local folder among dropped items, or empty.
QString DroppedFolder(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return QString();
    for (const QUrl& url : mime->urls()) {
        // Plain files and remote URLs are skipped, so a drop of one file and two folders yields
        // the first folder.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
            return QDir::cleanPath(url.toLocalFile());
    }
    return QString();
}

// The Documents location can be unknown to the system and come back empty; the home folder stands
// in then.
QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

} // namespace

CCorvalaOptionsBar::CCorvalaOptionsBar(bool htmlMode, QWidget* parent)
    : QWidget(parent), m_html(htmlMode) {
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
    // With drops off in the inner line edit, drags over it go to the combo box around it, where
    // eventFilter() sees them.
    m_folderBox->lineEdit()->setAcceptDrops(false);
    m_folderBox->installEventFilter(this);
    EnableAutoComplete(m_folderBox->lineEdit());
    m_choose = new QPushButton(QStringLiteral("Choose..."), this);
    m_choose->setToolTip(QStringLiteral("Choose a folder to save PDF files"));
    m_open = new QPushButton(QStringLiteral("Open"), this);
    m_open->setToolTip(QStringLiteral("Open this folder"));
    if (m_html) {
        // Created in HTML mode alone, which is why other methods test m_sourceCheck before using
        // it.
        m_sourceCheck = new QCheckBox(QStringLiteral(" Save to source folder"), this);
        m_sourceCheck->setChecked(AppSettings().SameAsInput);
        // clicked() comes from the user and not from setChecked(), so the constructor has to apply
        // the rules itself at its end.
        connect(m_sourceCheck, &QCheckBox::clicked, this,
                &CCorvalaOptionsBar::ApplySourceFolderRule);
    }
    m_singleCheck = new QCheckBox(QStringLiteral(" Save as a single PDF"), this);
    m_singleCheck->setChecked(AppSettings().SaveAsSingle);
    m_nameBox = new QComboBox(this);
    m_nameBox->setEditable(true);
    // Otherwise pressing Enter would add the typed name to the list.
    m_nameBox->setInsertPolicy(QComboBox::NoInsert);
    m_nameBox->addItems(UserData().RecentFileNames.Entries);
    // Adding items selects the first one; clearing the text keeps a recent name from passing as
    // the current choice.
    m_nameBox->setEditText(QString());
    m_openPdf = new QPushButton(QStringLiteral("Open PDF"), this);

    connect(m_singleCheck, &QCheckBox::clicked, this, [this] {
        ApplySingleRule();
        emit singleOptionChanged();
    });
    // textEdited() is not emitted for setEditText(), so SetSingleFileNameText() does not report
    // back as a user edit. Picking a list entry does not emit it either, hence the second
    // connection.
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
    ApplySingleRule();
    if (m_html)
        ApplySourceFolderRule();
    resize(sizeHint());
}

CCorvalaOptionsBar::~CCorvalaOptionsBar() {
    Store();
}

// Multiplies before dividing and drops the fraction: Dlu(97, 7, 288, 14) gives x 145, y 11, width
// 432, height 22.
QRect CCorvalaOptionsBar::Dlu(int x, int y, int w, int h) const {
    // The bar is laid out in dialog units of an 8-point font: 1.5 pixels across and
    // 1.625 pixels down at 96 dots per inch.
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

// 750 by 91 pixels in HTML mode and 750 by 74 otherwise; the extra height holds the source folder
// row.
QSize CCorvalaOptionsBar::sizeHint() const {
    return Dlu(0, 0, 500, m_html ? 56 : 46).size();
}

void CCorvalaOptionsBar::resizeEvent(QResizeEvent*) {
    // Moves the single PDF row down by 10 units to make room for the source folder check box.
    const int shift = m_html ? 10 : 0;
    const int w = width();
    const int b = Dlu(0, 0, 50, 14).width();
    const int h = Dlu(0, 0, 0, 14).height();
    // Keeps space for two buttons and their gaps. At a width of 750, b is 75, so the boxes end at
    // 576 and the buttons start at 582 and 663, leaving 12 pixels on the right.
    const int boxRight = w - 2 * b - 24;
    m_label->setGeometry(Dlu(20, 8, 75, 10));
    const QRect folder = Dlu(97, 7, 288, 14);
    // At least 60 pixels wide, so a narrow bar cannot produce a negative width.
    m_folderBox->setGeometry(folder.left(), folder.top(), std::max(60, boxRight - folder.left()),
                             h);
    m_choose->setGeometry(w - 2 * b - 18, folder.top(), b, h);
    m_open->setGeometry(w - b - 12, folder.top(), b, h);
    if (m_sourceCheck)
        m_sourceCheck->setGeometry(Dlu(97, 22, 120, 12));
    m_singleCheck->setGeometry(Dlu(7, 28 + shift, 90, 12));
    const QRect name = Dlu(97, 27 + shift, 288, 14);
    m_nameBox->setGeometry(name.left(), name.top(), std::max(60, boxRight - name.left()), h);
    m_openPdf->setGeometry(w - 2 * b - 18, name.top(), b, h);
}

void CCorvalaOptionsBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppData().OptionsBackground);
    painter.setPen(QColor(240, 240, 240));
    painter.drawLine(0, 0, width() - 1, 0);
    const QRect label = m_label->geometry();
    painter.drawPixmap(11, label.center().y() - 6, AppData().BlueDot);
}

void CCorvalaOptionsBar::FillFolderBox() {
    m_folderBox->SetEntries(UserData().RecentOutputFolders.Entries);
}

void CCorvalaOptionsBar::PutFolderOnTop(const QString& folder) {
    m_folderBox->SelectOrAdd(folder);
}

QString CCorvalaOptionsBar::OutputFolder() const {
    return m_folderBox->Text();
}

// An empty folder clears the text and leaves the list entries alone.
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

bool CCorvalaOptionsBar::SaveAsSingle() const {
    return m_singleCheck->isChecked();
}

bool CCorvalaOptionsBar::SaveToSourceFolder() const {
    return m_sourceCheck && m_sourceCheck->isChecked();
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
    // Both conditions count: a click rule applied during a run must not unlock the folder
    // controls.
    const bool enable = !m_sourceCheck->isChecked() && !m_running;
    m_folderBox->setEnabled(enable);
    m_choose->setEnabled(enable);
    m_open->setEnabled(enable);
}

// Tests for an empty text and not for a folder on disk.
bool CCorvalaOptionsBar::Validate() {
    if (!OutputFolder().isEmpty())
        return true;
    ShowMessageBox(this, QStringLiteral("You must select an output folder!"), QMessageBox::Warning);
    return false;
}

// On false, `options` is untouched and nothing has been stored.
bool CCorvalaOptionsBar::Commit(CCorvalaCommonOptions& options) {
    if (!Validate())
        return false;
    FillCommonOptions(options);
    Store();
    return true;
}

void CCorvalaOptionsBar::FillCommonOptions(CCorvalaCommonOptions& options) const {
    options.OutputFolder = QDir::cleanPath(OutputFolder());
    options.SaveAsSingle = SaveAsSingle() ? 1 : 0;
    options.SingleFileName = SingleFileNameText();
    options.SaveToSourceFolder = SaveToSourceFolder() ? 1 : 0;
}

// An empty folder is not added to the recent ones. Without the source folder check box its setting
// keeps the value it had, so a bar in the other mode does not reset it.
void CCorvalaOptionsBar::Store() {
    const QString folder = OutputFolder();
    if (!folder.isEmpty())
        UserData().AddOutputFolder(QDir::cleanPath(folder));
    AppSettings().SaveAsSingle = SaveAsSingle() ? 1 : 0;
    if (m_sourceCheck)
        AppSettings().SameAsInput = SaveToSourceFolder() ? 1 : 0;
    AppSettings().Save();
    UserData().Save();
}

void CCorvalaOptionsBar::EnableForRun(bool running) {
    // Set before the rules run below, because ApplySourceFolderRule() reads it.
    m_running = running;
    // Direct children are enough: a disabled widget disables what is inside it.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setEnabled(!running);
    // The loop has just enabled every child, so the folder controls must be disabled again if the
    // source folder is checked.
    if (!running) {
        ApplySingleRule();
        ApplySourceFolderRule();
    }
}

void CCorvalaOptionsBar::ChooseFolder() {
    const QString start = OutputFolder().isEmpty() ? DocumentsFolder() : OutputFolder();
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Choose Output Folder"), start);
    // Cancelling returns an empty string and keeps the current text. The chosen folder joins the
    // recent ones at the next Store().
    if (!folder.isEmpty())
        m_folderBox->setEditText(QDir::cleanPath(folder));
}

void CCorvalaOptionsBar::OpenFolder() {
    const QString folder = OutputFolder();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        OpenFolderInExplorer(folder);
    else
        ShowMessageBox(this, QStringLiteral("Folder doesn't exist!"), QMessageBox::Warning);
}

void CCorvalaOptionsBar::dragEnterEvent(QDragEnterEvent* event) {
    // An enter event that is not accepted gets no drop event after it.
    if (!m_running && !DroppedFolder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CCorvalaOptionsBar::dropEvent(QDropEvent* event) {
    if (DropFolder(event->mimeData()))
        event->acceptProposedAction();
}

bool CCorvalaOptionsBar::DropFolder(const QMimeData* mime) {
    const QString folder = DroppedFolder(mime);
    // The run state is tested again here, as a run may have begun since the drag entered.
    if (folder.isEmpty() || m_running)
        return false;
    PutFolderOnTop(folder);
    activateWindow();
    return true;
}

bool CCorvalaOptionsBar::eventFilter(QObject* watched, QEvent* event) {
    // The folder box takes dropped folders as the bar does.
    if (watched == m_folderBox) {
        // Returning true keeps the combo box from handling the event itself, so both drop targets
        // follow one path.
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
