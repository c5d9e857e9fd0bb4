#include "TaskList.h"

#include "TaskFileIO.h"
#include "net/UrlUtil.h"
#include "settings/AppSettings.h"
#include "util/Check.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

uint32_t ModeFlags(TaskListMode mode) {
    switch (mode) {
    case TaskListMode::Site2PDF:
        return kOptionSiteTask;
    case TaskListMode::HTML2PDF:
        return kOptionLocalFile;
    default:
        return 0;
    }
}

} // namespace

CCorvalaTaskList::CCorvalaTaskList(TaskListMode mode, QObject* parent)
    : QAbstractTableModel(parent), m_mode(mode) {}

CCorvalaTaskList::~CCorvalaTaskList() {
    // Whoever runs a list stops the run and waits for runEnded before letting the list go.
    // A run still going here is that owner's fault; it is ended all the same (nothing of
    // it may outlive the list), without the events a cancelled print waits for.
    CHECK(!m_run, m_run.reset());
    std::lock_guard lock(m_lock);
    for (const CTaskPtr& task : m_tasks)
        task->SetDeleteOutputOnDestroy(false); // the list is saved; its files stay with it
}

QString CCorvalaTaskList::ModeName() const {
    switch (m_mode) {
    case TaskListMode::Site2PDF:
        return QStringLiteral("Site2PDF");
    case TaskListMode::HTML2PDF:
        return QStringLiteral("HTML2PDF");
    default:
        return QStringLiteral("Page2PDF");
    }
}

// ---- the tasks ----

int CCorvalaTaskList::TaskCount() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_tasks.size());
}

CTaskPtr CCorvalaTaskList::TaskAt(int row) const {
    std::lock_guard lock(m_lock);
    return row >= 0 && row < static_cast<int>(m_tasks.size()) ? m_tasks[row] : nullptr;
}

int CCorvalaTaskList::RowOf(const CCorvalaTask* task) const {
    std::lock_guard lock(m_lock);
    return RowOfLocked(task);
}

int CCorvalaTaskList::RowOfLocked(const CCorvalaTask* task) const {
    const auto hint = m_rowHints.find(task);
    if (hint == m_rowHints.end())
        return -1; // every row has a hint
    const int count = static_cast<int>(m_tasks.size());
    const int from = std::min(hint.value(), count - 1);
    // Rows before it were inserted or removed since: it is a few rows away, usually.
    for (int distance = 0; from - distance >= 0 || from + distance < count; ++distance) {
        for (const int row : {from - distance, from + distance}) {
            if (row >= 0 && row < count && m_tasks[row].get() == task) {
                hint.value() = row;
                return row;
            }
        }
    }
    CHECK(false, {}); // a hint without its row
    return -1;
}

CTaskSnapshot CCorvalaTaskList::Snapshot() const {
    std::lock_guard lock(m_lock);
    return {m_tasks, m_pendingInsertions};
}

void CCorvalaTaskList::InsertTask(CTaskPtr task, int row) {
    CHECK(task, return );
    std::vector<CTaskPtr> tasks;
    tasks.push_back(std::move(task));
    InsertTasks(std::move(tasks), row);
}

void CCorvalaTaskList::InsertTasks(std::vector<CTaskPtr> tasks, int row) {
    std::erase(tasks, nullptr);
    if (tasks.empty())
        return;
    const int count = TaskCount();
    if (row < 0 || row > count)
        row = count;
    beginInsertRows({}, row, row + static_cast<int>(tasks.size()) - 1);
    {
        std::lock_guard lock(m_lock);
        for (size_t i = 0; i < tasks.size(); ++i) {
            m_rowHints.insert(tasks[i].get(), row + static_cast<int>(i));
            ++m_documents[UrlDocumentKey(tasks[i]->Options().URL())];
            if (m_mode == TaskListMode::Site2PDF)
                ++m_siteRows[UrlSiteKey(tasks[i]->Options().URL())];
        }
        m_tasks.insert(m_tasks.begin() + row, std::make_move_iterator(tasks.begin()),
                       std::make_move_iterator(tasks.end()));
    }
    endInsertRows();
    ProposeSingleFileName(false);
}

bool CCorvalaTaskList::HasDocument(const QString& url) const {
    std::lock_guard lock(m_lock);
    return m_documents.contains(UrlDocumentKey(url)) || m_extras.Crawl.Contains(url);
}

QStringList CCorvalaTaskList::CrawlStarts() const {
    QStringList starts;
    std::lock_guard lock(m_lock);
    for (const CTaskPtr& task : m_tasks) {
        if (task->Depth() == 0)
            starts << task->Options().URL();
    }
    return starts;
}

CCorvalaTask* CCorvalaTaskList::AddSource(const QString& source) {
    auto task = std::make_shared<CCorvalaTask>();
    task->Options().Flags = ModeFlags(m_mode);
    task->Options().SetURL(source);
    CCorvalaTask* added = task.get();
    InsertTask(std::move(task));
    return added;
}

bool CCorvalaTaskList::RemoveTask(int row) {
    const CTaskPtr task = TaskAt(row);
    if (!task || task->IsConverting())
        return false;
    // In one step with the run's start of a converter: a task is either converting (and
    // stays) or never started from now on.
    if (m_run && !m_run->ReleaseTask(task.get()))
        return false;
    task->MarkRemoved();
    beginRemoveRows({}, row, row);
    {
        std::lock_guard lock(m_lock);
        m_tasks.erase(m_tasks.begin() + row);
        m_rowHints.remove(task.get());
        const QString document = UrlDocumentKey(task->Options().URL());
        if (--m_documents[document] <= 0)
            m_documents.remove(document);
        if (m_mode == TaskListMode::Site2PDF) {
            // The last row of a site ends its crawl: a new one starts afresh.
            const QString site = UrlSiteKey(task->Options().URL());
            if (--m_siteRows[site] <= 0) {
                m_siteRows.remove(site);
                m_extras.Crawl.DropSite(site);
            }
        }
    }
    endRemoveRows();
    return true;
}

QString CCorvalaTaskList::TaskListPath() const {
    return GetTaskListPath(ModeName());
}

int CCorvalaTaskList::LoadTaskList() {
    std::vector<CTaskPtr> tasks;
    CTaskListExtras extras;
    ::LoadTaskList(TaskListPath(), tasks, &extras);
    InsertTasks(std::move(tasks));
    std::lock_guard lock(m_lock);
    m_extras.Unknown += extras.Unknown;
    for (auto site = extras.Crawl.Sites().cbegin(); site != extras.Crawl.Sites().cend(); ++site) {
        if (!m_siteRows.contains(site.key()))
            continue; // a crawl whose pages are all done is over
        for (const QString& key : site.value())
            m_extras.Crawl.AddKey(site.key(), key);
    }
    return 0;
}

int CCorvalaTaskList::SaveTaskList() const {
    std::vector<CTaskPtr> tasks;
    CTaskListExtras extras;
    {
        std::lock_guard lock(m_lock);
        tasks = m_tasks;
        extras = m_extras;
    }
    // Only the crawls that the saved (unfinished) tasks go on with.
    QSet<QString> going;
    for (const CTaskPtr& task : tasks) {
        if (!task->IsCompleted())
            going.insert(UrlSiteKey(task->Options().URL()));
    }
    extras.Crawl.KeepOnly(going);
    return ::SaveTaskList(TaskListPath(), tasks, &extras);
}

// ---- the run ----

int CCorvalaTaskList::StartTasks(const CRunConfig& config) {
    if (m_run)
        return 1;
    m_startError.clear();
    const CCorvalaCommonOptions& options = config.Options;
    if (options.OutputFolder.isEmpty() || CreateFolderPath(options.OutputFolder) < 0) {
        m_startError =
            QStringLiteral("The output folder \"%1\" cannot be created.").arg(options.OutputFolder);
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
    if (options.SaveAsSingle) {
        single = ComputeSingleFilePath(options);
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
        if (PathExists(single)) {
            if (config.SingleFilePolicy == kOverwriteSkip) {
                m_startError = QStringLiteral("\"%1\" exists already.").arg(single);
                m_lastSingleFilePath.clear();
                return -1;
            }
            if (config.SingleFilePolicy != kOverwriteReplace)
                single = GetUniqueFilePath(single);
        }
    }
    m_lastMerge = {};
    CRunConfig runConfig = config;
    if (m_mode == TaskListMode::Site2PDF && config.Job.Crawl.UnderStartFolder)
        runConfig.Job.Crawl.StartAddresses = CrawlStarts();
    auto run = std::make_unique<CTaskRun>(*this, runConfig, single, ++m_runCount);
    if (!run->Start()) {
        m_startError = QStringLiteral("The run could not be started.");
        return -1;
    }
    m_lastSingleFilePath = single;
    m_run = std::move(run);
    return 0;
}

int CCorvalaTaskList::RequestStop() {
    if (!m_run)
        return 1;
    m_stopRequested = true;
    m_run->RequestStop();
    return 0;
}

void CCorvalaTaskList::OnRunFinished(int runId) {
    if (m_run && m_run->Id() == runId)
        EndRun();
}

void CCorvalaTaskList::EndRun() {
    if (!m_run)
        return;
    m_run->Join();
    m_lastSingleFilePath = m_run->SingleFilePath();
    m_lastMerge = m_run->MergeOutcome();
    m_run.reset();
    m_stopRequested = false;
    EmitAllChanged();
    emit runEnded();
}

void CCorvalaTaskList::OnTaskConverted(const CTaskPtr& task) {
    if (task->IsRemoved())
        return; // dropped from the list meanwhile
    if (m_mode == TaskListMode::Site2PDF && task->IsCompleted()) {
        std::lock_guard lock(m_lock);
        m_extras.Crawl.Add(task->Options().URL());
    }
    OnTaskChanged(task.get());
    emit taskFinished(task.get());
}

bool CCorvalaTaskList::IsTaskConverting(const CCorvalaTask* task) const {
    return task->IsConverting() || (m_run && m_run->IsConverting(task));
}

void CCorvalaTaskList::SetExistingFilePolicy(int policy) {
    if (m_run)
        m_run->SetExistingFilePolicy(policy);
}

void CCorvalaTaskList::SetPdfSettings(const PDFSettings& settings) {
    if (m_run)
        m_run->SetPdfSettings(settings);
}

CRowCounts CCorvalaTaskList::CountRows() const {
    CRowCounts counts;
    std::lock_guard lock(m_lock);
    counts.Rows = static_cast<int>(m_tasks.size());
    for (const CTaskPtr& task : m_tasks) {
        if (task->IsCompleted())
            ++counts.Completed;
        else if (task->IsFailed())
            ++counts.Failed;
        else if (task->IsConverting())
            ++counts.Converting;
    }
    return counts;
}

QString CCorvalaTaskList::SummaryText() const {
    const CRowCounts c = CountRows();
    if (c.Rows == 0)
        return QString();
    const QString items = QString::number(c.Rows) +
                          (c.Rows == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    if (c.Converting > 0)
        return items + QStringLiteral(": %1 completed, %2 failed, %3 processing")
                           .arg(c.Completed)
                           .arg(c.Failed)
                           .arg(c.Converting);
    if (c.Completed > 0 || c.Failed > 0)
        return items + QStringLiteral(": %1 completed, %2 failed").arg(c.Completed).arg(c.Failed);
    return items;
}

int CCorvalaTaskList::ProposeSingleFileName(bool force) {
    if (!m_singleFileName.isEmpty() && !force)
        return 1;
    const CTaskPtr first = TaskAt(0);
    if (!first)
        return 0;
    const QString source = first->Options().URL();
    QString name;
    if (m_mode == TaskListMode::HTML2PDF) {
        const QString folder = GetParentFolder(source);
        name = folder.isEmpty() || folder == QStringLiteral("/") ? GetFileTitleFromPath(source)
                                                                 : GetFileNameFromPath(folder);
    } else {
        name = GetUrlHost(source);
        if (name.isEmpty())
            return -1;
    }
    MakeValidFileName(name);
    m_singleFileName = name + QStringLiteral(".pdf");
    return 0;
}

QString CCorvalaTaskList::ComputeSingleFilePath(const CCorvalaCommonOptions& options) {
    if (m_singleFileName.isEmpty())
        ProposeSingleFileName(false);
    QString folder = options.OutputFolder;
    if (m_mode == TaskListMode::HTML2PDF && options.SaveToSourceFolder) {
        const CTaskPtr first = TaskAt(0);
        folder = first ? GetParentFolder(first->Options().URL()) : QString();
    }
    if (m_singleFileName.isEmpty() || folder.isEmpty())
        return QString();
    return folder + u'/' + m_singleFileName;
}

QString CCorvalaTaskList::SingleFilePath() const {
    return m_run ? m_run->SingleFilePath() : m_lastSingleFilePath;
}

// ---- for the run ----

void CCorvalaTaskList::OnTaskChanged(const CCorvalaTask* task) {
    {
        std::lock_guard lock(m_changedLock);
        m_changedTasks.insert(task);
    }
    // Many changes from many threads become one repaint of their rows.
    if (!m_changePosted.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { EmitTaskChanges(); }, Qt::QueuedConnection);
}

void CCorvalaTaskList::EmitTaskChanges() {
    // Cleared before the set is taken: a change after this posts again.
    m_changePosted = false;
    QSet<const CCorvalaTask*> changed;
    {
        std::lock_guard lock(m_changedLock);
        changed.swap(m_changedTasks);
    }
    std::vector<int> rows;
    {
        std::lock_guard lock(m_lock);
        for (const CCorvalaTask* task : changed) {
            if (const int row = RowOfLocked(task); row >= 0)
                rows.push_back(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    // Neighbouring rows as one range.
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        emit dataChanged(index(rows[first], 0), index(rows[last], ColCount - 1));
        first = last + 1;
    }
}

void CCorvalaTaskList::EmitAllChanged() {
    const int n = TaskCount();
    if (n > 0)
        emit dataChanged(index(0, 0), index(n - 1, ColCount - 1));
}

void CCorvalaTaskList::AddFoundURLs(CCorvalaTask* after, const QStringList& links, int maxTasks) {
    {
        std::lock_guard lock(m_lock);
        ++m_pendingInsertions;
    }
    // Read now, while the caller holds the task: it may be gone when the links go in.
    const int depth = after ? after->Depth() + 1 : 1;
    QMetaObject::invokeMethod(
        this,
        [this, after, links, maxTasks, depth] {
            InsertFound(after, links, maxTasks, depth);
            {
                std::lock_guard lock(m_lock);
                --m_pendingInsertions;
            }
            // The run that asked may be over (stopped); whichever runs now looks again.
            if (m_run)
                m_run->OnListChanged();
        },
        Qt::QueuedConnection);
}

void CCorvalaTaskList::InsertFound(const CCorvalaTask* after, const QStringList& links,
                                   int maxTasks, int depth) {
    std::vector<CTaskPtr> found;
    int row = -1;
    {
        std::lock_guard lock(m_lock);
        const int count = static_cast<int>(m_tasks.size());
        const int room = maxTasks > 0 ? maxTasks - count : INT_MAX;
        QSet<QString> added;
        for (const QString& link : links) {
            if (static_cast<int>(found.size()) >= room)
                break;
            QString document = UrlDocumentKey(link);
            if (m_documents.contains(document) || added.contains(document) ||
                m_extras.Crawl.Contains(link))
                continue;
            added.insert(std::move(document));
            auto task = std::make_shared<CCorvalaTask>();
            task->SetDepth(depth);
            task->Options().Flags = kOptionSiteTask;
            task->Options().SetURL(StripUrlFragment(link));
            found.push_back(std::move(task));
        }
        const int afterRow = RowOfLocked(after);
        row = afterRow < 0 ? count : afterRow + 1;
    }
    InsertTasks(std::move(found), row);
}

// ---- the table ----

int CCorvalaTaskList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : TaskCount();
}

int CCorvalaTaskList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCount;
}

QVariant CCorvalaTaskList::data(const QModelIndex& index, int role) const {
    const CTaskPtr task = TaskAt(index.row());
    if (!task)
        return {};
    task->PrepareDisplay();
    switch (role) {
    case Qt::DisplayRole:
        break;
    case StatusImageRole:
        return task->State().StatusImage.load();
    case ThumbnailRole:
        return QVariant::fromValue(task->Destination().Thumbnail());
    case OptionFlagsRole:
        return static_cast<uint>(task->Options().Flags);
    case CompletedRole:
        return task->IsCompleted();
    case ConvertingRole:
        return task->IsConverting();
    case TaskIdRole:
        return QVariant::fromValue(reinterpret_cast<quintptr>(task.get()));
    case FailureReasonRole:
    case Qt::ToolTipRole: {
        // Why a row failed, where the status column has room only for "Failed to convert".
        if (!task->IsFailed())
            return {};
        const QString reason = task->FailureReason();
        return reason.isEmpty() ? QVariant() : QVariant(reason);
    }
    default:
        return {};
    }
    switch (index.column()) {
    case ColSource:
        return task->Options().URL();
    case ColPdf:
        return task->Destination().FileName();
    case ColSize:
        // Only a converted PDF has a size to show.
        return task->IsCompleted() ? task->Destination().FileSizeText() : QString();
    case ColStatus:
        return task->State().StatusText();
    default:
        return {};
    }
}

QVariant CCorvalaTaskList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole) {
        // As the column's own text: sizes to the right, pictures centred, the rest left.
        switch (section) {
        case ColSize:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case ColState:
        case ColThumbnail:
            return int(Qt::AlignHCenter | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColThumbnail:
        return QStringLiteral("Thumbnail");
    case ColSource:
        return m_mode == TaskListMode::HTML2PDF ? QStringLiteral("HTML File")
                                                : QStringLiteral("Web Page");
    case ColPdf:
        return QStringLiteral("PDF File");
    case ColSize:
        return QStringLiteral("File Size");
    case ColStatus:
        return QStringLiteral("Status");
    default:
        return {};
    }
}

Qt::ItemFlags CCorvalaTaskList::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const CTaskPtr task = TaskAt(index.row());
    // A merged file holds other rows' pages too: it is not one row's to rename.
    if (index.column() == ColPdf && task && task->IsCompleted() &&
        !(task->Destination().Flags & kDestinationMerged))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool CCorvalaTaskList::setData(const QModelIndex& index, const QVariant& value, int role) {
    const CTaskPtr task = TaskAt(index.row());
    if (role != Qt::EditRole || index.column() != ColPdf || !task)
        return false;
    m_lastRenameError.clear();
    const int result = RenameTaskOutput(*task, value.toString(), &m_lastRenameError);
    if (result == 0) {
        emit dataChanged(index, index);
        emit taskRenamed(task.get());
    }
    return result >= 0;
}

int RenameTaskOutput(CCorvalaTask& task, const QString& newName, QString* why) {
    const QString oldPath = task.Destination().FilePath();
    const QString oldName = task.Destination().FileName();
    auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return -1;
    };
    if (!task.IsCompleted() || oldPath.isEmpty())
        return refuse(QString());
    if (newName == oldName)
        return 1;
    // A separator would move the file elsewhere; "." and ".." are not files.
    if (!IsPlainFileName(newName))
        return refuse(
            QStringLiteral("\"%1\" is not a file name: type a name without \"/\".").arg(newName));
    const QString newPath = GetParentFolder(oldPath) + u'/' + newName;
    // Never over another file of that name. A file system that ignores letter case finds
    // the file itself under the new name: only its case changes then.
    const QFileInfo target(newPath);
    const bool sameFile = newName.compare(oldName, Qt::CaseInsensitive) == 0 && target.exists() &&
                          target.canonicalFilePath() == QFileInfo(oldPath).canonicalFilePath();
    const bool renamed = sameFile ? std::rename(QFile::encodeName(oldPath).constData(),
                                                QFile::encodeName(newPath).constData()) == 0
                                  : RenameNoReplace(oldPath, newPath);
    if (!renamed) {
        return refuse(
            errno == EEXIST
                ? QStringLiteral("\"%1\" exists already: the PDF keeps its name.").arg(newName)
                : QStringLiteral("The PDF could not be renamed to \"%1\": %2.")
                      .arg(newName, GetSystemErrorText()));
    }
    task.Destination().SetFilePath(newPath);
    task.Destination().SetFileName(newName);
    return 0;
}

EndOfRunAction DecideEndOfRun(const std::vector<const CCorvalaTaskList*>& lists,
                              const CAppSettings& settings) {
    for (const CCorvalaTaskList* list : lists) {
        if (list && list->IsRunning())
            return EndOfRunAction::None;
    }
    if (settings.AutoShutdown)
        return EndOfRunAction::Shutdown;
    if (settings.AutoCloseApp)
        return EndOfRunAction::Quit;
    return EndOfRunAction::None;
}
