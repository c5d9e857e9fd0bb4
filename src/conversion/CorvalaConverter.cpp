#include "CorvalaConverter.h"

#include "ConversionContext.h"
#include "ExternalTools.h"
#include "OutputNaming.h"
#include "SiteCrawler.h"
#include "Thumbnail.h"
#include "record/TaskRecord.h"
#include "util/PathUtil.h"
#include "util/StopFlag.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <climits>

Q_LOGGING_CATEGORY(lcConvert, "corvala.convert", QtWarningMsg)
// Where a page's time went, for profiling: QT_LOGGING_RULES="corvala.phases.debug=true".
Q_LOGGING_CATEGORY(lcPhases, "corvala.phases", QtWarningMsg)

namespace {
// A title that Chromium does not tell within this time is taken as it stands.
constexpr int kTitleReadLimitMs = 10000;
// Links not read within this time are read from the printed PDF instead.
constexpr int kLinksReadLimitMs = 10000;
// A cancelled print is answered at once; this only guards against a tab gone astray.
constexpr int kCancelAnswerLimitMs = 30000;

// What a page's check reads, as values.
struct CPageCheck {
    QString Path; // the page's output, if named
    bool WroteFile = false;
    std::shared_ptr<CFilePlaceholder> Placeholder;
    bool CountPages = false;
    const CStopFlag* Stop = nullptr;
    const std::atomic<int>* Canceled = nullptr;
};

// Removes what the page made of its output, and lets the path go.
void DeleteOutput(const CPageCheck& check, IOutputClaims& claims) {
    // Prints reach the output path only whole, by a rename: a failed or stopped print left
    // nothing there but this conversion's own empty placeholder, and a file found there
    // otherwise is the user's (one they chose to overwrite). Only what this conversion
    // made is removed, and the task no longer names the path: a later task may take it.
    if (check.WroteFile)
        DeleteOutputFile(check.Path, check.Canceled);
    else if (check.Placeholder && check.Placeholder->IsHeldAt(check.Path))
        check.Placeholder->Remove();
    claims.ReleaseOutput(check.Path);
}

// The printed file's size and pages, or what the page's end leaves of it. Blocks on the
// file system and pdfinfo.
CResult<CPrintedFile, CPageEnd> CheckPage(COutcome outcome, const CPageCheck& check,
                                          IOutputClaims& claims) {
    const int64_t size = outcome.IsDone() ? GetFileSize64(check.Path) : 0;
    if (outcome.IsDone() && size <= 0)
        outcome = COutcome::Failed(QStringLiteral("the PDF is empty"));
    CPageEnd end{outcome};
    switch (outcome.What) {
    case COutcome::Kind::Done: {
        CPrintedFile file{size, std::nullopt};
        if (check.CountPages)
            file.Pages = std::max(0, GetPdfPageCount(check.Path, check.Stop));
        return CResult<CPrintedFile, CPageEnd>::Value(file);
    }
    case COutcome::Kind::Skipped:
        break; // nothing was written, and the user's file stays
    case COutcome::Kind::Stopped:
    case COutcome::Kind::Lost:
    case COutcome::Kind::Failed:
        if (!check.Path.isEmpty()) {
            DeleteOutput(check, claims);
            end.Removed = true;
        }
        if (outcome.What == COutcome::Kind::Failed &&
            !((check.Stop && check.Stop->IsSet()) || (check.Canceled && check.Canceled->load())))
            end.Error = kErrorNoPdf;
        break;
    }
    return CResult<CPrintedFile, CPageEnd>::Reason(end);
}

// The picture of the PDF's first page for the list, when one is wanted. Blocks on pdftoppm.
std::optional<CThumbnail> PageThumbnail(const QString& path, int height, const CStopFlag* stop) {
    if (height <= 0)
        return std::nullopt;
    CThumbnail thumbnail;
    if (!MakePdfThumbnail(path, height, thumbnail, stop))
        return std::nullopt;
    return thumbnail;
}
} // namespace

int PrintLimitFor(int pageLoadTimeoutMs) {
    const qint64 limit = std::max<qint64>(30000, 3LL * pageLoadTimeoutMs);
    return static_cast<int>(std::min<qint64>(limit, INT32_MAX));
}

CCorvalaConverter::CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job,
                                     IConversionContext& context, IPrintBrowser* browser,
                                     const CStopFlag* stop, QObject* parent)
    : CCorvalaConverter(task, job, context, browser, stop, task.Report(), parent) {}

CCorvalaConverter::CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job,
                                     IConversionContext& context, IPrintBrowser* browser,
                                     const CStopFlag* stop, const CPageReport& start,
                                     QObject* parent)
    : QObject(parent), m_task(task), m_job(job), m_context(context), m_browser(browser),
      m_stop(stop), m_limit(new QTimer(this)), m_work(std::make_shared<CWorkCount>()),
      m_report(start) {
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        Advance();
    });
}

CCorvalaConverter::CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job,
                                     IConversionContext& context, CFrameLease lease,
                                     const CStopFlag* stop, const CPageReport& start,
                                     QObject* parent)
    : CCorvalaConverter(task, job, context, lease.Browser(), stop, start, parent) {
    m_lease = std::move(lease);
}

CCorvalaConverter::~CCorvalaConverter() {
    m_work->WaitUntilNone();
    StopListening();
    if (m_question)
        if (IFileExistsPrompt* prompt = m_context.FileExistsPrompt())
            prompt->Withdraw(m_question);
}

bool CCorvalaConverter::Stopped() const {
    return (m_stop && m_stop->IsSet()) || m_task.State().CancelRequested;
}

void CCorvalaConverter::Wake() {
    QMetaObject::invokeMethod(this, &CCorvalaConverter::Advance, Qt::QueuedConnection);
}

void CCorvalaConverter::Publish() {
    m_context.OnTaskReport(&m_task, m_report);
}

void CCorvalaConverter::SetStep(unsigned steps, CPageReport::EStepMode mode) {
    m_report.SetStep(steps, mode);
    Publish();
}

void CCorvalaConverter::SetErrorIfNone(int error) {
    if (m_report.Error == 0)
        m_report.Error = error;
}

void CCorvalaConverter::StartLimit(int ms) {
    m_timedOut = false;
    m_limit->start(std::max(0, ms));
}

void CCorvalaConverter::Listen(const CTabRequestPtr& request) {
    // Each change of the request is a look at the step under way, here.
    request->Listen([this] {
        QMetaObject::invokeMethod(this, &CCorvalaConverter::Advance, Qt::QueuedConnection);
    });
}

void CCorvalaConverter::StopListening() {
    for (const CTabRequestPtr& request : {m_load, m_read, m_print}) {
        if (request)
            request->Listen({});
    }
}

COutcome CCorvalaConverter::NotLoadedInTime() const {
    return COutcome::Failed(QStringLiteral("the page did not load within %1 s")
                                .arg(m_job.Limits.PageLoadTimeoutMs / 1000));
}

void CCorvalaConverter::CWorkCount::Begin() {
    std::lock_guard lock(Lock);
    ++Running;
}

void CCorvalaConverter::CWorkCount::End() {
    std::lock_guard lock(Lock);
    --Running;
    Ended.notify_all();
}

void CCorvalaConverter::CWorkCount::WaitUntilNone() {
    std::unique_lock lock(Lock);
    Ended.wait(lock, [this] { return Running == 0; });
}

// ---- how a step waits ----

void CCorvalaConverter::Await(void (CCorvalaConverter::*look)()) {
    ++m_serial; // what the step before waited for reaches nobody now
    m_await = look;
}

void CCorvalaConverter::Advance() {
    if (m_await)
        (this->*m_await)();
}

template <typename T>
void CCorvalaConverter::Elsewhere(std::function<T()> work, void (CCorvalaConverter::*then)(T)) {
    Await(nullptr);  // nothing to look at here meanwhile: a stop waits for the answer
    m_limit->stop(); // no step that waits elsewhere has a limit here
    m_work->Begin();
    const unsigned serial = m_serial;
    m_context.WorkPool()->start([this, work = std::move(work), then, serial, count = m_work] {
        {
            auto answer = std::make_shared<T>(work());
            // Posted while this object surely lives (its destructor waits for the end
            // below); a post to an object that goes meanwhile is dropped with it.
            QMetaObject::invokeMethod(
                this,
                [this, then, serial, answer] {
                    if (serial == m_serial)
                        (this->*then)(std::move(*answer));
                },
                Qt::QueuedConnection);
        }
        count->End(); // the last touch of this object's: the count outlives it
    });
}

// ---- the page's life, on this object's thread ----
//
// Each step starts, is answered once, and starts the next:
//   Start → Load → Settle → (ReadLinks: a site page the crawl goes deeper from)
//   → (KeepPath: the path of an earlier run) → (WaitForTitle: a name from the title)
//   → ChooseName ⇄ Ask → Print (→ CancelPrint) → EndPage: the browser given back
//   → Check → (FinishPage: thumbnail, links) → Finish.
// A step that waits here looks at what it waits for (LookAt…) on each answer of the tab,
// its time limit or a stop; a step that blocks runs elsewhere as a function of values,
// and the page goes on with what it gave back (After…). A stop ends the step under way.

void CCorvalaConverter::Start() {
    // What an earlier try left goes.
    m_report.Error = 0;
    m_report.OptionFlags &= ~kOptionScheduled;
    m_report.FailureReason.clear();
    m_clock.start();
    m_report.State = kStateConverting;
    Publish();
    auto setBit = [&](uint32_t bit, bool on) {
        if (on)
            m_report.OptionFlags |= bit;
        else
            m_report.OptionFlags &= ~bit;
    };
    setBit(kOptionSourceFolder, m_job.Options.SaveToSourceFolder);
    setBit(kOptionSingleFile, m_job.Options.SaveAsSingle);
    SetStep(kStepConvert, CPageReport::EStepMode::UnderWay);
    Load();
}

void CCorvalaConverter::Load() {
    Await(&CCorvalaConverter::LookAtLoad);
    if (m_browser) {
        const QString url = m_task.Options().URL();
        // A local file is loaded by its file address; a path is not an address to Chromium.
        const bool local = m_task.Options().Flags & kOptionLocalFile;
        m_load = m_browser->LoadPage(local && !url.contains(QStringLiteral("://"))
                                         ? QUrl::fromLocalFile(url).toString()
                                         : url);
        Listen(m_load);
        StartLimit(m_job.Limits.PageLoadTimeoutMs);
    }
    // Also for an answer given at once: the page's life goes on from this thread's events.
    QMetaObject::invokeMethod(this, &CCorvalaConverter::Advance, Qt::QueuedConnection);
}

void CCorvalaConverter::LookAtLoad() {
    if (!m_load)
        return EndPage(COutcome::Failed(QStringLiteral("there is no browser")));
    if (Stopped())
        return EndPage(COutcome::Stopped());
    if (m_load->IsAnswered())
        return m_load->Succeeded() ? Loaded() : EndPage(FailureOf(*m_load));
    if (!m_timedOut)
        return;
    // Out of time: print what has arrived, or give up when nothing has.
    m_browser->StopLoading(m_load);
    if (!m_load->DocumentArrived())
        return EndPage(NotLoadedInTime());
    m_report.Error = kErrorLoadTimedOut;
    qCWarning(lcConvert).noquote()
        << m_task.Options().URL() << "was still loading at the time limit; printed as it was";
    Loaded();
}

void CCorvalaConverter::Loaded() {
    const QString url = m_task.Options().URL();
    const bool local = m_task.Options().Flags & kOptionLocalFile;
    // An address typed without its scheme: the row shows the one that loaded.
    if (const QString used = m_load->UsedAddress();
        !used.isEmpty() && !local && !url.contains(QStringLiteral("://")) && used != url)
        m_report.UsedAddress = used;
    m_loadedAt = m_clock.elapsed();
    Settle();
}

void CCorvalaConverter::Settle() {
    Await(&CCorvalaConverter::LookAtSettle);
    StartLimit(m_job.Limits.SettleMs);
}

void CCorvalaConverter::LookAtSettle() {
    // The settling pause: exactly as long as asked, ended early only by a stop.
    if (Stopped())
        return EndPage(COutcome::Stopped());
    if (m_timedOut)
        AfterSettling();
}

void CCorvalaConverter::AfterSettling() {
    m_settledAt = m_clock.elapsed();
    // A crawl follows the links of the page as loaded, also those its print hides (the
    // navigation of a documentation site); none are read where the crawl goes no deeper.
    const CCrawlRules& rules = m_job.Crawl;
    if (!(m_task.Options().Flags & kOptionSiteTask) ||
        (rules.MaxDepth >= 0 && m_task.Depth() >= rules.MaxDepth))
        return Name();
    ReadLinks();
}

void CCorvalaConverter::ReadLinks() {
    m_read = m_browser->ReadLinks();
    Listen(m_read);
    Await(&CCorvalaConverter::LookAtLinks);
    StartLimit(kLinksReadLimitMs);
    Advance();
}

void CCorvalaConverter::LookAtLinks() {
    if (Stopped())
        return EndPage(COutcome::Stopped());
    if (!m_read->IsAnswered() && !m_timedOut)
        return;
    if (m_read->Succeeded())
        m_documentLinks = m_read->Links();
    m_read->Listen({});
    Name();
}

void CCorvalaConverter::Name() {
    if (m_report.FilePath.isEmpty())
        return NameAnew();
    KeepPath();
}

void CCorvalaConverter::KeepPath() {
    Elsewhere<CResult<std::shared_ptr<CFilePlaceholder>>>(
        [path = m_report.FilePath, temporary = PagesAreTemporary(),
         claims = static_cast<IOutputClaims*>(&m_context)] {
            return KeepStoredPath(path, temporary, *claims);
        },
        &CCorvalaConverter::AfterKeepingPath);
}

void CCorvalaConverter::AfterKeepingPath(CResult<std::shared_ptr<CFilePlaceholder>> kept) {
    if (!kept)
        m_report.FilePath.clear();
    else
        m_placeholder = std::move(kept).Value();
    if (!m_report.FilePath.isEmpty())
        return Print();
    NameAnew();
}

void CCorvalaConverter::NameAnew() {
    // The title's last read was under way during the pause: a PDF named after the title
    // waits for it. Other names never read the title, so no page waits for it.
    if (m_job.Pdf.NameSource == 1)
        return WaitForTitle();
    ChooseName();
}

void CCorvalaConverter::WaitForTitle() {
    Await(&CCorvalaConverter::LookAtTitle);
    StartLimit(kTitleReadLimitMs);
    Advance();
}

void CCorvalaConverter::LookAtTitle() {
    if (Stopped())
        return EndPage(COutcome::Stopped());
    if (m_load->TitlePending() && !m_timedOut)
        return;
    ChooseName();
}

void CCorvalaConverter::ChooseName() {
    CNamingInput input;
    input.Url = m_task.Options().URL();
    input.Flags = m_task.Options().Flags;
    input.NameSource = m_job.Pdf.NameSource;
    input.PageTitle = m_load->Title();
    input.OutputFolder = m_job.Options.OutputFolder;
    input.SaveToSourceFolder = m_job.Options.SaveToSourceFolder;
    input.PagesFolder = m_job.PagesFolder;
    input.Temporary = PagesAreTemporary();
    input.Policy = m_job.ExistingFilePolicy;
    input.CanAsk = m_context.FileExistsPrompt() != nullptr;
    input.ReplaceBeforeNs = m_job.ReplaceBeforeNs;
    input.State = m_naming;
    input.Stop = m_stop;
    input.Canceled = &m_task.State().CancelRequested;
    Elsewhere<CResult<CNamed, CNamingEnd>>(
        [input = std::move(input), claims = static_cast<IOutputClaims*>(&m_context)] {
            return ChooseOutput(input, *claims);
        },
        &CCorvalaConverter::AfterNaming);
}

void CCorvalaConverter::AfterNaming(CResult<CNamed, CNamingEnd> named) {
    if (!named) {
        if (named.Reason().Error != 0)
            SetErrorIfNone(named.Reason().Error);
        return EndPage(named.Reason().Outcome);
    }
    CNamed& chosen = named.Value();
    m_naming = std::move(chosen.State);
    if (chosen.IsQuestion())
        return Ask();
    m_placeholder = std::move(chosen.Placeholder);
    m_report.FilePath = chosen.Path;
    Print();
}

void CCorvalaConverter::Ask() {
    Await(&CCorvalaConverter::LookAtAnswer);
    m_limit->stop(); // the user takes the time they need
    m_naming.Answer.reset();
    QPointer<CCorvalaConverter> self(this);
    const unsigned serial = m_serial;
    // Naming asks only when there is somebody to ask.
    m_question = m_context.FileExistsPrompt()->Ask(
        m_naming.Folder, m_naming.Name, QStringLiteral("pdf"),
        [self, serial](EExistingFile answer, const QString& name) {
            if (!self || self->m_serial != serial)
                return; // the question is no longer this page's
            self->m_naming.Answer = CNamingAnswer{answer, name};
            QMetaObject::invokeMethod(self, &CCorvalaConverter::Advance, Qt::QueuedConnection);
        });
    Advance(); // a stop that came with the question
}

void CCorvalaConverter::LookAtAnswer() {
    // A stop closes the question: the task is canceled, not skipped.
    if (Stopped()) {
        if (IFileExistsPrompt* prompt = m_context.FileExistsPrompt(); prompt && !m_naming.Answer)
            prompt->Withdraw(m_question);
        m_question = 0;
        return EndPage(COutcome::Stopped());
    }
    if (!m_naming.Answer)
        return;
    m_question = 0;
    ChooseName(); // the answer is used (or the question put again) there
}

void CCorvalaConverter::Print() {
    if (Stopped())
        return EndPage(COutcome::Stopped());
    const QString path = m_report.FilePath;
    m_report.FileName = m_job.Options.SaveAsSingle ? QString() : GetFileNameFromPath(path);
    Publish();
    m_namedAt = m_clock.elapsed();
    Await(&CCorvalaConverter::LookAtPrint);
    StartLimit(m_job.Limits.PrintLimitMs());
    m_print = m_browser->PrintPageToPdf(path, m_job.Pdf);
    Listen(m_print);
    Advance();
}

void CCorvalaConverter::LookAtPrint() {
    if (!m_print)
        return; // still being asked for
    if (m_print->IsAnswered())
        return Printed();
    if (!Stopped() && !m_timedOut)
        return;
    // Stopped or out of time: make sure this print can no longer write the file.
    CancelPrint();
}

void CCorvalaConverter::CancelPrint() {
    // The tab answers a cancelled print at once.
    m_browser->CancelPrint(m_print);
    Await(&CCorvalaConverter::LookAtCancel);
    StartLimit(kCancelAnswerLimitMs);
}

void CCorvalaConverter::LookAtCancel() {
    if (!m_print->IsAnswered() && !m_timedOut)
        return;
    // A print that was written whole before the cancel reached it is the page's PDF: a
    // stop keeps what was converted.
    if (m_print->Succeeded())
        return Printed();
    if (Stopped())
        return EndPage(COutcome::Stopped());
    if (m_print->BrowserLost())
        return EndPage(FailureOf(*m_print));
    // A page still busy before its load ended was never a page to print.
    if (m_report.Error == kErrorLoadTimedOut)
        return EndPage(NotLoadedInTime());
    EndPage(COutcome::Failed(
        QStringLiteral("printing took longer than %1 s").arg(m_job.Limits.PrintLimitMs() / 1000)));
}

void CCorvalaConverter::Printed() {
    m_wroteFile = m_print->Succeeded();
    if (!m_wroteFile)
        return EndPage(FailureOf(*m_print));
    if (lcPhases().isDebugEnabled()) {
        const qint64 printed = m_clock.elapsed() - m_namedAt;
        const qint64 render = std::min<qint64>(printed, m_print->RenderMs());
        qCDebug(lcPhases, "load=%lld settle=%lld name=%lld render=%lld write=%lld %s", m_loadedAt,
                m_settledAt - m_loadedAt, m_namedAt - m_settledAt, render,
                render < 0 ? -1 : printed - render, qPrintable(m_task.Options().URL()));
    }
    EndPage(COutcome::Done());
}

void CCorvalaConverter::EndPage(const COutcome& outcome) {
    m_limit->stop();
    StopListening();
    if (m_browser)
        m_browser->FinishPage();
    m_browser = nullptr;
    m_lease.Release();
    if (OnBrowserDone)
        OnBrowserDone();
    Check(outcome);
}

void CCorvalaConverter::Check(const COutcome& outcome) {
    CPageCheck check;
    check.Path = m_report.FilePath;
    check.WroteFile = m_wroteFile;
    check.Placeholder = m_placeholder;
    check.CountPages = m_job.CountPages;
    check.Stop = m_stop;
    check.Canceled = &m_task.State().CancelRequested;
    Elsewhere<CResult<CPrintedFile, CPageEnd>>(
        [outcome, check = std::move(check), claims = static_cast<IOutputClaims*>(&m_context)] {
            return CheckPage(outcome, check, *claims);
        },
        &CCorvalaConverter::AfterCheck);
}

void CCorvalaConverter::AfterCheck(CResult<CPrintedFile, CPageEnd> checked) {
    if (!checked) {
        const CPageEnd& end = checked.Reason();
        if (end.Removed) {
            m_report.FilePath.clear();
            m_report.FileName.clear();
        }
        if (end.Error != 0)
            SetErrorIfNone(end.Error);
        return Finish(end.Outcome);
    }
    const CPrintedFile& file = checked.Value();
    m_report.PrintedSize = file.Size;
    m_report.FileSize = m_job.Options.SaveAsSingle ? 0 : file.Size;
    if (file.Pages)
        m_report.PageCount = *file.Pages;
    SetStep(kStepConvert, CPageReport::EStepMode::Done);
    SetStep(kStepFinish, CPageReport::EStepMode::UnderWay);
    if (m_job.ThumbnailHeight <= 0 && !(m_task.Options().Flags & kOptionSiteTask)) {
        SetStep(kStepFinish, CPageReport::EStepMode::Done);
        return Finish(COutcome::Done());
    }
    FinishPage();
}

void CCorvalaConverter::FinishPage() {
    CCorvalaTask* task = &m_task;
    Elsewhere<std::optional<CThumbnail>>(
        [task, path = m_report.FilePath, height = m_job.ThumbnailHeight,
         site = bool(m_task.Options().Flags & kOptionSiteTask), context = &m_context,
         crawl = m_job.Crawl, links = m_documentLinks, stop = m_stop] {
            std::optional<CThumbnail> thumbnail = PageThumbnail(path, height, stop);
            if (site)
                CollectLinks(*task, path, *context, crawl, links, stop);
            return thumbnail;
        },
        &CCorvalaConverter::AfterFinishing);
}

void CCorvalaConverter::AfterFinishing(std::optional<CThumbnail> thumbnail) {
    if (thumbnail)
        m_report.Thumbnail = std::move(*thumbnail);
    SetStep(kStepFinish, CPageReport::EStepMode::Done); // with the thumbnail, when one was made
    Finish(COutcome::Done());
}

void CCorvalaConverter::Finish(COutcome outcome) {
    // A stop makes any unfinished step a cancel; a file skipped before it stays skipped.
    if (!outcome.IsDone() && outcome.What != COutcome::Kind::Skipped && Stopped())
        outcome = COutcome::Stopped();
    Await(nullptr);
    if (outcome.What == COutcome::Kind::Lost) {
        if (!m_job.AloneInBrowser) {
            // Nothing is known of the page: it waits for the next Chromium, as if it had
            // not been started (a page that was there each time is tried alone later).
            ++m_report.BrowserLosses;
            qCWarning(lcConvert).noquote() << m_task.Options().URL() << ":" << outcome.Reason
                                           << "; the page is converted again";
            m_report.SetStep(kStepConvert, CPageReport::EStepMode::Neither);
            m_report.Result = kResultNone;
            m_report.State = kStateWaiting;
            Publish();
            if (OnFinished)
                OnFinished(outcome);
            return;
        }
        // Alone in Chromium when it went away: this page takes it down.
        SetErrorIfNone(kErrorNoPdf);
        outcome = COutcome::Failed(QStringLiteral("Chromium closed while this page was open"));
    }
    m_report.BrowserLosses = 0;
    switch (outcome.What) {
    case COutcome::Kind::Done:
        m_report.Result = kResultCompleted;
        break;
    case COutcome::Kind::Stopped:
        m_report.Result = kResultCanceled;
        break;
    case COutcome::Kind::Skipped:
    case COutcome::Kind::Failed:
    case COutcome::Kind::Lost:
        m_report.FailureReason = outcome.Reason;
        qCWarning(lcConvert).noquote() << m_task.Options().URL() << ":" << outcome.Reason;
        m_report.Result = kResultFailed;
        break;
    }
    m_report.ConversionMs = m_clock.elapsed();
    m_report.State = kStateFinished;
    Publish();
    if (OnFinished)
        OnFinished(outcome);
}

COutcome CCorvalaConverter::FailureOf(const CTabRequest& request) {
    return request.BrowserLost() ? COutcome::Lost(request.Error())
                                 : COutcome::Failed(request.Error());
}

bool CCorvalaConverter::PagesAreTemporary() const {
    return m_job.Options.SaveAsSingle && (m_job.PagesFolder.isEmpty() || !m_job.PagesOutlastRun);
}

QThreadPool* IConversionContext::WorkPool() {
    return QThreadPool::globalInstance();
}
