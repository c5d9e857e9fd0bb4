#include "ListRunner.h"

#include "TaskList.h"
#include "conversion/OutputNaming.h"
#include "settings/AppSettings.h"
#include "util/Check.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <climits>
#include <sys/stat.h>

namespace {

QStringList SourcesOfRows(const CCorvalaTaskList& list, int first, int last) {
    QStringList urls;
    for (int row = first; row <= last; ++row) {
        if (const CTaskPtr task = list.TaskAt(row))
            urls << task->Options().URL();
    }
    return urls;
}

} // namespace

CTaskListRunner::CTaskListRunner(CCorvalaTaskList& list, QObject* parent)
    : QObject(parent), m_list(list), m_frontier(list.Mode() == TaskListMode::Site2PDF) {
    m_frontier.AddRows(SourcesOfRows(list, 0, list.TaskCount() - 1));
    // The frontier hears of every row as it comes and goes (on this thread, before the
    // change is over), so that a crawl never adds a document that a row has.
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                m_frontier.AddRows(SourcesOfRows(m_list, first, last));
                if (m_run)
                    m_run->OnRowsInserted(first, last, m_list.TaskCount(),
                                          [this](int row) { return m_list.TaskAt(row); });
            });
    connect(&list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (const QString& url : SourcesOfRows(m_list, first, last))
                    m_frontier.RemoveRow(url);
            });
    // A crawl whose last rows left is over.
    connect(&list, &QAbstractItemModel::rowsRemoved, this, [this] {
        // The rows left may all be done: the run may be over.
        if (m_run)
            m_run->OnListChanged();
        ForgetBookIfOver();
    });
    // A row leaves only in one step with the run's start of a converter: its task is either
    // converting (and stays) or never started from now on.
    list.SetRemovalCheck([this](CCorvalaTask* task) { return !m_run || m_run->ReleaseTask(task); });
}

CTaskListRunner::~CTaskListRunner() {
    // Whoever runs a list stops the run and waits for runEnded before letting it go. A run
    // still going here is that owner's fault; it is ended all the same (nothing of it may
    // outlive the list), without the events a cancelled print waits for.
    CHECK(!m_run, m_run.reset());
    m_list.SetRemovalCheck(nullptr);
}

TaskListMode CTaskListRunner::Mode() const {
    return m_list.Mode();
}

// ---- the list's file ----

QString CTaskListRunner::TaskListPath() const {
    return GetTaskListPath(m_list.ModeName());
}

int CTaskListRunner::LoadTaskList() {
    std::vector<CTaskPtr> tasks;
    CTaskListExtras extras;
    ::LoadTaskList(TaskListPath(), tasks, &extras);
    m_list.InsertTasks(std::move(tasks));
    m_unknownElements += extras.Unknown;
    m_frontier.RestoreHistory(extras.Crawl);
    if (Mode() == TaskListMode::Site2PDF)
        m_book = extras.Book;
    ForgetBookIfOver();
    return 0;
}

int CTaskListRunner::SaveTaskList() const {
    const std::vector<CTaskPtr> tasks = m_list.Tasks();
    CTaskListExtras extras;
    extras.Unknown = m_unknownElements;
    extras.Crawl = m_frontier.HistoryToSave(tasks);
    extras.Book = m_book;
    return ::SaveTaskList(TaskListPath(), tasks, &extras);
}

bool CTaskListRunner::IsKeptBook(const QString& path) const {
    return !m_book.IsEmpty() && m_book.Path == path && m_book.IsOnDisk();
}

void CTaskListRunner::ForgetBookIfOver() {
    // Over when the list holds nothing more to convert (every row converted, or removed):
    // the book stays, the pages kept for it go.
    if (m_book.IsEmpty() || m_run)
        return;
    for (const CTaskPtr& task : m_list.Tasks()) {
        if (!task->IsCompleted())
            return;
    }
    ShellDeleteFile(CCrawlBook::PagesFolder(m_book.Path));
    m_book = {};
}

// ---- the run ----

int CTaskListRunner::StartTasks(const CRunConfig& config) {
    if (m_run)
        return 1;
    m_startError.clear();
    const CCorvalaCommonOptions& options = config.Options;
    if (options.OutputFolder.isEmpty() || CreateFolderPath(options.OutputFolder) < 0) {
        // Why, as the system says it: the first folder on the way that cannot be made.
        QString why;
        QString missing = QDir::cleanPath(options.OutputFolder);
        while (!missing.isEmpty() && !PathExists(GetParentFolder(missing)) &&
               GetParentFolder(missing) != missing)
            missing = GetParentFolder(missing);
        if (!missing.isEmpty() && ::mkdir(QFile::encodeName(missing).constData(), 0777) != 0)
            why = QStringLiteral(": ") + GetSystemErrorText();
        m_startError = QStringLiteral("The output folder \"%1\" cannot be created%2.")
                           .arg(options.OutputFolder, why);
        return -1;
    }
    // A folder that exists but takes no files would fail every page, one after the other,
    // after loading it: found out once, now.
    if (!options.SaveToSourceFolder) {
        QTemporaryFile probe(options.OutputFolder + QStringLiteral("/.corvala-write-test-XXXXXX"));
        if (!probe.open()) {
            m_startError = QStringLiteral("Corvala cannot write into the output folder \"%1\": %2")
                               .arg(options.OutputFolder, probe.errorString());
            return -1;
        }
    }
    // Never the path of an earlier run.
    QString single;
    QString asked; // the book's path as asked for, before a file of its name moves it on
    const bool keepsListPages = Mode() != TaskListMode::Site2PDF && options.SaveAsSingle &&
                                config.KeepListPages && !options.SaveToSourceFolder;
    CPartialBook partial;
    bool continuesBook = false;
    if (options.SaveAsSingle) {
        single = asked = ComputeSingleFilePath(options);
        if (!single.isEmpty() && !IsPlainFileName(m_singleFileName)) {
            m_startError = QStringLiteral("\"%1\" is not a file name: type a name without "
                                          "\"/\" beside \"Save as a single PDF\".")
                               .arg(m_singleFileName);
            m_lastSingleFilePath.clear();
            return -1;
        }
        if (single.isEmpty()) {
            m_startError = QStringLiteral("There is no name for the single PDF: type one into the "
                                          "box beside \"Save as a single PDF\".");
            m_lastSingleFilePath.clear();
            return -1;
        }
        // Only a run that takes in pages kept in the hidden folder (those its --done reports
        // name there) goes on with the book kept there: another list's run of the same name,
        // or one that read no report, leaves that book and those pages alone.
        if (keepsListPages) {
            const QString in = QDir::cleanPath(CCrawlBook::PagesFolder(asked)) + u'/';
            for (int row = 0; row < m_list.TaskCount() && !continuesBook; ++row) {
                const CTaskPtr task = m_list.TaskAt(row);
                continuesBook = task && task->IsCompleted() &&
                                QDir::cleanPath(task->Destination().FilePath()).startsWith(in);
            }
        }
        // A list's book that a stopped run made of the pages it had is made again in its
        // place (under the name it took then) while it is still that very file: the rest of
        // its pages wait in the hidden folder.
        if (keepsListPages && continuesBook) {
            partial = CPartialBook::Load(CCrawlBook::PagesFolder(asked));
            if (partial.IsOnDisk() &&
                QFileInfo(partial.Path).absolutePath() == QFileInfo(asked).absolutePath())
                single = partial.Path;
            else
                partial = {};
        }
        // The book of this list's crawl, kept from its last run, is made again under its name.
        if (partial.IsEmpty() && PathExists(single) && !IsKeptBook(single)) {
            if (config.SingleFilePolicy == EExistingFile::Skip) {
                m_startError = QStringLiteral("\"%1\" exists already.").arg(single);
                m_lastSingleFilePath.clear();
                return -1;
            }
            if (config.SingleFilePolicy != EExistingFile::Replace)
                single = GetUniqueFilePath(single);
        }
    }
    m_lastMerge = {};
    m_pageLimit = config.MaxTasks;
    m_linksNotFollowed = 0;
    CRunConfig runConfig = config;
    if (const CTaskPtr first = m_list.TaskAt(0); first && Mode() != TaskListMode::Site2PDF)
        runConfig.BookTitledByFirstPage =
            m_singleFileName == ProposeMergedFileName(Mode(), first->Options().URL());
    if (Mode() == TaskListMode::Site2PDF && config.Job.Crawl.UnderStartFolder)
        runConfig.Job.Crawl.StartAddresses = CrawlStarts();
    if (Mode() == TaskListMode::Site2PDF && options.SaveAsSingle) {
        // A crawl into one PDF keeps its pages until it is over, whatever stops it.
        runConfig.KeptBook = m_book;
        runConfig.PagesFolder = CCrawlBook::PagesFolder(m_book.IsEmpty() ? single : m_book.Path);
        if (!IsKeptBook(single))
            runConfig.KeptBook.Path.clear(); // its pages, but not its file, are this run's
    }
    // Named after the book as asked for, so that the run after a killed one, whose book
    // may move on to the same next free name or not, finds the pages it left.
    if (keepsListPages) {
        runConfig.ListPagesFolder = CCrawlBook::PagesFolder(asked);
        runConfig.PartialBook = partial;
        runConfig.ContinuesListBook = continuesBook;
        // The record of a stopped run's book is that run's until a run goes on with it.
        runConfig.OwnsPartialBookRecord =
            continuesBook || CPartialBook::Load(runConfig.ListPagesFolder).IsEmpty();
    }
    auto run = std::make_unique<CTaskRun>(*this, runConfig, single, ++m_runCount);
    if (!run->Start()) {
        m_startError = QStringLiteral("The run could not be started.");
        return -1;
    }
    m_lastSingleFilePath = single;
    m_run = std::move(run);
    return 0;
}

int CTaskListRunner::RequestStop() {
    if (!m_run)
        return 1;
    m_stopRequested = true;
    m_run->RequestStop();
    return 0;
}

void CTaskListRunner::OnRunFinished(int runId) {
    if (m_run && m_run->Id() == runId)
        EndRun();
}

void CTaskListRunner::EndRun() {
    if (!m_run)
        return;
    m_run->Join();
    m_lastSingleFilePath = m_run->SingleFilePath();
    m_lastMerge = m_run->MergeOutcome();
    if (m_run->KeepsBook())
        m_book = m_lastMerge.Book;
    m_run.reset();
    ForgetBookIfOver();
    m_stopRequested = false;
    m_list.RefreshAll();
    emit tasksChanged();
    emit runEnded();
}

void CTaskListRunner::OnTaskConverted(const CTaskPtr& task) {
    if (task->IsRemoved())
        return; // dropped from the list meanwhile
    if (task->IsCompleted())
        m_frontier.AddConverted(task->Options().URL());
    OnTaskChanged(task.get());
    emit taskFinished(task.get());
}

bool CTaskListRunner::IsTaskConverting(const CCorvalaTask* task) const {
    return task->IsConverting() || (m_run && m_run->IsConverting(task));
}

void CTaskListRunner::SetExistingFilePolicy(EExistingFile policy) {
    if (m_run)
        m_run->SetExistingFilePolicy(policy);
}

void CTaskListRunner::SetPdfSettings(const PDFSettings& settings) {
    if (m_run)
        m_run->SetPdfSettings(settings);
}

// ---- the merged PDF ----

int CTaskListRunner::ProposeSingleFileName(bool force) {
    if (!m_singleFileName.isEmpty() && !force)
        return 1;
    const CTaskPtr first = m_list.TaskAt(0);
    if (!first)
        return 0;
    const QString name = ProposeMergedFileName(Mode(), first->Options().URL());
    if (name.isEmpty())
        return -1;
    m_singleFileName = name;
    return 0;
}

QString CTaskListRunner::ComputeSingleFilePath(const CCorvalaCommonOptions& options) {
    if (m_singleFileName.isEmpty())
        ProposeSingleFileName(false);
    QString folder = options.OutputFolder;
    if (Mode() == TaskListMode::HTML2PDF && options.SaveToSourceFolder) {
        const CTaskPtr first = m_list.TaskAt(0);
        folder = first ? LocalFileFolder(first->Options().URL()) : QString();
        // A folder whose name is not UTF-8 cannot be written to by name: the book goes to
        // the output folder, as its pages do.
        if (first && folder.isEmpty() && IsFileAddress(first->Options().URL()))
            folder = options.OutputFolder;
    }
    if (m_singleFileName.isEmpty() || folder.isEmpty())
        return QString();
    return folder + u'/' + m_singleFileName;
}

QString CTaskListRunner::SingleFilePath() const {
    return m_run ? m_run->SingleFilePath() : m_lastSingleFilePath;
}

// ---- the crawl ----

QStringList CTaskListRunner::CrawlStarts() const {
    QStringList starts;
    for (const CTaskPtr& task : m_list.Tasks()) {
        if (task->Depth() == 0)
            starts << task->Options().URL();
    }
    return starts;
}

QString CTaskListRunner::PageLimitText() const {
    if (m_linksNotFollowed <= 0)
        return QString();
    return QStringLiteral("stopped at the limit of %1 pages; %2 not followed")
        .arg(m_pageLimit)
        .arg(m_linksNotFollowed == 1 ? QStringLiteral("1 link")
                                     : QStringLiteral("%1 links").arg(m_linksNotFollowed));
}

// ---- for the run ----

std::vector<CTaskPtr> CTaskListRunner::Tasks() const {
    return m_list.Tasks();
}

int CTaskListRunner::TaskCount() const {
    return m_list.TaskCount();
}

void CTaskListRunner::OnTaskChanged(const CCorvalaTask* task) {
    m_list.OnTaskChanged(task);
    // Many changes from many threads become one signal.
    if (!m_changePosted.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_changePosted = false;
                emit tasksChanged();
            },
            Qt::QueuedConnection);
}

void CTaskListRunner::AddFoundURLs(CCorvalaTask* after, const QStringList& links, int maxTasks) {
    m_frontier.BeginInsertion();
    // Read now, while the caller holds the task: it may be gone when the links go in.
    const int depth = after ? after->Depth() + 1 : 1;
    QMetaObject::invokeMethod(
        this,
        [this, after, links, maxTasks, depth] {
            InsertFound(after, links, maxTasks, depth);
            m_frontier.EndInsertion();
            // The run that asked may be over (stopped); whichever runs now looks again.
            if (m_run)
                m_run->OnListChanged();
        },
        Qt::QueuedConnection);
}

void CTaskListRunner::InsertFound(const CCorvalaTask* after, const QStringList& links, int maxTasks,
                                  int depth) {
    // On the list's thread: no row comes or goes between the choice and the insertion.
    const int count = m_list.TaskCount();
    const int room = maxTasks > 0 ? std::max(0, maxTasks - count) : INT_MAX;
    int leftOut = 0;
    std::vector<CTaskPtr> found = m_frontier.SelectNew(links, room, depth, &leftOut);
    m_linksNotFollowed += leftOut;
    const int afterRow = m_list.RowOf(after);
    m_list.InsertTasks(std::move(found), afterRow < 0 ? count : afterRow + 1);
}

EndOfRunAction DecideEndOfRun(const std::vector<const CTaskListRunner*>& runners,
                              const CAppSettings& settings) {
    for (const CTaskListRunner* runner : runners) {
        if (runner && runner->IsRunning())
            return EndOfRunAction::None;
    }
    if (settings.AutoShutdown)
        return EndOfRunAction::Shutdown;
    if (settings.AutoCloseApp)
        return EndOfRunAction::Quit;
    return EndOfRunAction::None;
}
