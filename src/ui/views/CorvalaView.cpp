/*
 * Joins one list of conversion tasks with its table, its options bar and the runner that converts
 * it. Sources come in by paste, drop, dialogs or list files and become rows of the model; menus,
 * keys and cell buttons come back as command ids handled by ExecuteCommand or OnTaskCommand.
 * StartTasks builds a run configuration from the options bar and the settings, and the runner's
 * signals then drive row following, outcome counts and saving. Changes of list, selection and run
 * are gathered into one stateChanged signal. The tool bar is built by CreateToolBar, apart from
 * the constructor, and Shutdown saves the list while the runner still exists.
 */
#include "CorvalaView.h"

#include "app/AppFolders.h"
#include "browser/BrowserEnvironment.h"
#include "conversion/PDFSettings.h"
#include "net/UrlUtil.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "ui/bars/ControlBars.h"
#include "ui/bars/OptionsBar.h"
#include "ui/common/AppData.h"
#include "ui/common/Commands.h"
#include "ui/common/MessageBox.h"
#include "ui/desktop/Clipboard.h"
#include "ui/desktop/DesktopServices.h"
#include "ui/dialogs/FileExistsDlg.h"
#include "ui/dialogs/FolderDlg.h"
#include "ui/dialogs/PDFSettingsDlg.h"
#include "ui/dialogs/URLDialogs.h"
#include "ui/tasklist/TaskListCtrl.h"
#include "util/FileIO.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"
#include "util/TextLines.h"
#include "util/Wildcard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kHtmlPatterns = QString::fromLatin1(kHtmlFilePatterns);
const QString kListFilter = QStringLiteral("Text Files (*.txt);;All Files (*)");

// Asks for the keys held at this very moment, not those of the last event handled, because
// commands can arrive through the event queue. Holding Ctrl or Shift while pasting files makes
// PasteFiles go into subfolders.
bool ModifierHeld() {
    return QApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
}

// The remembered folder may have been deleted or unmounted since, so it is used only while it is
// still a folder; otherwise the dialogs start at the home folder.
QString LastInputFolder() {
    const QString folder = AppSettings().LastInputFolder;
    return folder.isEmpty() || !QFileInfo(folder).isDir() ? QDir::homePath() : folder;
}

} // namespace

CCorvalaView::CCorvalaView(TaskListMode mode, CPrintToPDFBrowserManager* pool, QWidget* parent)
    : QWidget(parent), m_pool(pool) {
    m_list = new CCorvalaTaskList(mode, this);
    m_runner = new CTaskListRunner(*m_list, this);
    m_listCtrl = new CTaskListCtrl(this);
    // An item view has no selection model until it has a model, so the list is attached here,
    // ahead of the connections to selectionModel() further down.
    m_listCtrl->SetTaskList(m_list);
    m_optionsBar = new CCorvalaOptionsBar(mode, this);
    // The bar keeps the height of its size hint as it is now, and the table, added with stretch 1,
    // takes the height that is left.
    m_optionsBar->setFixedHeight(m_optionsBar->sizeHint().height());
    m_optionsBar->setVisible(AppSettings().ShowOptionsBar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_listCtrl, 1);
    layout->addWidget(m_optionsBar);

    // Queued, so that the table's key or mouse handler has returned before the command runs: a
    // command may open a modal dialog or remove the very rows the handler was working with.
    connect(m_listCtrl, &CTaskListCtrl::command, this, [this](int id) {
        QMetaObject::invokeMethod(
            this, [this, id] { ExecuteCommand(id); }, Qt::QueuedConnection);
    });
    connect(m_listCtrl, &CTaskListCtrl::taskCommand, this, [this](int id, CCorvalaTask* task) {
        // Handled after the click, as a posted message would be; the task may be gone then.
        QMetaObject::invokeMethod(
            this,
            [this, id, task] {
                if (m_list->RowOf(task) >= 0)
                    OnTaskCommand(id, task);
            },
            Qt::QueuedConnection);
    });
    connect(m_listCtrl, &CTaskListCtrl::contextMenuWanted, this, &CCorvalaView::ShowContextMenu);
    connect(m_listCtrl, &CTaskListCtrl::statusPrompt, this, &CCorvalaView::statusPrompt);
    // The status and the commands follow the list, its selection and its run.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_list, signal, this, &CCorvalaView::ScheduleStateChanged);
    connect(m_list, &QAbstractItemModel::modelReset, this, &CCorvalaView::ScheduleStateChanged);
    connect(m_list, &QAbstractItemModel::layoutChanged, this, &CCorvalaView::ScheduleStateChanged);
    connect(m_list, &QAbstractItemModel::dataChanged, this, &CCorvalaView::ScheduleStateChanged);
    connect(m_runner, &CTaskListRunner::tasksChanged, this, &CCorvalaView::ScheduleStateChanged);
    connect(m_runner, &CTaskListRunner::runEnded, this, &CCorvalaView::ScheduleStateChanged);
    connect(m_listCtrl->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CCorvalaView::ScheduleStateChanged);
    // Starting and stopping emit runStateChanged without any row having to change, so it feeds the
    // same gathered signal as the model does.
    connect(this, &CCorvalaView::runStateChanged, this, &CCorvalaView::ScheduleStateChanged);
    // A selected failed row says why it failed in the status bar.
    connect(m_listCtrl->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CCorvalaView::ShowSelectedFailure);
    // A row can fail while it stays selected, and then no selection change comes; the data change
    // is what brings its reason to the status bar.
    connect(m_list, &QAbstractItemModel::dataChanged, this, &CCorvalaView::ShowSelectedFailure);
    // The cast is not checked at run time: the table must have a CTaskListDelegate as its item
    // delegate by now, and a different delegate class would have to be changed here too.
    connect(static_cast<CTaskListDelegate*>(m_listCtrl->itemDelegate()),
            &CTaskListDelegate::renameFailed, this, [this](const QString& name) {
                const QString why = m_list->LastRenameError();
                ShowMessageBox(this,
                               why.isEmpty()
                                   ? QStringLiteral("Cannot rename the file to \"%1\".").arg(name)
                                   : why,
                               QMessageBox::Warning);
            });
    connect(m_list, &QAbstractItemModel::rowsInserted, this,
            [this] { ProposeSingleFileName(false); });
    connect(m_runner, &CTaskListRunner::runEnded, this, &CCorvalaView::OnRunEnded);
    connect(m_runner, &CTaskListRunner::taskFinished, this, [this](CCorvalaTask* task) {
        // True stands for converted and false for failed. A task that finishes in neither state is
        // not recorded, so it appears in neither number that OnRunEnded reports.
        if (task->IsCompleted() || task->IsFailed())
            m_runOutcomes.insert(task, task->IsCompleted());
    });
    // The list follows the row being converted (the first one, from where it was last).
    connect(m_runner, &CTaskListRunner::tasksChanged, this, [this] {
        if (!IsRunning())
            return;
        const int rows = m_list->TaskCount();
        // At most 256 rows are looked at per signal, so a long list is not scanned whole each
        // time. With m_followRow at 40 and 1000 rows, rows 40 to 295 are searched; if none is
        // converting, m_followRow stays at 40 and the next signal tries from there again.
        for (int row = std::max(0, m_followRow), seen = 0; row < rows && seen < 256;
             ++row, ++seen) {
            if (const CTaskPtr task = m_list->TaskAt(row); task && task->IsConverting()) {
                m_followRow = row;
                m_listCtrl->Follow(row);
                break;
            }
        }
    });
    connect(m_runner, &CTaskListRunner::singleFileFailed, this, &CCorvalaView::OnSingleFileFailed);
    connect(m_runner, &CTaskListRunner::singleFileMerged, this, &CCorvalaView::OnSingleFileMerged);
    connect(m_runner, &CTaskListRunner::existingFilePolicyChosen, this,
            [this](EExistingFile policy) {
                // An "always" answer holds for every list from now on, and at the next start.
                AppSettings().Overwrite = policy;
                emit existingFilePolicyChosen(policy);
            });
    connect(m_optionsBar, &CCorvalaOptionsBar::singleOptionChanged, this, [this] {
        ProposeSingleFileName(false);
        m_listCtrl->viewport()->update();
    });
    connect(m_optionsBar, &CCorvalaOptionsBar::singleFileNameEdited, this,
            [this](const QString& text) { m_runner->SetSingleFileName(text.trimmed()); });
    connect(m_optionsBar, &CCorvalaOptionsBar::openMergedPdf, this, &CCorvalaView::OpenMergedPdf);

    // Loaded after the connections above, so rows it inserts update the state like any others, but
    // before saveSoon is connected below, so that reading the list does not set off writing it
    // again.
    m_runner->LoadTaskList();
    // A crawl into one PDF that is not over goes on into its book: the bar shows it so.
    if (const QString book = m_runner->KeptBookPath(); !book.isEmpty()) {
        m_optionsBar->SetSaveAsSingle(true);
        m_optionsBar->SetSingleFileNameText(GetFileNameFromPath(book));
        m_runner->SetSingleFileName(GetFileNameFromPath(book));
    }

    // The list reaches its file soon after each change, not only at exit, so a crash or a
    // power cut loses at most the last second or so. Bursts (a crawl adding hundreds of
    // pages) become one write a second.
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(1000);
    // The timer may still be pending when Shutdown has already written the list; the flag keeps a
    // late timeout from writing it once more.
    connect(m_saveTimer, &QTimer::timeout, this, [this] {
        if (!m_shutDown)
            m_runner->SaveTaskList();
    });
    // A running timer is left alone, not restarted: restarting would put the write off for as long
    // as changes kept coming. Changes at 0, 300 and 900 ms share the write at 1000 ms, and one at
    // 1200 ms starts the wait for a write at 2200 ms.
    auto saveSoon = [this] {
        if (!m_saveTimer->isActive())
            m_saveTimer->start();
    };
    connect(m_list, &QAbstractItemModel::rowsInserted, this, saveSoon);
    connect(m_list, &QAbstractItemModel::rowsRemoved, this, saveSoon);
    connect(m_runner, &CTaskListRunner::taskFinished, this, saveSoon);
    connect(m_list, &CCorvalaTaskList::taskRenamed, this, saveSoon);
    connect(m_runner, &CTaskListRunner::runEnded, this, saveSoon);
}

// Shutdown returns at once if it was called earlier, so it can be called here in any case.
// Deleting the runner by hand also takes it out of its parent's children, so it is not deleted a
// second time with them.
CCorvalaView::~CCorvalaView() {
    Shutdown();
    delete m_runner; // before its list, which goes with this widget's children
}

// Must run after the constructor, whose layout, table and options bar it extends. An id of 0
// becomes a separator in the menu and a null entry in the list of actions given to the bar.
void CCorvalaView::CreateToolBar() {
    m_moreMenu = new QMenu(this);
    for (int id : {Cmd::DeleteCompleted, Cmd::DeleteFailed, 0, Cmd::OpenAllPdfs, 0, Cmd::ImportList,
                   Cmd::ExportList}) {
        if (id)
            m_moreMenu->addAction(Action(id));
        else
            m_moreMenu->addSeparator();
    }
    // The enabled states are refreshed just before the menu opens, as the rows and the selection
    // may have changed since the last command.
    connect(m_moreMenu, &QMenu::aboutToShow, this, &CCorvalaView::UpdateCommands);
    QList<QAction*> actions;
    for (int id : ToolButtons())
        actions << (id ? Action(id) : nullptr);
    m_toolBar = new CCorvalaControlBar(actions, Action(Cmd::More), m_moreMenu, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_toolBar);
    // Tab goes from the list to the tool bar's buttons, then to the options bar.
    m_listCtrl->setTabKeyNavigation(false);
    QWidget* previous = m_listCtrl;
    for (QToolButton* button : m_toolBar->Buttons()) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    // Only the first child that accepts Tab is chained to the last button; from there the bar's
    // own tab order goes on.
    for (QWidget* child : m_optionsBar->findChildren<QWidget*>()) {
        if (child->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(previous, child);
            break;
        }
    }
    UpdateCommands();
}

// Actions are made on first use and kept by id, so the tool bar, the More menu and the context
// menu share one object and one enabled state. UpdateCommands reaches just the actions made so
// far.
QAction* CCorvalaView::Action(int id) {
    if (QAction* action = m_actions.value(id))
        return action;
    const CCommandText text = CommandText(id);
    auto* action = new QAction(AppData().CommandIcon(id), text.Text, this);
    // Menus show a command's key beside it; tool bar buttons show only the name.
    if (const QKeySequence keys = CommandKeys(id); !keys.isEmpty()) {
        action->setIconText(text.Text);
        // Qt menus show what follows the tab character in the shortcut column. No shortcut is set
        // on the action, so this text alone does not make it react to the key.
        action->setText(text.Text + u'\t' + keys.toString(QKeySequence::NativeText));
    }
    // Without a tip of its own the command shows its name, less the "&" that marks the mnemonic.
    // The text is copied first because remove() changes the string it is called on.
    action->setToolTip(text.Tip.isEmpty() ? QString(text.Text).remove(u'&') : text.Tip);
    action->setStatusTip(text.Prompt);
    if (id != Cmd::More)
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
    m_actions.insert(id, action);
    return action;
}

// Many signals in one burst lead to a single stateChanged: the first sets the flag and a zero
// timer, and the others find the flag set. Listeners are therefore told from the event loop, after
// the change itself is finished.
void CCorvalaView::ScheduleStateChanged() {
    if (m_stateChangePending)
        return;
    m_stateChangePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal goes out, so that a change made by one of its listeners
        // schedules another round instead of being swallowed.
        m_stateChangePending = false;
        emit stateChanged();
    });
}

CCorvalaView::CCommandState CCorvalaView::CommandState() const {
    CCommandState state;
    state.Rows = m_list->TaskCount();
    state.Running = IsRunning();
    state.Stopping = m_runner->IsStopping();
    // Relies on TaskAt answering null when no row is selected; all the fields below are then
    // false. The First... fields describe the topmost selected row alone, whatever the other
    // selected rows are.
    const CTaskPtr first = m_list->TaskAt(m_listCtrl->FirstSelectedRow());
    state.AnySelected = first != nullptr;
    state.FirstCompleted = first && first->IsCompleted();
    state.FirstFailedWithReason = first && first->IsFailed() && !first->FailureReason().isEmpty();
    return state;
}

bool CCorvalaView::IsCommandEnabled(int id) const {
    return IsCommandEnabled(id, CommandState());
}

// Works from the snapshot alone, so UpdateCommands can test every action against one reading of
// the list. With a failed row 2 and a completed row 5 selected, OpenPdf is off, because only the
// first row counts.
bool CCorvalaView::IsCommandEnabled(int id, const CCommandState& state) {
    switch (id) {
    case Cmd::Start:
        return !state.Running && state.Rows > 0;
    case Cmd::Stop:
        return state.Running && !state.Stopping;
    case Cmd::ExportList:
    case Cmd::DeleteAll:
    case Cmd::SelectAll:
        return state.Rows > 0;
    case Cmd::OpenPdf:
    case Cmd::ShowInFolder:
    case Cmd::CopyPdfName:
    case Cmd::Rename:
        return state.FirstCompleted;
    case Cmd::CopyFailureReason:
        return state.FirstFailedWithReason;
    case Cmd::OpenWebPage:
    case Cmd::CopyURL:
    case Cmd::DeleteSelected:
    case Cmd::TaskSettings:
        return state.AnySelected;
    // Commands not listed, such as DeleteCompleted or OpenAllPdfs, stay enabled in every state, so
    // their handlers must cope with an empty list or no matching row. A new command that needs a
    // condition has to get its case above.
    default:
        return true;
    }
}

void CCorvalaView::UpdateCommands() {
    // The selection is looked at once for all the commands.
    const CCommandState state = CommandState();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        it.value()->setEnabled(IsCommandEnabled(it.key(), state));
}

// The state is checked here again and not left to the greyed-out actions: keys and double-clicks
// come in as bare ids, and queued ones run later, when the selection or the run may have changed.
void CCorvalaView::ExecuteCommand(int id) {
    if (!IsCommandEnabled(id))
        return;
    switch (id) {
    case Cmd::Start:
        StartTasks();
        break;
    case Cmd::Stop:
        StopTasks();
        break;
    case Cmd::PastePageURLs:
    case Cmd::PasteSiteURL:
        PasteURLs();
        break;
    case Cmd::Paste:
        Paste();
        break;
    case Cmd::PasteFiles:
        PasteFiles(ModifierHeld());
        break;
    case Cmd::AddPageURLs:
        OpenUrlDialog(true);
        break;
    case Cmd::AddSiteURL:
        OpenUrlDialog(false);
        break;
    case Cmd::AddFiles:
        AddFilesDialog();
        break;
    case Cmd::AddFolder:
        AddFolderDialog();
        break;
    case Cmd::ImportList:
        ImportDialog();
        break;
    case Cmd::ExportList:
        ExportDialog();
        break;
    case Cmd::OpenPdf:
        OpenPdfs(CompletedPdfs(m_listCtrl->SelectedRows()), true);
        break;
    // Every row is passed and CompletedPdfs picks those with a PDF on disk. An empty result is
    // fine, as OpenPdfs then returns at once.
    case Cmd::OpenAllPdfs: {
        QList<int> all;
        for (int row = 0, n = m_list->TaskCount(); row < n; ++row)
            all << row;
        OpenPdfs(CompletedPdfs(all), false);
        break;
    }
    case Cmd::ShowInFolder:
    case Cmd::OpenWebPage:
        // The pointer object from TaskAt lasts until the end of this statement, so the raw pointer
        // is taken from something that outlives the call. With nothing selected it is null, which
        // OnTaskCommand accepts.
        OnTaskCommand(id, m_list->TaskAt(m_listCtrl->FirstSelectedRow()).get());
        break;
    case Cmd::CopyURL:
        if (const CTaskPtr task = m_list->TaskAt(m_listCtrl->FirstSelectedRow()))
            SetClipboardText(task->Options().URL());
        break;
    case Cmd::CopyPdfName:
        if (const CTaskPtr task = m_list->TaskAt(m_listCtrl->FirstSelectedRow()))
            SetClipboardText(GetFileNameFromPath(task->Destination().FilePath()));
        break;
    case Cmd::CopyFailureReason:
        if (const CTaskPtr task = m_list->TaskAt(m_listCtrl->FirstSelectedRow()))
            SetClipboardText(task->Options().URL() + QStringLiteral(": ") + task->FailureReason());
        break;
    case Cmd::Rename:
        StartRename();
        break;
    case Cmd::DeleteSelected:
        DeleteSelectedRows();
        break;
    case Cmd::DeleteAll:
        // Everything at once, by a key close to Delete: asked first.
        if (m_list->TaskCount() > 0 &&
            ShowMessageBox(this,
                           QStringLiteral("Delete all %1 items from the list? Converted PDFs stay "
                                          "on disk.")
                               .arg(m_list->TaskCount()),
                           QMessageBox::Question,
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            DeleteAllRows();
        break;
    case Cmd::DeleteCompleted:
        DeleteCompletedRows();
        break;
    case Cmd::DeleteFailed:
        DeleteFailedRows();
        break;
    case Cmd::SelectAll:
        m_listCtrl->selectAll();
        break;
    case Cmd::PdfSettings:
        PdfSettingsDialog();
        break;
    case Cmd::TaskSettings: // no settings of its own in any mode
    default:
        break;
    }
    UpdateCommands();
}

QString CCorvalaView::ActivityText() const {
    // A crawl that ran into its page limit says so, while it runs and after.
    const QString limit = m_runner->PageLimitText();
    // The limit text is worded to follow "; " in the middle of a line. Standing alone it gets a
    // capital first letter; an empty text stays empty.
    if (!IsRunning())
        return limit.isEmpty() ? limit : limit.left(1).toUpper() + limit.mid(1);
    if (m_runner->IsStopping())
        return QStringLiteral("Stopping...");
    // Failed rows count as done, so the number can reach the total: 3 completed and 2 failed of 10
    // rows give "Converting: 5 of 10 done".
    const CRowCounts counts = m_list->CountRows();
    const QString text = QStringLiteral("Converting: %1 of %2 done")
                             .arg(counts.Completed + counts.Failed)
                             .arg(counts.Rows);
    return limit.isEmpty() ? text : text + QStringLiteral("; ") + limit;
}

void CCorvalaView::ShowSelectedFailure() {
    const CTaskPtr task = m_list->TaskAt(m_listCtrl->FirstSelectedRow());
    const QString reason = task && task->IsFailed() ? task->FailureReason() : QString();
    const QString text = reason.isEmpty() ? QString() : QStringLiteral("Failed: ") + reason;
    // Rows change often during a run, and each change ends up here; comparing with the last text
    // keeps the same reason from being sent again over other prompts. Moving off a failed row
    // sends one empty text, which clears the line.
    if (text != m_failureShown) {
        m_failureShown = text;
        emit statusPrompt(text);
    }
}

// ---- adding ----

int CCorvalaView::AddTask(const QString& source, bool notify) {
    // The row is asked for after the insertion, not assumed to be the last one. Each call selects
    // its own row alone, so after a batch the last source added is the one selected.
    CCorvalaTask* task = m_list->AddSource(source);
    const int row = m_list->RowOf(task);
    m_listCtrl->SelectOnly(row);
    if (notify)
        OnTaskAdded(task);
    return row;
}

// The result is a status, not a row: 0 when the text was added, -1 when it was empty.
int CCorvalaView::AddURL(const QString& text) {
    if (text.isEmpty())
        return -1;
    AddTask(text, true);
    return 0;
}

QString CCorvalaView::AddedText(int count) {
    return count == 1 ? QStringLiteral("1 address added")
                      : QStringLiteral("%1 addresses added").arg(count);
}

// Returns the number of addresses passed in. Unlike AddFile, nothing here looks for an address the
// list already has.
int CCorvalaView::AddURLs(const QStringList& urls) {
    for (const QString& url : urls)
        AddTask(url, true);
    return static_cast<int>(urls.size());
}

// Returns 1 when the list already has the document and 0 when a row was added, so a non-zero
// result does not mean an error.
int CCorvalaView::AddFile(const QString& path) {
    // A file the list has already (a folder added twice) is not converted twice.
    if (m_runner->HasDocument(path))
        return 1;
    AddTask(path, true);
    return 0;
}

int CCorvalaView::AddFolder(const QString& folder, const QString& patterns, bool recurse) {
    CWildcardFilter filter;
    filter.SetPatterns(patterns, false);
    // Read by the bytes of the names: QDir leaves out a name that is not UTF-8 unseen.
    QList<CFolderEntry> entries;
    ListFolder(folder, entries);
    // Files sort before folders, then by name, so a folder's own files come ahead of those of its
    // subfolders: with file "b.html" and folder "a", "b.html" is added first. Entries of equal
    // name are ordered by Source, which keeps the result the same each time.
    std::sort(entries.begin(), entries.end(), [](const CFolderEntry& a, const CFolderEntry& b) {
        return a.Dir != b.Dir ? b.Dir : a.Name != b.Name ? a.Name < b.Name : a.Source < b.Source;
    });
    for (const CFolderEntry& entry : std::as_const(entries)) {
        // Patterns are for files only: with "*.html" and recursion, a subfolder "docs" is still
        // entered. A file is matched by its readable path but added by entry.Source, the form
        // ListFolder gave for it.
        if (entry.Dir) {
            if (recurse)
                AddFolder(entry.Source, patterns, recurse);
        } else if (filter.Match(ReadableLocalPath(entry.Source))) {
            AddFile(entry.Source);
        }
    }
    return 0;
}

// Returns -1 when the clipboard has no text or the text cannot be split, 0 when no line is a web
// address, and otherwise the number of rows added. If there are no lines of either kind, it
// returns 0 without a message.
int CCorvalaView::PasteURLs() {
    QString text;
    if (!GetClipboardText(text, true) || text.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("The clipboard is empty."));
        return -1;
    }
    const CTextLines lines = SplitTextLines(text);
    if (!lines.Ok()) {
        ShowMessageBox(
            this, QStringLiteral("The text on the clipboard was not added: %1.").arg(lines.Error),
            QMessageBox::Warning);
        return -1;
    }
    // Lines that are no address would only fail after Start: they are left out, and said.
    QStringList addresses;
    QStringList skipped;
    for (const QString& line : lines.Lines)
        (IsWebAddressText(line) ? addresses : skipped) << line;
    if (addresses.isEmpty()) {
        // Nothing was added: the paste did not work, and that is worth a message.
        if (!skipped.isEmpty())
            ShowMessageBoxLater(this, NotWebAddressMessage(skipped), QMessageBox::Warning);
        return 0;
    }
    // Taken before adding, as new rows are expected at the end: with 10 rows in the list and 3
    // addresses added, rows 10 to 12 get selected. AddTask alone would leave just the last of them
    // selected.
    const int first = m_list->TaskCount();
    const int added = AddURLs(addresses);
    if (!skipped.isEmpty()) {
        // The rest went in: what came and what did not is said in passing, with the new
        // rows selected, and the work goes on.
        m_listCtrl->SelectRowRange(first, m_list->TaskCount() - 1);
        emit notice(AddedText(added) + QStringLiteral(". ") + NotWebAddressMessage(skipped));
    }
    return added;
}

// A pasted folder brings in all its files, whatever their type, while a dropped one is filtered by
// kHtmlPatterns. Paths that are gone by now, such as files deleted after being copied, are passed
// over without a message.
void CCorvalaView::PasteFiles(bool recurse) {
    QStringList files;
    if (GetClipboardFiles(files) <= 0) {
        QString text;
        const bool hasText = GetClipboardText(text, true) > 0 && !text.isEmpty();
        ShowMessageBox(this, (hasText ? QStringLiteral("The clipboard holds text, not files.")
                                      : QStringLiteral("The clipboard is empty.")) +
                                 QStringLiteral(" Copy files in the file manager first, then "
                                                "click this button."));
        return;
    }
    for (const QString& path : files) {
        if (IsLocalFolder(path))
            AddFolder(path, QStringLiteral("*"), recurse);
        else if (LocalPathExists(path))
            AddFile(path);
    }
}

void CCorvalaView::Paste() {
    PasteURLs();
}

// Returns 0 when something was added and -1 when the text was rejected or held no lines. The lines
// go in as they are, without the web address test that PasteURLs makes.
int CCorvalaView::AddUrlText(const QString& text) {
    const CTextLines lines = SplitTextLines(text);
    if (!lines.Ok()) {
        ShowMessageBoxLater(this,
                            QStringLiteral("The addresses were not added: %1.").arg(lines.Error),
                            QMessageBox::Warning);
        return -1;
    }
    if (lines.Lines.isEmpty())
        return -1;
    AddURLs(lines.Lines);
    return 0;
}

void CCorvalaView::AddDroppedFiles(const QStringList& paths, bool recurse) {
    for (const QString& path : paths) {
        // Measured in UTF-16 units, as QString counts: a path of 1024 is taken and one of 1025 is
        // skipped, while the rest of the drop goes on.
        if (path.size() > 1024)
            continue;
        if (IsLocalFolder(path))
            AddFolder(path, kHtmlPatterns, recurse);
        else
            AddFile(path);
    }
}

// Returns the number of rows added; 0 stands both for a file that could not be read and for one
// without lines, and only the first shows a message.
int CCorvalaView::ImportURLList(const QString& path) {
    const CTextLines lines = ReadTextLines(path);
    if (!lines.Ok()) {
        // Half a list would hide which lines were lost: nothing of it is added.
        ShowMessageBox(this,
                       QStringLiteral("\"%1\": %2. Nothing was added.")
                           .arg(QFileInfo(path).fileName(), lines.Error),
                       QMessageBox::Warning);
        return 0;
    }
    return lines.Lines.isEmpty() ? 0 : AddURLs(lines.Lines);
}

int CCorvalaView::ExportURLList(const QString& path) const {
    // One source per row from the top, whatever its state, in the one-per-line form ImportURLList
    // reads. States and PDF names are not written, so loading the list again gives new tasks.
    QStringList lines;
    for (int row = 0, n = m_list->TaskCount(); row < n; ++row)
        lines << m_list->TaskAt(row)->Options().URL();
    return WriteTextLines(path, lines, QStringLiteral("\r\n"));
}

// ---- deleting ----

void CCorvalaView::RunWithWaitCursor(const std::function<void()>& work) {
    // Override cursors form a stack in Qt, so each set needs exactly one restore; `work` has to
    // return normally for the restore to be reached.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    work();
    QApplication::restoreOverrideCursor();
}

// False means that the task is not in the list or that the model did not remove it. After true,
// the caller must not use the pointer any more.
bool CCorvalaView::DeleteTask(CCorvalaTask* task) {
    const int row = m_list->RowOf(task);
    return row >= 0 && m_list->RemoveTask(row);
}

void CCorvalaView::DeleteSelectedRows() {
    RunWithWaitCursor([this] {
        // Removed from the bottom up, since each removal moves the rows below it: with 2 and 5
        // selected, removing 2 first would turn row 5 into row 4.
        QList<int> rows = m_listCtrl->SelectedRows();
        std::reverse(rows.begin(), rows.end());
        for (int row : rows)
            m_list->RemoveTask(row);
    });
}

int CCorvalaView::DeleteAllRows() {
    int deleted = 0;
    // Counting down keeps the remaining indexes right and ends even if RemoveTask refuses some
    // rows; these stay in the list and are not counted.
    for (int row = m_list->TaskCount() - 1; row >= 0; --row)
        deleted += m_list->RemoveTask(row) ? 1 : 0;
    return deleted;
}

int CCorvalaView::DeleteRowsWhere(const std::function<bool(const CCorvalaTask&)>& match) {
    int deleted = 0;
    RunWithWaitCursor([&] {
        // After a removal the next row slides into the same index, so `row` advances only past
        // rows that stay. With two matching rows and a third that does not match, index 0 is
        // removed twice, then `row` becomes 1, equal to the count, and the loop ends. A refused
        // removal also advances, or the loop would never finish.
        for (int row = 0; row < m_list->TaskCount();) {
            if (match(*m_list->TaskAt(row)) && m_list->RemoveTask(row))
                ++deleted;
            else
                ++row;
        }
    });
    return deleted;
}

int CCorvalaView::DeleteCompletedRows() {
    return DeleteRowsWhere([](const CCorvalaTask& task) { return task.IsCompleted(); });
}

int CCorvalaView::DeleteFailedRows() {
    return DeleteRowsWhere([](const CCorvalaTask& task) { return task.IsFailed(); });
}

// ---- results ----

QStringList CCorvalaView::CompletedPdfs(const QList<int>& rows) const {
    // Keeps the order of `rows`. A PDF deleted or moved since its conversion is left out, so the
    // result can be empty although the rows are completed.
    QStringList files;
    for (int row : rows) {
        const CTaskPtr task = m_list->TaskAt(row);
        // Rows merged into one file name it each: it is opened once.
        if (task && task->IsCompleted() && QFileInfo::exists(task->Destination().FilePath()) &&
            !files.contains(task->Destination().FilePath()))
            files << task->Destination().FilePath();
    }
    return files;
}

void CCorvalaView::OpenPdfs(const QStringList& files, bool useReader) const {
    if (files.isEmpty())
        return;
    const QString reader = GetAppFolder() + QStringLiteral("/Vellumview");
    // The reader beside the program takes all the files in one start. If it is missing or not
    // executable, or the caller did not ask for it, the desktop's own program is used.
    if (useReader && QFileInfo(reader).isExecutable()) {
        QProcess::startDetached(reader, files);
        return;
    }
    // One at a time: the desktop opens one file per request.
    for (const QString& file : files)
        OpenDocument(file);
}

void CCorvalaView::OpenDocument(const QString& file) const {
    OpenFileWithDesktop(file, CannotOpen(file));
}

// The callback may run long after this call, so it keeps its own copy of `what` and only a guarded
// pointer to the view: once the view is gone, the parent passed on is null and not dangling.
std::function<void(const QString&)> CCorvalaView::CannotOpen(const QString& what) const {
    // Said, not only logged: a desktop without a program for it shows nothing otherwise.
    QPointer<QWidget> self(const_cast<CCorvalaView*>(this));
    return [self, what](const QString& reason) {
        ShowMessageBoxLater(self,
                            QStringLiteral("\"%1\" could not be opened: %2.").arg(what, reason),
                            QMessageBox::Warning);
    };
}

// Works on the first selected row only, and needs both a completed task and its PDF on disk. The
// result tells whether the editor really opened; a rename that fails later comes back through the
// delegate's renameFailed signal.
bool CCorvalaView::StartRename() {
    const int row = m_listCtrl->FirstSelectedRow();
    const CTaskPtr task = m_list->TaskAt(row);
    if (!task || !task->IsCompleted() || !QFileInfo::exists(task->Destination().FilePath()))
        return false;
    const QModelIndex index = m_list->index(row, CCorvalaTaskList::ColPdf);
    m_listCtrl->setCurrentIndex(index);
    m_listCtrl->edit(index);
    return m_listCtrl->IsEditing();
}

// Acts on the task it is given, which for a cell button need not be the selected one. DeleteTask
// may destroy the task, so nothing after the switch may touch the pointer.
void CCorvalaView::OnTaskCommand(int id, CCorvalaTask* task) {
    if (!task)
        return;
    const QString file = task->Destination().FilePath();
    switch (id) {
    case Cmd::DeleteSelected:
        DeleteTask(task);
        break;
    case Cmd::OpenPdf:
        if (QFileInfo::exists(file))
            OpenPdfs({file}, true);
        break;
    case Cmd::OpenWebPage: {
        const QString url = task->Options().URL();
        const bool local = task->Options().Flags & kOptionLocalFile;
        // A local source is either a file address, parsed as it stands, or a plain path. For a
        // path like /tmp/a#b.html fromLocalFile keeps the "#" as part of the name, where parsing
        // it as an address would cut off a fragment. Web sources go through fromUserInput, which
        // adds a missing scheme.
        OpenUrlWithDesktop(local && IsFileAddress(url) ? QUrl(url)
                           : local                     ? QUrl::fromLocalFile(url)
                                                       : QUrl::fromUserInput(url),
                           CannotOpen(url));
        break;
    }
    case Cmd::ShowInFolder:
        if (QFileInfo::exists(file))
            SelectFileInExplorer(file, CannotOpen(GetParentFolder(file)));
        break;
    default:
        break;
    }
    UpdateCommands();
}

// ---- the run ----

void CCorvalaView::ProposeSingleFileName(bool force) {
    // A name already shown in the box is handed to the runner before it is asked to propose one.
    // The box is changed only when the proposal returns 0 and the runner ends up with a name, so
    // it is never blanked here.
    if (m_runner->SingleFileName().isEmpty())
        m_runner->SetSingleFileName(m_optionsBar->SingleFileNameText());
    if (m_runner->ProposeSingleFileName(force) == 0 && !m_runner->SingleFileName().isEmpty())
        m_optionsBar->SetSingleFileNameText(m_runner->SingleFileName());
}

// Returns 1 if a run is already going, -1 if the options were not accepted, the user declined or
// the runner refused, and otherwise the runner's own result. The question about an existing file
// comes before the runner is started, so declining it leaves no run to undo.
int CCorvalaView::StartTasks() {
    if (IsRunning())
        return 1;
    CCorvalaCommonOptions options;
    if (!m_optionsBar->Commit(options))
        return -1;
    // A name typed into the box before "Start" is the one used.
    m_runner->SetSingleFileName(options.SingleFileName);
    if (options.SaveAsSingle && m_runner->SingleFileName().isEmpty())
        ProposeSingleFileName(false);
    CRunConfig run =
        MakeRunConfig(options, GetCurrentPDFSettings(), AppSettings().Overwrite, m_pool);
    run.Job.ThumbnailHeight = AppSettings().ThumbnailHeight;
    // The setting is in seconds and the limit in milliseconds. Zero or a negative setting is
    // raised to one second: 30 gives 30000, and 0 gives 1000.
    run.Job.Limits.PageLoadTimeoutMs = std::max(1, AppSettings().PageLoadTimeout) * 1000;
    run.Job.Crawl.UnderStartFolder = m_optionsBar->UnderStartFolder();
    run.MaxTasks = m_list->Mode() == TaskListMode::Site2PDF ? AppSettings().SiteMaxPages : 0;
    run.Prompt = m_prompt;
    if (run.Options.SaveAsSingle && !ChooseSingleFilePolicy(run))
        return -1;
    // A Chromium that could not be started is tried again for each run.
    if (CBrowserEnvironment* env = m_pool ? m_pool->Environment() : nullptr;
        env && env->HasFailed())
        env->Create();
    const int result = m_runner->StartTasks(run);
    if (result < 0) {
        ShowMessageBox(this, m_runner->StartError(), QMessageBox::Warning);
        return -1;
    }
    if (run.Options.SaveAsSingle && !run.Options.SingleFileName.isEmpty())
        UserData().RecentFileNames.Add(run.Options.SingleFileName);
    // Reset only once the runner has accepted the run. m_runFolder keeps the folder of this run
    // for runFinished at its end, and following starts again from the top row with earlier
    // scrolling forgotten.
    m_runOutcomes.clear();
    m_runFolder = run.Options.OutputFolder;
    m_listCtrl->FollowFromNow();
    m_followRow = 0;
    m_optionsBar->EnableForRun(true);
    UpdateCommands();
    emit runStateChanged();
    return result;
}

// True means the run may start, false that it must not. The question is asked only while the
// policy is Ask and the target exists; the answer is left in `run` or in the runner's file name.
bool CCorvalaView::ChooseSingleFilePolicy(CRunConfig& run) {
    if (run.Job.ExistingFilePolicy != EExistingFile::Ask)
        return true;
    const QString path = m_runner->ComputeSingleFilePath(run.Options);
    // The book of this list's crawl is made again under its name: nothing to ask.
    if (path.isEmpty() || !PathExists(path) || m_runner->IsKeptBook(path))
        return true;
    // "127.0.0.1.pdf": the title "127.0.0.1" and the extension "pdf".
    const QString ext = GetFileExtension(path, true);
    QString title = GetFileNameFromPath(path);
    // Takes off the extension and its dot, four characters for "pdf", and nothing from a name
    // without an extension.
    title.chop(ext.isEmpty() ? 0 : ext.size() + 1);
    CZinniaAutoCloseOverwriteDlg dialog(GetParentFolder(path), title, ext, this);
    const EExistingFile answer = CZinniaAutoCloseOverwriteDlg::AnswerOf(dialog.exec());
    switch (answer) {
    // Both renaming answers change the name in the runner and in the box, so that the two agree.
    // An empty new title counts as declining.
    case EExistingFile::RenameOnce:
    case EExistingFile::NewName: {
        const QString newTitle = dialog.NewTitle();
        if (newTitle.isEmpty())
            return false;
        m_runner->SetSingleFileName(ext.isEmpty() ? newTitle : newTitle + u'.' + ext);
        m_optionsBar->SetSingleFileNameText(m_runner->SingleFileName());
        break;
    }
    case EExistingFile::OverwriteOnce:
    // Replacing is allowed here for the single PDF alone, through SingleFilePolicy; the policy for
    // the other files of the run changes only with a lasting answer, below.
    case EExistingFile::Replace:
        run.SingleFilePolicy = EExistingFile::Replace;
        break;
    default:
        return false; // skipped: nothing is started
    }
    // A "once" answer ends with this run. A lasting one goes into the settings for later runs and
    // also into this run's job, which was filled in before the question was asked.
    if (IsLastingPolicy(answer)) {
        AppSettings().Overwrite = answer;
        run.Job.ExistingFilePolicy = answer;
    }
    return true;
}

void CCorvalaView::OnSingleFileFailed(const QString& reason, const QStringList& kept) {
    // Told without waiting for an answer: an unattended run goes on to its end.
    QString text = QStringLiteral("The single PDF was not written: %1.").arg(reason);
    // The folder named is that of the first kept PDF, which stands for all of them in the message.
    if (!kept.isEmpty())
        text += QStringLiteral("\nThe PDF of each page is kept in \"%1\".")
                    .arg(GetParentFolder(kept.first()));
    ShowMessageBoxLater(this, text, QMessageBox::Warning);
}

void CCorvalaView::OnSingleFileMerged(const QString& path) {
    // The name the merged file got (a numbered one when the name was taken) is the one
    // the box shows now, as the last one used.
    const QString name = GetFileNameFromPath(path);
    m_optionsBar->PutSingleFileNameOnTop(name);
    m_runner->SetSingleFileName(name);
    UserData().RecentFileNames.Add(name);
}

// Only asks for the stop: the run may go on until the runner emits runEnded. The commands are
// refreshed at once so that Stop turns grey while the runner reports that it is stopping.
int CCorvalaView::StopTasks() {
    const int result = m_runner->RequestStop();
    UpdateCommands();
    emit runStateChanged();
    return result;
}

void CCorvalaView::OnRunEnded() {
    // A run can end while the runner is being deleted in the destructor; after Shutdown neither
    // the bar nor the listeners are to be told.
    if (m_shutDown)
        return;
    m_optionsBar->EnableForRun(false);
    UpdateCommands();
    // The map holds one flag per recorded task, so the failed ones are what remains: 7 entries
    // with 5 true are reported as 5 converted and 2 failed. The map is cleared only after the
    // signal has gone out.
    const auto converted = std::count(m_runOutcomes.cbegin(), m_runOutcomes.cend(), true);
    emit runFinished(int(converted), int(m_runOutcomes.size() - converted), m_runFolder);
    m_runOutcomes.clear();
    emit runStateChanged();
}

void CCorvalaView::Shutdown() {
    if (m_shutDown)
        return;
    // The window waits for its runs to end before it shuts its views down; a run still
    // going here (the program quit without closing its window) is asked to stop, and the
    // runner ends it when it goes.
    m_runner->RequestStop();
    // Set before the save, so that from here on neither the save timer nor OnRunEnded acts again;
    // the save below calls the runner directly and is not held back by the flag.
    m_shutDown = true;
    m_runner->SaveTaskList();
}

// Does nothing when there is no merged path yet or its file has been removed since.
void CCorvalaView::OpenMergedPdf() const {
    const QString path = m_runner->SingleFilePath();
    if (!path.isEmpty() && QFileInfo::exists(path))
        OpenDocument(path);
}

void CCorvalaView::SetOptionsBarVisible(bool visible) {
    m_optionsBar->setVisible(visible);
}

// ---- menus and dialogs ----

void CCorvalaView::ShowContextMenu(const QPoint& globalPos) {
    UpdateCommands();
    QMenu menu(this);
    // With a selection the menu is about the selected rows, without one it offers the commands for
    // the whole list.
    const bool anySelected = !m_listCtrl->SelectedRows().isEmpty();
    const QList<int> items = anySelected ? QList<int>{Cmd::OpenPdf,
                                                      Cmd::ShowInFolder,
                                                      Cmd::CopyPdfName,
                                                      Cmd::Rename,
                                                      0,
                                                      Cmd::CopyURL,
                                                      Cmd::CopyFailureReason,
                                                      Cmd::OpenWebPage,
                                                      0,
                                                      Cmd::DeleteSelected}
                                         : QList<int>{Cmd::OpenAllPdfs, 0, Cmd::DeleteCompleted,
                                                      Cmd::DeleteFailed, Cmd::DeleteAll};
    for (int id : items) {
        if (id)
            menu.addAction(Action(id));
        else
            menu.addSeparator();
    }
    if (anySelected && IsCommandEnabled(Cmd::OpenPdf))
        menu.setDefaultAction(Action(Cmd::OpenPdf));
    // The menu lives on the stack and exec() waits until it closes. Its actions belong to the
    // view, not to the menu, so they outlast it and can be shown again.
    menu.exec(globalPos);
}

void CCorvalaView::OpenUrlDialog(bool multiple) {
    if (multiple) {
        CURLDlg_MT dialog(nullptr);
        if (dialog.exec() == QDialog::Accepted)
            AddURLs(dialog.GetURLs());
    } else {
        CURLDlg_ST dialog(nullptr);
        if (dialog.exec() == QDialog::Accepted)
            AddURL(dialog.URL());
    }
}

void CCorvalaView::AddFilesDialog() {
    QFileDialog dialog(this, QStringLiteral("Add HTML Files"), LastInputFolder(),
                       QStringLiteral("HTML Files (*.html *.htm);;All Files (*)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (const QString& file : dialog.selectedFiles())
        AddFile(file);
    // Remembered only after the dialog was accepted, so that browsing around and cancelling leaves
    // the starting folder as it was.
    AppSettings().LastInputFolder = dialog.directory().absolutePath();
}

void CCorvalaView::AddFolderDialog() {
    CNutShellFilterFolderSelectDlg dialog(this);
    dialog.SelectFolder(LastInputFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.Folder().isEmpty())
        return; // nothing chosen: nothing added
    AddFolder(dialog.Folder(), dialog.Patterns(), dialog.IncludeSubfolders());
    AppSettings().LastInputFolder = dialog.Folder();
}

void CCorvalaView::ImportDialog() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load URL List"),
                                                      QDir::homePath(), kListFilter);
    if (!path.isEmpty())
        ImportURLList(path);
}

void CCorvalaView::ExportDialog() {
    // A dialog object is used because the static save function offers no way to set a default
    // suffix. A name typed without one gets it: "list" is saved as "list.txt".
    QFileDialog dialog(this, QStringLiteral("Save URL List"), QDir::homePath(), kListFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ExportURLList(dialog.selectedFiles().first());
}

void CCorvalaView::PdfSettingsDialog() {
    CPDFSettingsDlg dialog(this);
    dialog.SetValues(CPDFSettingsDlg::FromRecord(GetCurrentPDFSettings()));
    if (dialog.exec() == QDialog::Accepted) {
        // Nothing is stored or announced on cancel. StartTasks reads the current settings when it
        // builds a run, so the new values are picked up by the next start.
        SetCurrentPDFSettings(CPDFSettingsDlg::ToRecord(dialog.Values()));
        emit pdfSettingsChanged(GetCurrentPDFSettings());
    }
}
