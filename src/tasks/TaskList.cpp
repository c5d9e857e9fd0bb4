#include "TaskList.h"

#include "CorvalaConvertThread.h"
#include "TaskFileIO.h"
#include "TasksPerformThread.h"
#include "net/UrlUtil.h"
#include "settings/AppSettings.h"
#include "util/PathUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// Addresses equal but for their fragment and one final slash are the same document.
QString DocumentKey(const QString& url) {
    const QString document = StripUrlFragment(url);
    return document.endsWith(u'/') ? document.chopped(1) : document;
}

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

CCorvalaTaskList::CCorvalaTaskList(TaskListMode mode, CPrintToPDFBrowserManager* pool,
                                   QObject* parent)
    : QAbstractTableModel(parent), m_mode(mode), m_pool(pool) {}

CCorvalaTaskList::~CCorvalaTaskList() {
    // Threads first: nothing may reach a task once it is gone.
    StopTasks();
    JoinConvertThreads();
    std::vector<CCorvalaTask*> tasks;
    {
        std::lock_guard lock(m_lock);
        tasks.swap(m_tasks);
    }
    for (CCorvalaTask* task : tasks) {
        task->DeleteOutputOnDestroy = 0; // the list is saved; its files stay with it
        delete task;
    }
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

int CCorvalaTaskList::TaskCount() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_tasks.size());
}

CCorvalaTask* CCorvalaTaskList::TaskAt(int row) const {
    std::lock_guard lock(m_lock);
    return row >= 0 && row < static_cast<int>(m_tasks.size()) ? m_tasks[row] : nullptr;
}

int CCorvalaTaskList::RowOf(const CCorvalaTask* task) const {
    std::lock_guard lock(m_lock);
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i] == task)
            return static_cast<int>(i);
    }
    return -1;
}

void CCorvalaTaskList::InsertTask(CCorvalaTask* task, int row) {
    const int count = TaskCount();
    if (row < 0 || row > count)
        row = count;
    beginInsertRows({}, row, row);
    {
        std::lock_guard lock(m_lock);
        m_tasks.insert(m_tasks.begin() + row, task);
    }
    endInsertRows();
    ProposeSingleFileName(false);
}

CCorvalaTask* CCorvalaTaskList::AddSource(const QString& source) {
    auto* task = new CCorvalaTask;
    task->Options().Flags = ModeFlags(m_mode);
    task->Options().SetURL(source);
    InsertTask(task);
    return task;
}

bool CCorvalaTaskList::RemoveTask(int row) {
    CCorvalaTask* task = TaskAt(row);
    if (!task || task->ConvertThread || task->IsConverting())
        return false;
    beginRemoveRows({}, row, row);
    {
        std::lock_guard lock(m_lock);
        m_tasks.erase(m_tasks.begin() + row);
    }
    endRemoveRows();
    delete task;
    return true;
}

QString CCorvalaTaskList::TaskListPath() const {
    return GetTaskListPath(ModeName());
}

int CCorvalaTaskList::LoadTaskList() {
    std::vector<CCorvalaTask*> tasks;
    ::LoadTaskList(TaskListPath(), tasks);
    for (CCorvalaTask* task : tasks)
        InsertTask(task);
    return 0;
}

int CCorvalaTaskList::SaveTaskList() const {
    std::vector<CCorvalaTask*> tasks;
    {
        std::lock_guard lock(m_lock);
        tasks = m_tasks;
    }
    return ::SaveTaskList(TaskListPath(), tasks);
}

int CCorvalaTaskList::StartTasks(const CCorvalaCommonOptions& options) {
    if (m_performThread)
        return 1;
    m_startError.clear();
    if (options.OutputFolder.isEmpty() || CreateFolderPath(options.OutputFolder) < 0) {
        m_startError =
            QStringLiteral("The output folder \"%1\" cannot be created.").arg(options.OutputFolder);
        return -1;
    }
    {
        std::lock_guard lock(m_lock);
        m_options = options;
        m_temporaryPaths.clear();
        m_claimed.clear();
        m_singleFilePath.clear(); // never the path of an earlier run
    }
    if (options.SaveAsSingle && !ClaimSingleFilePath(options))
        return -1;
    StopRequested = 0;
    auto thread = std::make_unique<CTasksPerformThread>(*this);
    if (!thread->Start())
        return -1;
    m_performThread = std::move(thread);
    return 0;
}

bool CCorvalaTaskList::ClaimSingleFilePath(const CCorvalaCommonOptions& options) {
    if (ComputeSingleFilePath(options) != 0) {
        m_startError = QStringLiteral("There is no name for the single PDF: type one into the "
                                      "box beside \"Save as a single PDF\".");
        return false;
    }
    QString path = SingleFilePath();
    if (PathExists(path)) {
        if (SingleFilePolicy == kOverwriteSkip) {
            m_startError = QStringLiteral("\"%1\" exists already.").arg(path);
            SetSingleFilePath(QString());
            return false;
        }
        if (SingleFilePolicy != kOverwriteReplace) {
            path = UniqueSingleFilePath(path);
            SetSingleFilePath(path);
        }
    }
    // The pages' own PDFs of this run must not take the merged file's name.
    ClaimOutput(path);
    return true;
}

QString CCorvalaTaskList::UniqueSingleFilePath(const QString& path) const {
    const QString folder = GetParentFolder(path);
    QString title = GetFileNameFromPath(path);
    const QString ext = FindExtension(title);
    title.chop(ext.size());
    return folder + u'/' +
           GetUniqueFileTitle(
               folder, title, ext,
               [this](const QString& p) { return PathExists(p) || IsOutputClaimed(p); }) +
           ext;
}

int CCorvalaTaskList::StopTasks() {
    if (!m_performThread)
        return 1;
    StopRequested = 1;
    RunChanged.Notify();
    // The run's converters may still need the main thread (a print being abandoned is
    // confirmed there), so events keep flowing while the scheduler finishes; its end
    // event may be handled right here.
    while (m_performThread && !m_performThread->HasEnded())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    if (m_performThread) {
        m_performThread->Join();
        m_performThread.reset();
        QCoreApplication::removePostedEvents(this, CTasksPerformEndedEvent::kType);
        EmitChanged();
        emit runEnded();
    }
    return 0;
}

void CCorvalaTaskList::JoinConvertThreads() {
    for (int row = 0, n = TaskCount(); row < n; ++row) {
        if (CCorvalaTask* task = TaskAt(row); task && task->ConvertThread) {
            task->JoinConvertThread();
            emit taskFinished(task);
        }
    }
    QCoreApplication::removePostedEvents(this, CTaskConvertEndedEvent::kType);
}

void CCorvalaTaskList::customEvent(QEvent* event) {
    if (event->type() == CTaskConvertEndedEvent::kType) {
        CCorvalaTask* task = static_cast<CTaskConvertEndedEvent*>(event)->Task;
        if (RowOf(task) >= 0 && task->ConvertThread) {
            task->JoinConvertThread();
            RunChanged.Notify();
            EmitChanged();
            emit taskFinished(task);
        }
    } else if (event->type() == CTasksPerformEndedEvent::kType) {
        if (m_performThread) {
            m_performThread->Join();
            m_performThread.reset();
            EmitChanged();
            emit runEnded();
        }
    } else {
        QAbstractTableModel::customEvent(event);
    }
}

QString CCorvalaTaskList::SummaryText() const {
    const int n = TaskCount();
    if (n == 0)
        return QString();
    const QString word = n == 1 ? QStringLiteral("item") : QStringLiteral("items");
    const int completed = CompletedCount, failed = FailedCount, processing = ProcessingCount;
    if (processing > 0)
        return QStringLiteral("%1 %2: %3 completed, %4 failed, %5 processing")
            .arg(n)
            .arg(word)
            .arg(completed)
            .arg(failed)
            .arg(processing);
    if (completed > 0 || failed > 0)
        return QStringLiteral("%1 %2: %3 completed, %4 failed")
            .arg(n)
            .arg(word)
            .arg(completed)
            .arg(failed);
    return QStringLiteral("%1 %2").arg(n).arg(word);
}

int CCorvalaTaskList::ProposeSingleFileName(bool force) {
    if (!SingleFileName.isEmpty() && !force)
        return 1;
    const CCorvalaTask* first = TaskAt(0);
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
    SingleFileName = name + QStringLiteral(".pdf");
    return 0;
}

int CCorvalaTaskList::ComputeSingleFilePath(const CCorvalaCommonOptions& options) {
    if (SingleFileName.isEmpty())
        ProposeSingleFileName(false);
    QString folder = options.OutputFolder;
    if (m_mode == TaskListMode::HTML2PDF && options.SaveToSourceFolder) {
        if (TaskCount() == 0)
            return 1;
        folder = GetParentFolder(TaskAt(0)->Options().URL());
    }
    if (SingleFileName.isEmpty() || folder.isEmpty()) {
        SetSingleFilePath(QString());
        return 1;
    }
    SetSingleFilePath(folder + u'/' + SingleFileName);
    return 0;
}

QString CCorvalaTaskList::SingleFilePath() const {
    std::lock_guard lock(m_lock);
    return m_singleFilePath;
}

void CCorvalaTaskList::SetSingleFilePath(const QString& path) {
    std::lock_guard lock(m_lock);
    m_singleFilePath = path;
}

QStringList CCorvalaTaskList::TakeTemporaryPaths() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_temporaryPaths, {});
}

CCorvalaCommonOptions CCorvalaTaskList::CommonOptions() const {
    std::lock_guard lock(m_lock);
    return m_options;
}

bool CCorvalaTaskList::ClaimOutput(const QString& path) {
    std::lock_guard lock(m_lock);
    if (m_claimed.contains(path))
        return false;
    m_claimed.insert(path);
    return true;
}

bool CCorvalaTaskList::IsOutputClaimed(const QString& path) const {
    std::lock_guard lock(m_lock);
    return m_claimed.contains(path);
}

void CCorvalaTaskList::ReleaseOutput(const QString& path) {
    std::lock_guard lock(m_lock);
    m_claimed.remove(path);
}

void CCorvalaTaskList::AddTemporaryPath(const QString& path) {
    std::lock_guard lock(m_lock);
    if (!m_temporaryPaths.contains(path))
        m_temporaryPaths << path;
}

void CCorvalaTaskList::OnTaskChanged(CCorvalaTask*) {
    // Many changes from many threads become one repaint of the table.
    if (!m_changePosted.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { EmitChanged(); }, Qt::QueuedConnection);
}

void CCorvalaTaskList::EmitChanged() {
    m_changePosted = false;
    const int n = TaskCount();
    if (n > 0)
        emit dataChanged(index(0, 0), index(n - 1, ColCount - 1));
}

int CCorvalaTaskList::AddFoundURLs(CCorvalaTask* task, const QStringList& links) {
    // The list changes on the main thread; until it has, the run counts these as waiting.
    {
        std::lock_guard lock(m_lock);
        ++m_pendingInsertions;
    }
    QMetaObject::invokeMethod(
        this,
        [this, task, links] {
            InsertFound(task, links);
            {
                std::lock_guard lock(m_lock);
                --m_pendingInsertions;
            }
            RunChanged.Notify();
        },
        Qt::QueuedConnection);
    return static_cast<int>(links.size());
}

CRunCounts CCorvalaTaskList::CountTasks() const {
    CRunCounts counts;
    std::lock_guard lock(m_lock);
    for (const CCorvalaTask* task : m_tasks) {
        if (task->IsCompleted())
            ++counts.Completed;
        else if (task->IsFailed())
            ++counts.Failed;
        else if (task->IsConverting() || task->ConvertThread)
            ++counts.Converting;
        else
            ++counts.Waiting;
    }
    counts.PendingInsertions = m_pendingInsertions;
    return counts;
}

void CCorvalaTaskList::InsertFound(const CCorvalaTask* after, const QStringList& links) {
    int row = RowOf(after);
    row = row < 0 ? TaskCount() : row + 1;
    QSet<QString> known;
    for (int i = 0, n = TaskCount(); i < n; ++i)
        known.insert(DocumentKey(TaskAt(i)->Options().URL()));
    for (const QString& found : links) {
        if (MaxTasks > 0 && TaskCount() >= MaxTasks)
            return;
        const QString link = StripUrlFragment(found);
        if (known.contains(DocumentKey(link)))
            continue;
        known.insert(DocumentKey(link));
        auto* task = new CCorvalaTask;
        task->Options().Flags = kOptionSiteTask;
        task->Options().SetURL(link);
        InsertTask(task, row++);
    }
}

int CCorvalaTaskList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : TaskCount();
}

int CCorvalaTaskList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCount;
}

QVariant CCorvalaTaskList::data(const QModelIndex& index, int role) const {
    CCorvalaTask* task = TaskAt(index.row());
    if (!task)
        return {};
    if (role == TaskRole)
        return QVariant::fromValue(static_cast<void*>(task));
    if (role != Qt::DisplayRole)
        return {};
    task->PrepareDisplay();
    switch (index.column()) {
    case ColSource:
        return task->Options().URL();
    case ColPdf:
        return task->Destination().FileName();
    case ColSize:
        return task->Destination().FileSizeText();
    case ColStatus:
        return task->State().StatusText();
    default:
        return {};
    }
}

QVariant CCorvalaTaskList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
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
    const CCorvalaTask* task = TaskAt(index.row());
    if (index.column() == ColPdf && task && task->IsCompleted())
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool CCorvalaTaskList::setData(const QModelIndex& index, const QVariant& value, int role) {
    CCorvalaTask* task = TaskAt(index.row());
    if (role != Qt::EditRole || index.column() != ColPdf || !task)
        return false;
    const int result = RenameTaskOutput(*task, value.toString());
    if (result == 0) {
        emit dataChanged(index, index);
        emit taskRenamed(task);
    }
    return result >= 0;
}

int RenameTaskOutput(CCorvalaTask& task, const QString& newName) {
    const QString oldPath = task.Destination().FilePath();
    const QString oldName = task.Destination().FileName();
    if (!task.IsCompleted() || oldPath.isEmpty())
        return -1;
    if (newName.compare(oldName, Qt::CaseInsensitive) == 0)
        return 1;
    // A separator would move the file elsewhere; "." and ".." are not files.
    if (newName.isEmpty() || newName.contains(u'/') || newName.contains(QChar(0)) ||
        newName == QStringLiteral(".") || newName == QStringLiteral(".."))
        return -1;
    const QString newPath = GetParentFolder(oldPath) + u'/' + newName;
    // rename(2) would silently replace another file of that name.
    if (QFileInfo::exists(newPath) || !QFile::rename(oldPath, newPath))
        return -1;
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
