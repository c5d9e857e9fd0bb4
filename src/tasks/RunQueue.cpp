/*
 * Keeps the tasks in a linked list for their order, and a hash from each task's address to its
 * list position, so that finding or removing one needs no walk through the queue. The two must
 * change together: Assign refills both, and Insert finds a queued neighbour through the hash
 * before InsertAt adds to both. Next only reads, so a task it returns stays queued until Remove.
 */
#include "RunQueue.h"

namespace {

bool IsToConvert(const CTaskPtr& task) {
    return task && !task->IsCompleted() && !task->IsFailed() && !task->IsRemoved();
}

} // namespace

void CRunQueue::Assign(const std::vector<CTaskPtr>& tasks) {
    m_tasks.clear();
    m_where.clear();
    std::vector<CTaskPtr> kept;
    for (const CTaskPtr& task : tasks) {
        if (IsToConvert(task))
            kept.push_back(task);
    }
    InsertAt(m_tasks.end(), kept);
}

void CRunQueue::InsertAt(Position before, const std::vector<CTaskPtr>& tasks) {
    for (const CTaskPtr& task : tasks) {
        // A task is in the queue once, where it was first placed.
        if (!IsToConvert(task) || m_where.contains(task.get()))
            continue;
        // Each task goes just before the same position, so A then B before C gives A, B, C; list
        // insertion leaves the stored iterators valid.
        m_where.insert(task.get(), m_tasks.insert(before, task));
    }
}

void CRunQueue::Insert(int first, int last, int rows, const std::function<CTaskPtr(int)>& rowAt) {
    std::vector<CTaskPtr> tasks;
    for (int row = first; row <= last; ++row)
        tasks.push_back(rowAt(row));
    Position before = m_tasks.end();
    int ahead = last + 1;
    int behind = first - 1;
    // For new rows 3 and 4 of 10 this tests 5, 2, 6, 1, 7, 0, 8, then settles on the front, as
    // anything queued must come later.
    while (ahead < rows || behind >= 0) {
        if (ahead < rows) {
            const auto found = m_where.constFind(rowAt(ahead++).get());
            if (found != m_where.constEnd()) {
                before = found.value();
                break;
            }
        } else {
            break; // nothing queued after the rows: they go at the end
        }
        if (behind >= 0) {
            const auto found = m_where.constFind(rowAt(behind--).get());
            if (found != m_where.constEnd()) {
                before = std::next(found.value());
                break;
            }
        } else {
            before = m_tasks.begin(); // nothing queued before the rows
            break;
        }
    }
    InsertAt(before, tasks);
}

void CRunQueue::Remove(const CCorvalaTask* task) {
    const auto found = m_where.constFind(task);
    if (found == m_where.constEnd())
        return;
    // The position is read from the hash entry, so the entry goes last.
    m_tasks.erase(found.value());
    m_where.erase(found);
}

std::vector<CTaskPtr> CRunQueue::Next(int count,
                                      const std::function<bool(const CCorvalaTask*)>& skip) const {
    std::vector<CTaskPtr> next;
    for (auto it = m_tasks.begin(); it != m_tasks.end() && static_cast<int>(next.size()) < count;
         ++it) {
        if (!skip(it->get()))
            next.push_back(*it);
    }
    return next;
}
