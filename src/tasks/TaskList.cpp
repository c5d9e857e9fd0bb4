/*
 * Holds an ordered list of conversion tasks and presents it to Qt views as a table, one row per
 * task. Edits run on the main thread and wrap each change of the task vector in the model's
 * begin/end calls, taking the lock just for the change itself, while other threads read single
 * tasks or copies under that lock. Table values are read from the task when a view asks, so
 * nothing shown is cached here. Changes reported by converter threads gather in a set with its own
 * lock, and one queued call on the list's thread turns them into row ranges to repaint.
 */
#include "TaskList.h"

#include "conversion/OutputNaming.h"
#include "util/Check.h"

#include <QSet>

#include <algorithm>

namespace {

// Gives the option bits a new task starts with: 0x10 for a site list, 0x1 for local files, and
// none for a page list.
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

// The pointer is copied under the lock, so the caller shares the task and it outlives a removal of
// its row. A row out of range, such as the -1 of an invalid index, gives null.
CTaskPtr CCorvalaTaskList::TaskAt(int row) const {
    std::lock_guard lock(m_lock);
    return row >= 0 && row < static_cast<int>(m_tasks.size()) ? m_tasks[row] : nullptr;
}

int CCorvalaTaskList::RowOf(const CCorvalaTask* task) const {
    std::lock_guard lock(m_lock);
    return RowOfLocked(task);
}

// The caller must hold m_lock, even for a look-up, because a successful search rewrites the hint.
// With a hint of 5 and three rows since inserted above, it tests 5, then 4 and 6, 3 and 7, 2 and
// 8, finds the task at 8 and stores 8 for next time.
int CCorvalaTaskList::RowOfLocked(const CCorvalaTask* task) const {
    const auto hint = m_rowHints.find(task);
    if (hint == m_rowHints.end())
        return -1; // every row has a hint
    const int count = static_cast<int>(m_tasks.size());
    // Removals can leave a hint past the end: a hint of 9 in a list of 4 rows starts the search at
    // 3.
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

// The copy shares the tasks but not the order, so a caller can walk it without the lock while rows
// come and go.
std::vector<CTaskPtr> CCorvalaTaskList::Tasks() const {
    std::lock_guard lock(m_lock);
    return m_tasks;
}

void CCorvalaTaskList::InsertTask(CTaskPtr task, int row) {
    CHECK(task, return );
    std::vector<CTaskPtr> tasks;
    tasks.push_back(std::move(task));
    InsertTasks(std::move(tasks), row);
}

// Null entries are dropped first, and a row outside 0 to the current count means the end: row 9 in
// a list of 4 becomes 4. The count stays valid after its lock is released because no other thread
// inserts or removes.
void CCorvalaTaskList::InsertTasks(std::vector<CTaskPtr> tasks, int row) {
    std::erase(tasks, nullptr);
    if (tasks.empty())
        return;
    const int count = TaskCount();
    if (row < 0 || row > count)
        row = count;
    // The last row is inclusive, so three tasks at row 2 announce rows 2 to 4. This call and
    // endInsertRows stay outside the lock: they signal views, which may ask for rowCount or data
    // at once, and those take the same non-recursive mutex.
    beginInsertRows({}, row, row + static_cast<int>(tasks.size()) - 1);
    {
        std::lock_guard lock(m_lock);
        // Hints are stored before the move below empties these pointers. Tasks pushed down keep
        // their old hints, which RowOfLocked corrects when they are next looked up.
        for (size_t i = 0; i < tasks.size(); ++i)
            m_rowHints.insert(tasks[i].get(), row + static_cast<int>(i));
        m_tasks.insert(m_tasks.begin() + row, std::make_move_iterator(tasks.begin()),
                       std::make_move_iterator(tasks.end()));
    }
    endInsertRows();
}

// The flags and address are set before the insertion, so a view never sees a half-filled row. The
// returned pointer is borrowed; the list holds the task.
CCorvalaTask* CCorvalaTaskList::AddSource(const QString& source) {
    auto task = std::make_shared<CCorvalaTask>();
    task->Options().Flags = ModeFlags(m_mode);
    task->Options().SetURL(source);
    CCorvalaTask* added = task.get();
    InsertTask(std::move(task));
    return added;
}

// The local pointer keeps the task alive until the function returns, after its row and hint are
// gone. Both refusals come before the task is marked, so a refused row is left unchanged.
bool CCorvalaTaskList::RemoveTask(int row) {
    const CTaskPtr task = TaskAt(row);
    if (!task || task->IsConverting())
        return false;
    if (m_removalCheck && !m_removalCheck(task.get()))
        return false;
    task->MarkRemoved();
    beginRemoveRows({}, row, row);
    {
        std::lock_guard lock(m_lock);
        m_tasks.erase(m_tasks.begin() + row);
        // Without its hint the task counts as absent, so a repaint still pending for it is
        // skipped.
        m_rowHints.remove(task.get());
    }
    endRemoveRows();
    return true;
}

CRowCounts CCorvalaTaskList::CountRows() const {
    CRowCounts counts;
    std::lock_guard lock(m_lock);
    counts.Rows = static_cast<int>(m_tasks.size());
    // A row adds to at most one of completed, failed and converting, tested in that order; a
    // waiting row shows up in Rows alone. Finishing is a part of Converting, so the two must not
    // be added together.
    for (const CTaskPtr& task : m_tasks) {
        if (task->IsCompleted())
            ++counts.Completed;
        else if (task->IsFailed())
            ++counts.Failed;
        else if (task->IsConverting()) {
            ++counts.Converting;
            if (task->State().PerformingSteps & kStepFinish)
                ++counts.Finishing;
        }
    }
    return counts;
}

// Five rows with two completed, one failed, one converting and one waiting read "5 items: 2
// completed, 1 failed, 1 processing". The processing count is left out when nothing converts, and
// an empty list gives an empty text.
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

// ---- repaints ----

void CCorvalaTaskList::OnTaskChanged(const CCorvalaTask* task) {
    {
        std::lock_guard lock(m_changedLock);
        // The task enters the set before the flag is tested. In the other order, a pending call
        // could empty the set just before the insertion, and this change would wait for some later
        // one to be shown.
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
    // Swapping empties the shared set in one short step, so converter threads are not held up
    // while rows are looked up and painted.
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
    // The set has no useful order, and the merging below needs ascending rows: 2, 3, 4 and 7
    // become the ranges 2 to 4 and 7 to 7. The signals go out after m_lock is released, since a
    // view answering them reads through TaskAt.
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

void CCorvalaTaskList::RefreshAll() {
    // An empty list has no last row to name, so it emits nothing.
    const int n = TaskCount();
    if (n > 0)
        emit dataChanged(index(0, 0), index(n - 1, ColCount - 1));
}

// ---- the table ----

int CCorvalaTaskList::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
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
    // Roles other than the display role answer for the whole row, whatever the column; the display
    // role goes on to the choice by column below.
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
        // The address serves as a number that identifies the task, and holding it does not keep
        // the task alive.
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
    // The state and thumbnail columns have no text and fall to the default; their pictures come
    // through StatusImageRole and ThumbnailRole.
    switch (index.column()) {
    case ColSource: {
        // What was typed, and the address it became ("example.com/docs" loaded as
        // "http://example.com/docs").
        const QString used = task->UsedAddress();
        return used.isEmpty() ? task->Options().URL()
                              : task->Options().URL() + QStringLiteral(" \u2192 ") + used;
    }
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
    // Cleared before each attempt, so an earlier refusal is not reported for this name.
    m_lastRenameError.clear();
    const int result = RenameTaskOutput(*task, value.toString(), &m_lastRenameError);
    // Only 0 repaints the cell and announces the rename. A positive result is accepted without
    // either signal, and a negative one returns false to the view.
    if (result == 0) {
        emit dataChanged(index, index);
        emit taskRenamed(task.get());
    }
    return result >= 0;
}
