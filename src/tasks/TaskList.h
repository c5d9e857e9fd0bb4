#pragma once

#include "TaskFileIO.h"
#include "TaskRun.h"
#include "record/TaskRecord.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CAppSettings;

// One look at a list: its tasks in order and the found links not yet inserted.
struct CTaskSnapshot {
    std::vector<CTaskPtr> Tasks;
    int PendingInsertions = 0;
};

// What a list's rows are now.
struct CRowCounts {
    int Rows = 0;
    int Completed = 0;
    int Failed = 0;
    int Converting = 0;
};

// One task list: the tasks in order, shown as a table, and its file. A run (CTaskRun)
// converts them. The list is changed on the main thread only; other threads take a
// snapshot under its lock, and hand their changes over by posted calls.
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
    CTaskSnapshot Snapshot() const;
    // Inserted at `row` (-1: at the end).
    void InsertTask(CTaskPtr task, int row = -1);
    // Inserted in order from `row` on (-1: at the end), as one change of the table.
    void InsertTasks(std::vector<CTaskPtr> tasks, int row = -1);
    // Whether a row has this document (UrlDocumentKey: the rule that keeps a crawl from
    // adding a page twice), or the crawl under way converted it already. Any thread.
    bool HasDocument(const QString& url) const;
    // A new waiting task of this list's kind for an address or file.
    CCorvalaTask* AddSource(const QString& source);
    // Drops the task of a row from the list; refused (false) while it converts. A thread
    // that still holds it keeps it until it lets go; its unfinished output goes then.
    bool RemoveTask(int row);

    int LoadTaskList();
    int SaveTaskList() const;
    QString TaskListPath() const;

    // ---- the run ----
    // 0 started, 1 already running, -1 refused (StartError() says why: no output folder,
    // it cannot be made, no name for the merged PDF, or that PDF exists and may not be
    // replaced).
    int StartTasks(const CRunConfig& config);
    QString StartError() const { return m_startError; }
    // Asks the run to stop and returns at once; runEnded follows once its converters, merge
    // and clean-up are over (the converters may need this thread's events meanwhile, to
    // confirm an abandoned print). 0 asked, 1 idle.
    int RequestStop();
    // Running until runEnded, stopping or not.
    bool IsRunning() const { return m_run != nullptr; }
    bool IsStopping() const { return m_run != nullptr && m_stopRequested; }
    // Whether a converter of the run works on the task now.
    bool IsTaskConverting(const CCorvalaTask* task) const;
    // For the running list's tasks started from now on.
    void SetExistingFilePolicy(int policy);
    void SetPdfSettings(const PDFSettings& settings);

    // The rows as they are now.
    CRowCounts CountRows() const;
    // "n items: c completed, f failed, p processing".
    QString SummaryText() const;

    // The merged PDF's name, proposed from the first task when empty (or when forced).
    // 1 kept, 0 proposed or nothing to propose, -1 cannot propose.
    int ProposeSingleFileName(bool force);
    QString SingleFileName() const { return m_singleFileName; }
    void SetSingleFileName(const QString& name) { m_singleFileName = name; }
    // The merged PDF's path for these options: the output folder (or, for HTML files saved
    // beside their sources, the first file's folder) and the name. Empty when there is no
    // name.
    QString ComputeSingleFilePath(const CCorvalaCommonOptions& options);
    // The merged PDF of the running or the last run, or empty.
    QString SingleFilePath() const;
    // What the last run's merge did (nothing while a run is under way).
    CMergeOutcome LastMerge() const { return m_lastMerge; }

    // ---- for the run ----
    // Coalesces the repaints that the converters ask for (any thread): the table hears of
    // the rows of the tasks that changed, not of the whole list.
    void OnTaskChanged(const CCorvalaTask* task);
    // Found links go to the list on the main thread; until they are in, a snapshot counts
    // them as pending. The run is told once they are. They are a crawl's next level after
    // `after` (which the caller holds).
    void AddFoundURLs(CCorvalaTask* after, const QStringList& links, int maxTasks);
    // The start pages of the list's crawls (its tasks of depth 0).
    QStringList CrawlStarts() const;
    void OnTaskConverted(const CTaskPtr& task);
    void OnRunFinished(int runId);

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
    // A task's conversion has ended.
    void taskFinished(CCorvalaTask* task);
    // The run has ended: its converters, merge and clean-up are over.
    void runEnded();
    void singleFileMerged(const QString& path);
    // A single-PDF run wrote no merged file: `reason` says why; the pages' PDFs stay where
    // they were written (`kept`).
    void singleFileFailed(const QString& reason, const QStringList& kept);
    // A converted task's PDF was given another name.
    void taskRenamed(CCorvalaTask* task);
    // The user answered a file-exists question of this list's run "always".
    void existingFilePolicyChosen(int policy);

private:
    void InsertFound(const CCorvalaTask* after, const QStringList& links, int maxTasks, int depth);
    int RowOfLocked(const CCorvalaTask* task) const;
    void EmitTaskChanges();
    void EmitAllChanged();
    void EndRun();

    TaskListMode m_mode;
    mutable std::mutex m_lock; // the tasks, their indexes and the pending insertions
    std::vector<CTaskPtr> m_tasks;
    // Each task's row when last seen there: rows move as others are inserted before them,
    // so a look-up starts at the hint and searches outwards.
    mutable QHash<const CCorvalaTask*, int> m_rowHints;
    // How many rows have each document (see HasDocument).
    QHash<QString, int> m_documents;
    // A crawl list's rows by site, and what its crawls have converted (see CCrawlHistory);
    // with the elements of its file that this program does not know.
    QHash<QString, int> m_siteRows;
    CTaskListExtras m_extras;
    int m_pendingInsertions = 0;
    std::unique_ptr<CTaskRun> m_run;
    bool m_stopRequested = false;
    int m_runCount = 0;
    QString m_singleFileName;
    QString m_lastSingleFilePath;
    CMergeOutcome m_lastMerge;
    QString m_startError;
    std::mutex m_changedLock;
    QSet<const CCorvalaTask*> m_changedTasks; // compared, never dereferenced
    std::atomic<bool> m_changePosted{false};
    QString m_lastRenameError;
};

// Gives a converted task's PDF a new name in its folder. The name is taken as typed (no
// extension added) but must be a plain file name; letter case counts, as it does in the
// file system. 0 renamed, 1 the same name, -1 refused or failed (nothing changed, `why`
// says why).
int RenameTaskOutput(CCorvalaTask& task, const QString& newName, QString* why = nullptr);

// What the program does when a run has ended: nothing while any list still runs, else
// power off (the not-stored auto-shutdown flag) or quit ("AutoCloseApp").
enum class EndOfRunAction { None, Shutdown, Quit };
EndOfRunAction DecideEndOfRun(const std::vector<const CCorvalaTaskList*>& lists,
                              const CAppSettings& settings);
