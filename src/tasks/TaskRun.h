#pragma once

#include "CrawlBook.h"
#include "RunMerge.h"
#include "RunQueue.h"
#include "conversion/ConversionContext.h"
#include "conversion/ConversionJob.h"
#include "conversion/ConversionOutcome.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "record/TaskRecord.h"
#include "util/FileOps.h"
#include "util/StopFlag.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class QTimer;
class CCorvalaConverter;
class IFileExistsPrompt;

// What a run needs of the list it runs. The run lives on the list's thread (the main
// thread, which also drives the browser) and calls it there, but for the calls marked "any
// thread", which the run's work elsewhere (a site page's links) makes.
class ITaskRunHost {
public:
    virtual ~ITaskRunHost() = default;
    // ---- any thread ----
    virtual TaskListMode Mode() const = 0;
    // Batches of found links on their way into the list: a run with no task left is over
    // only when there are none.
    virtual int PendingInsertions() const = 0;
    // Links found on `after`'s page, for the list to insert as its crawl's next level.
    virtual void AddFoundURLs(CCorvalaTask* after, const QStringList& links, int maxTasks) = 0;
    // Whether the list has (or its crawl has converted) an address's page already.
    virtual bool HasDocument(const QString& url) const = 0;
    // ---- the list's thread ----
    // The list's tasks in order.
    virtual std::vector<CTaskPtr> Tasks() const = 0;
    // A task's state, result, file or thumbnail changed (the run wrote its page's report).
    virtual void OnTaskChanged(const CCorvalaTask* task) = 0;
    virtual void OnTaskConverted(const CTaskPtr& task) = 0;
    // What the run posts the calls to that may end it (OnRunFinished among them), so that
    // none is made from inside the run.
    virtual QObject* MainThreadObject() = 0;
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

// Everything a run is asked to do, given as one value when it starts.
struct CRunConfig {
    CCorvalaCommonOptions Options;
    CSchedulerPacing Pacing;
    // What every task of the run is converted with (its options are the run's).
    CConversionJob Job;
    IFileExistsPrompt* Prompt = nullptr;
    // Crawled tasks are added only while the list has fewer (0: no bound).
    int MaxTasks = 0;
    // What the merged PDF does to a file of its name: the next free name, replace, or
    // refuse the run (Skip). Never replaced unless Replace.
    EExistingFile SingleFilePolicy = EExistingFile::Replace;
    CPrintToPDFBrowserManager* Pool = nullptr;
    // A crawl into one PDF: its pages' PDFs go into the book's hidden folder, and its book
    // is made of the pages kept from its earlier runs (whose book, when KeptBook.Path is
    // set, is this run's to replace) and of this run's.
    QString PagesFolder;
    CCrawlBook KeptBook;
    // A list's book keeps its pages in its hidden folder (CCrawlBook::PagesFolder) rather
    // than beside the user's files, until the book holds them (corvala-batch's books): a run
    // that is killed leaves nothing loose, and its pages (completed rows naming their PDFs
    // there, as the next run is given them) go into the next run's book in their places.
    // Once a book is written, the pages there that it holds go, and so does what runs that
    // were killed left there when it took in kept pages (ContinuesListBook). The list's
    // runner sets ListPagesFolder from it.
    bool KeepListPages = false;
    QString ListPagesFolder;
    // The book a stopped run of it made of some of its pages (recorded in ListPagesFolder),
    // still as it was written: the book is made again in its place.
    CPartialBook PartialBook;
    // The run takes in pages kept in ListPagesFolder: it goes on with the book kept there, and
    // once its book is written, what earlier runs left in that folder goes. Another run leaves
    // them there. Only a run that owns the record of a stopped run's book there (one that
    // goes on with it, or one where there is none) writes or removes it.
    bool ContinuesListBook = false;
    bool OwnsPartialBookRecord = true;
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

// One run of a list, on the list's thread: its queue of the tasks still to convert (its
// failed tasks wait again when it starts); the conversions it starts on frames leased from
// the pool whenever something may let one start (a frame given back by a page of any list, a
// conversion that ended, rows that came or went, a stop), until nothing is left or it is
// stopped; the pool its conversions hand their blocking work to; the run's output paths,
// temporary paths and merged PDF, made elsewhere once its last page has ended. Tasks are held
// while a conversion works on them, so the list may drop any row at any time; what a
// conversion makes of its task is written into the task here, in one step.
class CTaskRun : public QObject, public IConversionContext {
    Q_OBJECT
public:
    CTaskRun(ITaskRunHost& host, const CRunConfig& config, const QString& singleFilePath, int id);
    // Stops what is left: a run is let go only after it has ended, but for its owner's fault.
    ~CTaskRun() override;
    CTaskRun(const CTaskRun&) = delete;
    CTaskRun& operator=(const CTaskRun&) = delete;

    int Id() const { return m_id; }
    // The list tells the run of its rows from then on (OnRowsInserted).
    bool Start();
    // Asks every conversion of the run to stop; returns at once. OnRunFinished follows.
    void RequestStop();
    // Waits for the run's work elsewhere (its merge) once it has said it finished.
    void Join() { m_pool.waitForDone(); }
    // Refuses (false) while a conversion works on the task; otherwise none of this run
    // will start on it from now on.
    bool ReleaseTask(CCorvalaTask* task);
    bool IsConverting(const CCorvalaTask* task) const;
    // The merged PDF (its name may change at the merge when the name got taken meanwhile).
    QString SingleFilePath() const;
    // What the merge did, once the run has ended.
    CMergeOutcome MergeOutcome() const { return m_merge; }
    // Whether the run is a crawl into one PDF that keeps its pages until it is over.
    bool KeepsBook() const { return !m_config.PagesFolder.isEmpty(); }
    // Rows `first`..`last` came into the list (found links among them), which has `rows`
    // rows now and whose rows `rowAt` reads: those to convert join the queue in their place.
    void OnRowsInserted(int first, int last, int rows, const std::function<CTaskPtr(int)>& rowAt);
    // Rows went, or links found are in: the run looks again.
    void OnListChanged() { LookSoon(); }
    // For the tasks started from now on.
    void SetExistingFilePolicy(EExistingFile policy);
    void SetPdfSettings(const PDFSettings& settings);

    // ---- IConversionContext ----
    IFileExistsPrompt* FileExistsPrompt() const override { return m_config.Prompt; }
    QThreadPool* WorkPool() override { return &m_pool; }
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
        std::unique_ptr<CCorvalaConverter> Conversion; // which holds the task's frame
        bool BrowserDone = false;                      // its frame is given back: its slot is free
        bool Alone = false;                            // its page is alone in Chromium
        bool Ended = false;
    };
    // The run's tasks that take a slot (loading or printing) and those still finishing,
    // and whether a page alone in Chromium is among the first.
    struct CSlotCount {
        int Converting = 0;
        int Finishing = 0;
        bool Alone = false;
    };

    // Whether a conversion that has not ended works on the task.
    bool HasLiveConverter(const CCorvalaTask* task) const;
    // A look at what can start, after the events already queued (any thread).
    void LookSoon();
    void Look();
    bool HasFreeSlot(const CSlotCount& used) const;
    // How long until the run must look again though nothing told it to: -1 never.
    int StartNextTasks(CSlotCount used);
    // Takes the lease only when it starts the task; false when the task left the list.
    bool StartConverter(const CTaskPtr& task, CFrameLease& lease, bool alone);
    void OnConverterFinished(CConverter* converter, const COutcome& outcome);
    // Writes a page's report into its task, in one step, and tells the list.
    void WriteReport(CCorvalaTask* task, const CPageReport& report);
    // Runs `call` on the host's object, after what was posted before it: never inside the
    // run's own calls.
    void PostToHost(std::function<void()> call);
    // Lets go of the conversions that have ended.
    void ReapConverters();
    // No page is left: the merge and the clean-up, elsewhere.
    void End();
    void Ended(const CRunMerge::CResult& result);
    // Elsewhere; `merged`: the run's book, never one of them; what is in `keptFolder` (when
    // one is given) stays too.
    void DeleteTemporaryPaths(const QString& merged, const QString& keptFolder = QString());
    // Elsewhere, once the book is made: what runs that were killed left in a list's pages
    // folder. The number of their files left for runs that may still be going.
    int DeleteLeftoversOfEndedRuns();

    ITaskRunHost& m_host;
    const CRunConfig m_config;
    // In the output folder while the run lasts: which files were there before it began.
    CRunMarker m_marker;
    const int m_id;
    CStopFlag m_stop;
    // The conversions' blocking work and the merge.
    QThreadPool m_pool;
    std::atomic<bool> m_lookPosted{false};
    QTimer* m_lookTimer;
    bool m_ending = false;
    std::list<std::unique_ptr<CConverter>> m_converters;
    CRunQueue m_queue;
    CMergeOutcome m_merge;

    mutable std::mutex m_lock; // what the conversions' work elsewhere reaches: everything below
    QSet<QString> m_claimed;   // the run's output paths
    QStringList m_temporaryPaths;
    QString m_singleFilePath;
    EExistingFile m_existingFilePolicy;
    PDFSettings m_pdf;
};
