#pragma once

#include "record/TaskRecord.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// What a list's rows are now.
struct CRowCounts {
    int Rows = 0;
    int Completed = 0;
    int Failed = 0;
    int Converting = 0; // loading, printing or finishing
    int Finishing = 0;  // of those, printed and making the thumbnail or reading the links
};

// One task list: the tasks in order, shown as a table (rows, columns and how each value
// reads). Its file, its runs and its crawls are its runner's (CTaskListRunner). The list is
// changed on the main thread only; other threads take a copy of its tasks under its lock.
class CCorvalaTaskList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColState, ColThumbnail, ColSource, ColPdf, ColSize, ColStatus, ColCount };
    // What a row shows besides its texts, for the delegate that paints it.
    enum Role {
        StatusImageRole = Qt::UserRole + 1, // int: the state icon, -2 none
        ThumbnailRole,                      // CThumbnail (its pixels shared, not copied)
        OptionFlagsRole,                    // uint: the task's option flags
        CompletedRole,                      // bool
        ConvertingRole,                     // bool
        TaskIdRole,                         // quintptr: which task (for commands)
        FailureReasonRole,                  // QString: why a failed task failed (also its tip)
    };

    explicit CCorvalaTaskList(TaskListMode mode, QObject* parent = nullptr);
    ~CCorvalaTaskList() override;

    TaskListMode Mode() const { return m_mode; }
    // "Page2PDF", "Site2PDF" or "HTML2PDF".
    QString ModeName() const;

    // ---- the tasks (any thread may read; only the main thread changes) ----
    int TaskCount() const;
    CTaskPtr TaskAt(int row) const;
    // -1 when the task is not in the list.
    int RowOf(const CCorvalaTask* task) const;
    // The tasks as they are now.
    std::vector<CTaskPtr> Tasks() const;
    // Inserted at `row` (-1: at the end).
    void InsertTask(CTaskPtr task, int row = -1);
    // Inserted in order from `row` on (-1: at the end), as one change of the table.
    void InsertTasks(std::vector<CTaskPtr> tasks, int row = -1);
    // A new waiting task of this list's kind for an address or file.
    CCorvalaTask* AddSource(const QString& source);
    // Drops the task of a row from the list; refused (false) while it converts, or when the
    // removal check says no. A thread that still holds it keeps it until it lets go; its
    // unfinished output goes then.
    bool RemoveTask(int row);
    // Asked before a row is removed, and the row stays when it answers false (the runner's:
    // a run may be starting a converter on it). Empty: no check.
    void SetRemovalCheck(std::function<bool(CCorvalaTask*)> check) {
        m_removalCheck = std::move(check);
    }

    // The rows as they are now.
    CRowCounts CountRows() const;
    // "n items: c completed, f failed, p processing".
    QString SummaryText() const;

    // Coalesces the repaints that the converters ask for (any thread): the table hears of
    // the rows of the tasks that changed, not of the whole list.
    void OnTaskChanged(const CCorvalaTask* task);
    // Every row may have changed (a run has ended).
    void RefreshAll();

    // ---- the table ----
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The PDF file name of a converted task can be edited: setting it renames the file.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Why the last name typed into the PDF column was refused ("" when it was not).
    QString LastRenameError() const { return m_lastRenameError; }

signals:
    // A converted task's PDF was given another name.
    void taskRenamed(CCorvalaTask* task);

private:
    int RowOfLocked(const CCorvalaTask* task) const;
    void EmitTaskChanges();

    TaskListMode m_mode;
    mutable std::mutex m_lock; // the tasks and their row hints
    std::vector<CTaskPtr> m_tasks;
    // Each task's row when last seen there: rows move as others are inserted before them,
    // so a look-up starts at the hint and searches outwards.
    mutable QHash<const CCorvalaTask*, int> m_rowHints;
    std::function<bool(CCorvalaTask*)> m_removalCheck;
    std::mutex m_changedLock;
    QSet<const CCorvalaTask*> m_changedTasks; // compared, never dereferenced
    std::atomic<bool> m_changePosted{false};
    QString m_lastRenameError;
};
