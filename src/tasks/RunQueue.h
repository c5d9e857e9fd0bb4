#pragma once

#include "record/TaskRecord.h"

#include <QHash>

#include <functional>
#include <list>
#include <vector>

// The tasks a run has still to convert, in the list's order: those waiting and those its
// converters work on (a page lost with Chromium stays where it was and waits again). The
// run takes the next tasks from its front instead of looking at the whole list each time;
// rows that come into the list join it in their place, rows that leave it leave it, and a
// task leaves it once its conversion has ended. Not locked: its run guards it.
class CRunQueue {
public:
    // The list's tasks, in order, that are still to convert (neither completed nor failed).
    void Assign(const std::vector<CTaskPtr>& tasks);
    // Rows `first`..`last` came into a list of `rows` rows; `rowAt` reads a row's task.
    // Those still to convert take their place among the queue's: before the first queued
    // task after them, or after the last one before them (looked for in both directions at
    // once, so that the walk is as short as the nearest queued neighbour is near).
    void Insert(int first, int last, int rows, const std::function<CTaskPtr(int)>& rowAt);
    void Remove(const CCorvalaTask* task);
    bool Contains(const CCorvalaTask* task) const { return m_where.contains(task); }
    bool IsEmpty() const { return m_tasks.empty(); }
    int Size() const { return static_cast<int>(m_tasks.size()); }
    // The first `count` tasks in order that `skip` does not pass over (those being
    // converted, say).
    std::vector<CTaskPtr> Next(int count,
                               const std::function<bool(const CCorvalaTask*)>& skip) const;

private:
    using Position = std::list<CTaskPtr>::iterator;
    void InsertAt(Position before, const std::vector<CTaskPtr>& tasks);

    std::list<CTaskPtr> m_tasks;
    QHash<const CCorvalaTask*, Position> m_where;
};
