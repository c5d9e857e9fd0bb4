#pragma once

#include "ConversionJob.h"
#include "ConversionOutcome.h"
#include "OutputNaming.h"
#include "PrintBrowser.h"
#include "PrintToPDFBrowserManager.h"
#include "util/FileOps.h"
#include "util/Result.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CCorvalaTask;
class IConversionContext;
class CStopFlag;
class QTimer;

// A printed page's file as its check found it.
struct CPrintedFile {
    int64_t Size = 0;
    std::optional<int> Pages; // when counted
};

// How a page's check ended when the page is not done: its end, whether what the page made
// was removed (and the task no longer names its path), and the task's error (0: none).
struct CPageEnd {
    COutcome Outcome;
    bool Removed = false;
    int Error = 0;
};

// One page's life, from its load to its outcome: loads the page in the lent browser, lets it
// settle, names the output (settling an existing file, asking when told to), prints, checks
// the file, makes the thumbnail and, for a site task, hands the page's links on. It lives on
// the thread that owns the browser and advances on what happens: the browser's answers, its
// own time limits, the work it hands to the context's pool (what blocks: the file system,
// the PDF tools, the thumbnail's image) coming back, the user's answer, a stop. Nothing waits
// for a page. Everything it needs to know comes with its job; what it makes of the task is
// its own report, never written into the task here: each change is handed to the context,
// whose owner of the task writes it.
class CCorvalaConverter : public QObject {
    Q_OBJECT
public:
    // `start`: the task as its owner last knew it (its latest report may not be written into
    // it yet); by default the task as it is.
    CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job, IConversionContext& context,
                      IPrintBrowser* browser, const CStopFlag* stop, QObject* parent = nullptr);
    CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job, IConversionContext& context,
                      IPrintBrowser* browser, const CStopFlag* stop, const CPageReport& start,
                      QObject* parent = nullptr);
    // Converts in the browser of a frame lent to it, which it gives back once the page is
    // done with the browser (see OnBrowserDone), or when it goes.
    CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job, IConversionContext& context,
                      CFrameLease lease, const CStopFlag* stop, const CPageReport& start,
                      QObject* parent = nullptr);
    // Waits for its work under way elsewhere, if any (which a stop cuts short); a request
    // still open in the browser is answered to nobody.
    ~CCorvalaConverter() override;

    // Begins, on this object's thread; OnFinished follows once, from this thread's events.
    void Start();
    // Tells it that its stop flag was set, so that what it waits for ends (any thread).
    void Wake();

    // Called once the browser is no longer needed (after the print, its frame given back),
    // so that the next page can load while this one's thumbnail and links are made.
    std::function<void()> OnBrowserDone;
    // Done, Stopped (canceled), or Failed / Skipped with the reason; Lost when Chromium went
    // away under the page and the task waits again to be converted in the next one (unless
    // the job says the page was alone in it: then it failed).
    std::function<void(const COutcome&)> OnFinished;

private:
    // The steps of a page, in their order (see Start, in the source).
    void Load();
    void Loaded();
    void Settle();
    void AfterSettling();
    void ReadLinks();
    void Name();
    void KeepPath();
    void AfterKeepingPath(CResult<std::shared_ptr<CFilePlaceholder>> kept);
    void NameAnew();
    void WaitForTitle();
    void ChooseName();
    void AfterNaming(CResult<CNamed, CNamingEnd> named);
    void Ask();
    void Print();
    void CancelPrint();
    void Printed();
    // The page is done with the browser: the rest has no need of it.
    void EndPage(const COutcome& outcome);
    void Check(const COutcome& outcome);
    void AfterCheck(CResult<CPrintedFile, CPageEnd> checked);
    void FinishPage();
    void AfterFinishing(std::optional<CThumbnail> thumbnail);
    void Finish(COutcome outcome);

    // What a step that waits here looks at, on each answer of the tab, its time limit and a
    // stop; it goes on to the next step once it has what it waits for.
    void LookAtLoad();
    void LookAtSettle();
    void LookAtLinks();
    void LookAtTitle();
    void LookAtAnswer();
    void LookAtPrint();
    void LookAtCancel();
    // Starts a step: `look` (none for a step that runs elsewhere) is what Advance looks at
    // from now on, and whatever the step before waited for reaches nobody.
    void Await(void (CCorvalaConverter::*look)());
    // Looks at what the step under way waits for, and goes on when it can.
    void Advance();
    void StartLimit(int ms);
    void Listen(const CTabRequestPtr& request);
    void StopListening();
    COutcome NotLoadedInTime() const;
    // Runs `work` on the context's pool, then `then` here with what it gave back. `work` is
    // a function of values: it reads and writes nothing of this object's. Its answer is
    // for the step that started it: should another have started meanwhile, it reaches
    // nobody.
    template <typename T>
    void Elsewhere(std::function<T()> work, void (CCorvalaConverter::*then)(T));

    // Whether the page's PDF goes with the run's temporary files once its book is written.
    bool PagesAreTemporary() const;

    // Failed, or Lost when Chromium went away under the page.
    static COutcome FailureOf(const CTabRequest& request);
    // Hands the report as it is now to the context.
    void Publish();
    void SetStep(unsigned steps, CPageReport::EStepMode mode);
    void SetErrorIfNone(int error);
    bool Stopped() const;

    CCorvalaTask& m_task;
    const CConversionJob m_job;
    IConversionContext& m_context;
    CFrameLease m_lease; // when it was lent a frame
    IPrintBrowser* m_browser;
    const CStopFlag* m_stop;
    void (CCorvalaConverter::*m_await)() = nullptr; // the step under way, when it waits here
    unsigned m_serial = 0;                          // of the step under way
    QTimer* m_limit;
    bool m_timedOut = false;
    CTabRequestPtr m_load;
    CTabRequestPtr m_read;
    CTabRequestPtr m_print;
    int m_question = 0; // the question open, if any
    QElapsedTimer m_clock;
    qint64 m_loadedAt = 0, m_settledAt = 0, m_namedAt = 0;
    // Work under way elsewhere, waited for by the destructor; shared with the work, which
    // may still count itself out when this object is gone.
    struct CWorkCount {
        std::mutex Lock;
        std::condition_variable Ended;
        int Running = 0;
        void Begin();
        void End();
        void WaitUntilNone();
    };
    std::shared_ptr<CWorkCount> m_work;

    // Written only on this object's thread, from the values the work elsewhere gives back.
    CNamingState m_naming; // what naming settled so far, kept across its questions
    bool m_wroteFile = false;
    QStringList m_documentLinks; // empty: read from the printed PDF
    // Holds the output path between its naming and its print; handed to the work that
    // removes what a failed print left.
    std::shared_ptr<CFilePlaceholder> m_placeholder;
    CPageReport m_report; // the task as this conversion has made it so far
};
