#pragma once

#include "CorvalaTask.h"
#include "conversion/ConversionContext.h"
#include "util/ChangeSignal.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CAppSettings;
class CPrintToPDFBrowserManager;
class CTasksPerformThread;

enum class TaskListMode { Page2PDF, Site2PDF, HTML2PDF };

// One consistent look at a list during a run.
struct CRunCounts {
    int Completed = 0;
    int Failed = 0;
    int Converting = 0;
    int Waiting = 0;
    // Found links on their way into the list: the run is not over while there are any.
    int PendingInsertions = 0;
};

// How a run starts tasks. The desktop lists start one task per pass of 1.1 s and keep at
// most two converting; a batch run starts one on every free frame at once, its next pass
// coming as soon as something of the run changes (at the latest after PassDelayMs).
struct CSchedulerPacing {
    int MaxConverting = 2;
    int PassDelayMs = 1024;
    bool OneStartPerPass = true;
};

// One task list with its run: the tasks in order (shown as a table), the scheduler thread
// that converts them, the counts of the last pass, and what a single-PDF run leaves to
// merge and clean up. The list is changed on the main thread only; other threads read it
// under its lock and hand their changes over by posted events.
class CCorvalaTaskList : public QAbstractTableModel, public IConversionContext {
    Q_OBJECT
public:
    enum Column { ColState, ColThumbnail, ColSource, ColPdf, ColSize, ColStatus, ColCount };
    static constexpr int TaskRole = Qt::UserRole + 1;

    CCorvalaTaskList(TaskListMode mode, CPrintToPDFBrowserManager* pool, QObject* parent = nullptr);
    ~CCorvalaTaskList() override;

    TaskListMode Mode() const { return m_mode; }
    // "Page2PDF", "Site2PDF" or "HTML2PDF".
    QString ModeName() const;

    // ---- the tasks (any thread may read; only the main thread changes) ----
    int TaskCount() const;
    CCorvalaTask* TaskAt(int row) const;
    int RowOf(const CCorvalaTask* task) const;
    // Takes the task over; inserted at `row` (-1: at the end).
    void InsertTask(CCorvalaTask* task, int row = -1);
    // A new waiting task of this list's kind for an address or file.
    CCorvalaTask* AddSource(const QString& source);
    // Deletes the task of a row; refused (false) while its converter thread exists.
    bool RemoveTask(int row);

    int LoadTaskList();
    int SaveTaskList() const;
    QString TaskListPath() const;

    // ---- the run ----
    // 0 started, 1 already running, -1 refused (StartError() says why: no output folder,
    // it cannot be made, no name for the merged PDF, or that PDF exists and may not be
    // replaced).
    int StartTasks(const CCorvalaCommonOptions& options);
    QString StartError() const { return m_startError; }
    // Asks the run to stop and waits for its scheduler thread. 0, or 1 when idle.
    int StopTasks();
    bool IsRunning() const { return m_performThread != nullptr; }
    // Waits until no converter thread of this list remains (after a stop).
    void JoinConvertThreads();

    CSchedulerPacing Pacing;
    CConversionLimits ConversionLimits;
    // Crawled tasks are added only while the list has fewer (0: no bound).
    int MaxTasks = 0;
    // Set before a run: a list that nobody looks at (a batch run) skips the thumbnails.
    bool MakeThumbnails = true;
    IFileExistsPrompt* Prompt = nullptr;

    std::atomic<int> StopRequested{0};
    std::atomic<int> ProcessingCount{0};
    std::atomic<int> CompletedCount{0};
    std::atomic<int> FailedCount{0};
    // Counts the tasks and the found links not yet inserted, in one step under the lock:
    // links inserted between two looks could otherwise be missed by both.
    CRunCounts CountTasks() const;
    // Notified when a frame is given back, a converter thread is joined, found links are
    // inserted or a stop is asked for: what a pass of the scheduler waits for.
    CChangeSignal RunChanged;

    // "n items: c completed, f failed, p processing".
    QString SummaryText() const;
    // The merged PDF's name, proposed from the first task when empty (or when forced).
    // 1 kept, 0 proposed or nothing to propose, -1 cannot propose.
    int ProposeSingleFileName(bool force);
    QString SingleFileName;
    // What a merged PDF does to a file of its name that exists: 11 takes the next free
    // name, 12 replaces it, 13 refuses the run. Never replaced unless 12.
    int SingleFilePolicy = 12;
    // Sets the merged PDF's path from the output folder (or, for HTML files saved beside
    // their sources, the first file's folder) and SingleFileName. 0 set, 1 cannot be set.
    int ComputeSingleFilePath(const CCorvalaCommonOptions& options);
    // The merged PDF of the last run, or empty.
    QString SingleFilePath() const;
    void SetSingleFilePath(const QString& path);
    QStringList TakeTemporaryPaths();
    // Whether a path is the output of this run (a page's or the merged PDF).
    bool IsOutputClaimed(const QString& path) const override;

    // ---- IConversionContext (converter threads) ----
    CCorvalaCommonOptions CommonOptions() const override;
    CConversionLimits Limits() const override { return ConversionLimits; }
    IFileExistsPrompt* FileExistsPrompt() const override { return Prompt; }
    void OnTaskChanged(CCorvalaTask* task) override;
    void AddTemporaryPath(const QString& path) override;
    int AddFoundURLs(CCorvalaTask* task, const QStringList& links) override;
    bool WantsThumbnails() const override { return MakeThumbnails; }
    bool ClaimOutput(const QString& path) override;
    void ReleaseOutput(const QString& path) override;

    // ---- the table ----
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The PDF file name of a converted task can be edited: setting it renames the file.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // A task's converter thread has ended and been joined.
    void taskFinished(CCorvalaTask* task);
    // The scheduler thread has ended: the run, its merge and clean-up are over.
    void runEnded();
    // A converted task's PDF was given another name.
    void taskRenamed(CCorvalaTask* task);
    void singleFileMerged(const QString& path);
    // A single-PDF run wrote no merged file: `reason` says why; the pages' PDFs stay where
    // they were written (`kept`).
    void singleFileFailed(const QString& reason, const QStringList& kept);

protected:
    void customEvent(QEvent* event) override;

private:
    friend class CTasksPerformThread;
    void InsertFound(const CCorvalaTask* after, const QStringList& links);
    // Sets the merged PDF's path for a run by its policy and claims it; false with
    // StartError() set when the run cannot go on.
    bool ClaimSingleFilePath(const CCorvalaCommonOptions& options);
    QString UniqueSingleFilePath(const QString& path) const;
    void EmitChanged();

    TaskListMode m_mode;
    CPrintToPDFBrowserManager* m_pool;
    mutable std::mutex m_lock; // the task vector, the options, the paths
    std::vector<CCorvalaTask*> m_tasks;
    CCorvalaCommonOptions m_options;
    QStringList m_temporaryPaths;
    QString m_singleFilePath;
    QSet<QString> m_claimed; // the run's output paths
    int m_pendingInsertions = 0;
    QString m_startError;
    std::unique_ptr<CTasksPerformThread> m_performThread;
    std::atomic<bool> m_changePosted{false};
};

// Gives a converted task's PDF a new name in its folder. The name is taken as typed (no
// extension added) but must be a plain file name. 0 renamed, 1 the same name (letter case
// aside), -1 refused or failed (nothing changed).
int RenameTaskOutput(CCorvalaTask& task, const QString& newName);

// What the program does when a run has ended: nothing while any list still runs, else
// power off (the not-stored auto-shutdown flag) or quit ("AutoCloseApp").
enum class EndOfRunAction { None, Shutdown, Quit };
EndOfRunAction DecideEndOfRun(const std::vector<const CCorvalaTaskList*>& lists,
                              const CAppSettings& settings);
