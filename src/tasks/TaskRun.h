#pragma once

#include "CrawlBook.h"
#include "RunQueue.h"
#include "conversion/ConversionContext.h"
#include "conversion/ConversionJob.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "record/TaskRecord.h"
#include "util/ChangeSignal.h"
#include "util/FileOps.h"
#include "util/StopFlag.h"
#include "util/WorkerThread.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class QObject;
struct CBookPart;
class CCorvalaConverter;
class IFileExistsPrompt;

// What a run needs of the list it runs. The run's threads read the list and report to it
// (any thread); what the run posts to MainThreadObject() arrives on the main thread.
class ITaskRunHost {
public:
    virtual ~ITaskRunHost() = default;
    // ---- any thread ----
    virtual TaskListMode Mode() const = 0;
    // The list's tasks in order.
    virtual std::vector<CTaskPtr> Tasks() const = 0;
    // Batches of found links on their way into the list: a run with no task left is over
    // only when there are none.
    virtual int PendingInsertions() const = 0;
    virtual void OnTaskChanged(const CCorvalaTask* task) = 0;
    // Links found on `after`'s page, for the list to insert as its crawl's next level.
    virtual void AddFoundURLs(CCorvalaTask* after, const QStringList& links, int maxTasks) = 0;
    // Whether the list has (or its crawl has converted) an address's page already.
    virtual bool HasDocument(const QString& url) const = 0;
    // ---- the main thread ----
    virtual QObject* MainThreadObject() = 0;
    virtual void OnTaskConverted(const CTaskPtr& task) = 0;
    // The run has ended: its converters, merge and clean-up are over.
    virtual void OnRunFinished(int runId) = 0;
    virtual void OnSingleFileMerged(const QString& path) = 0;
    virtual void OnSingleFileFailed(const QString& reason, const QStringList& kept) = 0;
    // The user answered a file-exists question "always".
    virtual void OnRunPolicyChosen(EExistingFile policy) = 0;
};

// How a run starts tasks: the next waiting task starts as soon as a slot and a frame are
// free. A task takes one of MaxConverting slots while it loads and prints; once its frame is
// given back, what is left (its thumbnail, its links) no longer keeps the next page from
// starting, but at most MaxConverting such tasks finish beside the converting ones.
struct CSchedulerPacing {
    int MaxConverting = 2;
};

// What the end of a single-PDF run did with the pages.
struct CMergeOutcome {
    enum class Kind { None, Merged, Failed };
    Kind What = Kind::None; // None: there was nothing to merge (or no merge was asked for)
    QString Path;           // the merged file
    QString Reason;         // why nothing was merged
    QStringList Kept;       // the pages' own PDFs, kept when nothing was merged
    // A crawl into one PDF: what it keeps for its next run (empty once it is over).
    CCrawlBook Book;
};

// Everything a run is asked to do, given as one value when it starts.
struct CRunConfig {
    CCorvalaCommonOptions Options;
    CSchedulerPacing Pacing;
    // What every task of the run is converted with (its options are the run's).
    CConversionJob Job;
    IFileExistsPrompt* Prompt = nullptr;
    // Crawled tasks are added only while the list has fewer (0: no bound).
    int MaxTasks = 0;
    // What the merged PDF does to a file of its name: 11 the next free name, 12 replace,
    // 13 refuse the run. Never replaced unless 12.
    EExistingFile SingleFilePolicy = EExistingFile::Replace;
    CPrintToPDFBrowserManager* Pool = nullptr;
    // A crawl into one PDF: its pages' PDFs go into the book's hidden folder, and its book
    // is made of the pages kept from its earlier runs (whose book, when KeptBook.Path is
    // set, is this run's to replace) and of this run's.
    QString PagesFolder;
    CCrawlBook KeptBook;
    // A list's book whose name the program proposed (not one the user gave) is titled after
    // its first page, not after its file.
    bool BookTitledByFirstPage = false;
};

// A run's configuration from what every front end gives it: where the PDFs go (and whether
// they are merged), how they are printed, what happens to a file of a PDF's name (for the
// merged file too: asking becomes the next free name, the question being the front end's
// to ask before the start), and the frames. The front end then sets what only it decides:
// pacing, limits, thumbnails, the crawl's rules.
CRunConfig MakeRunConfig(const CCorvalaCommonOptions& options, const PDFSettings& pdf,
                         EExistingFile existingFilePolicy, CPrintToPDFBrowserManager* pool);

// One run of a list: its queue of the tasks still to convert (its failed tasks wait again
// when it starts); its scheduler thread, which starts the queue's first waiting tasks on
// frames leased from the pool whenever something may let one start, until nothing is left
// or it is stopped; the converter threads it starts (and joins); the run's output paths,
// temporary paths and merged PDF. Tasks are held while a thread works on them, so the list
// may drop any row at any time.
class CTaskRun : public IConversionContext {
public:
    CTaskRun(ITaskRunHost& host, const CRunConfig& config, const QString& singleFilePath, int id);
    ~CTaskRun() override;
    CTaskRun(const CTaskRun&) = delete;
    CTaskRun& operator=(const CTaskRun&) = delete;

    int Id() const { return m_id; }
    // On the list's thread, which tells the run of its rows from then on (OnRowsInserted).
    bool Start();
    // Asks every thread of the run to stop; returns at once.
    void RequestStop();
    // True once the scheduler has ended: converters joined, merge and clean-up done.
    bool HasEnded() const { return m_scheduler.HasEnded(); }
    void Join() { m_scheduler.Join(); }
    // Refuses (false) while a converter works on the task; otherwise no converter of this
    // run will start on it from now on.
    bool ReleaseTask(CCorvalaTask* task);
    bool IsConverting(const CCorvalaTask* task) const;
    // The merged PDF (its name may change at the merge when the name got taken meanwhile).
    QString SingleFilePath() const;
    // What the merge did, once the run has ended.
    CMergeOutcome MergeOutcome() const;
    // Whether the run is a crawl into one PDF that keeps its pages until it is over.
    bool KeepsBook() const { return !m_config.PagesFolder.isEmpty(); }
    // Rows `first`..`last` came into the list (found links among them), which has `rows`
    // rows now and whose rows `rowAt` reads: those to convert join the queue in their place.
    // On the list's thread.
    void OnRowsInserted(int first, int last, int rows, const std::function<CTaskPtr(int)>& rowAt);
    // Rows went, or links found are in: the scheduler looks again.
    void OnListChanged() { m_changed.Notify(); }
    // For the tasks started from now on.
    void SetExistingFilePolicy(EExistingFile policy);
    void SetPdfSettings(const PDFSettings& settings);

    // ---- IConversionContext (converter threads) ----
    IFileExistsPrompt* FileExistsPrompt() const override { return m_config.Prompt; }
    CChangeSignal* StopChanges() override { return &m_changed; }
    void OnTaskReport(CCorvalaTask* task, const CPageReport& report) override;
    void AddTemporaryPath(const QString& path) override;
    int AddFoundURLs(CCorvalaTask* task, const QStringList& links) override;
    bool IsKnownDocument(const QString& url) const override;
    bool ClaimOutput(const QString& path) override;
    bool IsOutputClaimed(const QString& path) const override;
    void ReleaseOutput(const QString& path) override;
    void OnExistingFilePolicyChosen(EExistingFile policy) override;

private:
    struct CConverter {
        CTaskPtr Task;
        CFrameLease Lease;
        CWorkerThread Thread;
        // Set by the converter before it gives its frame back: its slot is free.
        std::atomic<bool> BrowserDone{false};
        bool Alone = false; // its page is alone in Chromium
        // Its conversion while it runs, for a stop to wake (under m_lock).
        CCorvalaConverter* Running = nullptr;
    };
    // The run's tasks that take a slot (loading or printing) and those still finishing,
    // and whether a page alone in Chromium is among the first.
    struct CSlotCount {
        int Converting = 0;
        int Finishing = 0;
        bool Alone = false;
    };

    // The latest report of a task of this run, on its way to the list's thread: written by
    // the run's threads, taken there by the call that writes it into the task.
    struct CReported {
        CTaskPtr Task;
        std::mutex Lock;
        CPageReport Report;
        bool Posted = false; // a call that will write the latest report is on its way
    };

    // Whether a converter that has not ended works on the task (m_lock held).
    bool HasLiveConverter(const CCorvalaTask* task) const;
    // The task's latest report, made from the task itself the first time (m_lock held).
    std::shared_ptr<CReported> ReportedLocked(const CTaskPtr& task);
    // Hands the report to the list's thread to write into the task; reports that follow one
    // another before it is written go as one.
    void PostReport(const CTaskPtr& task, const CPageReport& report);
    // The task as this run last reported it, or as it is when the run made no report of it.
    CPageReport ReportOf(const CCorvalaTask& task) const;
    void Schedule();
    bool HasFreeSlot(const CSlotCount& used) const;
    // How long until the scheduler must look again though nothing told it to: -1 never.
    int StartNextTasks(CSlotCount used);
    enum class EStart { Started, NotNow, NoThread };
    // Takes the lease only when it starts the task.
    EStart StartConverter(const CTaskPtr& task, CFrameLease& lease, bool alone);
    void Convert(CConverter* converter, const CConversionJob& job);
    // Joins the converters that have ended (all of them when `all`, waiting for each).
    void JoinConverters(bool all);
    bool MergeCompleted(const std::vector<CTaskPtr>& tasks);
    // Writes the merged file; its path, or "" with the reason. `ownBook`: the file at
    // `output` is the crawl's own book, made again.
    QString Merge(const std::vector<CBookPart>& parts, const QString& output, bool ownBook,
                  QString& reason);
    void DeleteTemporaryPaths();

    // Runs `call` on the main thread, after what was posted before it.
    void PostToHost(std::function<void()> call);

    ITaskRunHost& m_host;
    const CRunConfig m_config;
    // In the output folder while the run lasts: which files were there before it began.
    CRunMarker m_marker;
    const int m_id;
    CStopFlag m_stop;
    // Raised when a frame is given back (by a page of any list), a converter ends, rows are
    // added or removed, found links are inserted or a stop is asked for: what the scheduler
    // waits for between its passes.
    CChangeSignal m_changed;
    CWorkerThread m_scheduler;

    mutable std::mutex m_lock; // everything below
    std::list<std::unique_ptr<CConverter>> m_converters;
    CRunQueue m_queue;
    // The latest report of each task this run has reported on (or started a converter on).
    QHash<const CCorvalaTask*, std::shared_ptr<CReported>> m_reports;
    QSet<QString> m_claimed; // the run's output paths
    QStringList m_temporaryPaths;
    QString m_singleFilePath;
    CMergeOutcome m_merge;
    EExistingFile m_existingFilePolicy;
    PDFSettings m_pdf;
};
