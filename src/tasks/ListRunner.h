#pragma once

#include "CrawlFrontier.h"
#include "TaskFileIO.h"
#include "TaskRun.h"

#include <QObject>

#include <atomic>
#include <memory>

class CAppSettings;
class CCorvalaTaskList;

// What a list does besides showing its rows: it is read from and saved to its file, run
// (one CTaskRun at a time: the start's checks, the merged PDF's name, an asynchronous stop),
// and grown by its crawls (CCrawlFrontier). Lives on the main thread with its list, which it
// must outlive; a run's work elsewhere reaches it through the calls marked for it. The desktop's
// view and corvala-batch both follow a run through its signals.
class CTaskListRunner : public QObject, public ITaskRunHost {
    Q_OBJECT
public:
    explicit CTaskListRunner(CCorvalaTaskList& list, QObject* parent = nullptr);
    ~CTaskListRunner() override;

    CCorvalaTaskList& List() const { return m_list; }
    TaskListMode Mode() const override;

    // ---- the list's file ----
    int LoadTaskList();
    int SaveTaskList() const;
    QString TaskListPath() const;

    // ---- the run ----
    // 0 started, 1 already running, -1 refused (StartError() says why: no output folder,
    // it cannot be made, no name for the merged PDF, or that PDF exists and may not be
    // replaced).
    int StartTasks(const CRunConfig& config);
    QString StartError() const { return m_startError; }
    // Asks the run to stop and returns at once; runEnded follows once its conversions, merge
    // and clean-up are over (the conversions need this thread's events meanwhile, to hear
    // that an abandoned print is over). 0 asked, 1 idle.
    int RequestStop();
    // Running until runEnded, stopping or not.
    bool IsRunning() const { return m_run != nullptr; }
    bool IsStopping() const { return m_run != nullptr && m_stopRequested; }
    // Whether a converter of the run works on the task now.
    bool IsTaskConverting(const CCorvalaTask* task) const;
    // For the running list's tasks started from now on.
    void SetExistingFilePolicy(EExistingFile policy);
    void SetPdfSettings(const PDFSettings& settings);

    // ---- the merged PDF ----
    // Its name, proposed from the first task when empty (or when forced). 1 kept, 0 proposed
    // or nothing to propose, -1 cannot propose.
    int ProposeSingleFileName(bool force);
    QString SingleFileName() const { return m_singleFileName; }
    void SetSingleFileName(const QString& name) { m_singleFileName = name; }
    // Its path for these options: the output folder (or, for HTML files saved beside their
    // sources, the first file's folder) and the name. Empty when there is no name.
    QString ComputeSingleFilePath(const CCorvalaCommonOptions& options);
    // The merged PDF of the running or the last run, or empty.
    QString SingleFilePath() const;
    // What the last run's merge did (nothing while a run is under way).
    CMergeOutcome LastMerge() const { return m_lastMerge; }

    // Whether this path is the book of the list's crawl into one PDF, kept from its last
    // run as it was written: a run makes it again, under that name, without asking.
    bool IsKeptBook(const QString& path) const;
    // That book ("" when there is none): the crawl's choice of one PDF, kept in the list's
    // file.
    QString KeptBookPath() const { return m_book.Path; }

    // ---- the crawl ----
    // Whether a row has this document, or the crawl under way converted it. Any thread.
    bool HasDocument(const QString& url) const override { return m_frontier.HasDocument(url); }
    // The start pages of the list's crawls (its tasks of depth 0).
    QStringList CrawlStarts() const;
    // Pages a crawl of the running or the last run found but had no room for (its list at
    // the run's page limit), and what to say of it ("" when none).
    int LinksNotFollowed() const { return m_linksNotFollowed; }
    QString PageLimitText() const;

    // ---- for the run ----
    std::vector<CTaskPtr> Tasks() const override;
    // Any thread.
    int PendingInsertions() const override { return m_frontier.PendingInsertions(); }
    int TaskCount() const;
    // A task's row needs repainting, and corvala-batch's progress line a look.
    void OnTaskChanged(const CCorvalaTask* task) override;
    // Found links (any thread) go to the list on the main thread; until they are in, they
    // count as pending. The run is told once they are. They are a crawl's next level after
    // `after` (which the caller holds).
    void AddFoundURLs(CCorvalaTask* after, const QStringList& links, int maxTasks) override;
    // On the main thread, posted by the run.
    QObject* MainThreadObject() override { return this; }
    void OnTaskConverted(const CTaskPtr& task) override;
    void OnRunFinished(int runId) override;
    void OnSingleFileMerged(const QString& path) override { emit singleFileMerged(path); }
    void OnSingleFileFailed(const QString& reason, const QStringList& kept) override {
        emit singleFileFailed(reason, kept);
    }
    void OnRunPolicyChosen(EExistingFile policy) override { emit existingFilePolicyChosen(policy); }

signals:
    // Some tasks of the list changed (coalesced: one signal for many changes).
    void tasksChanged();
    // A task's conversion has ended.
    void taskFinished(CCorvalaTask* task);
    // The run has ended: its converters, merge and clean-up are over.
    void runEnded();
    void singleFileMerged(const QString& path);
    // A single-PDF run wrote no merged file: `reason` says why; the pages' PDFs stay where
    // they were written (`kept`).
    void singleFileFailed(const QString& reason, const QStringList& kept);
    // The user answered a file-exists question of this list's run "always".
    void existingFilePolicyChosen(EExistingFile policy);

private:
    void InsertFound(const CCorvalaTask* after, const QStringList& links, int maxTasks, int depth);
    void EndRun();
    // A crawl into one PDF that is over lets its kept pages go.
    void ForgetBookIfOver();

    CCorvalaTaskList& m_list;
    CCrawlFrontier m_frontier;
    QList<QByteArray> m_unknownElements; // of the list's file, written back as they were
    std::unique_ptr<CTaskRun> m_run;
    bool m_stopRequested = false;
    int m_runCount = 0;
    QString m_singleFileName;
    QString m_lastSingleFilePath;
    CMergeOutcome m_lastMerge;
    CCrawlBook m_book; // of a crawl into one PDF that is not over
    QString m_startError;
    int m_pageLimit = 0;
    int m_linksNotFollowed = 0;
    std::atomic<bool> m_changePosted{false};
};

// What the program does when a run has ended: nothing while any list still runs, else
// power off (the not-stored auto-shutdown flag) or quit ("AutoCloseApp").
enum class EndOfRunAction { None, Shutdown, Quit };
EndOfRunAction DecideEndOfRun(const std::vector<const CTaskListRunner*>& runners,
                              const CAppSettings& settings);
