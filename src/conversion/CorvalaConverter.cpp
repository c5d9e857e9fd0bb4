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
#include <cstring>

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

void CCorvalaConverter::Offload(std::function<void()> work, void (CCorvalaConverter::*then)()) {
    m_limit->stop(); // no step that waits elsewhere has a limit here
    m_work->Begin();
    m_context.WorkPool()->start([this, work = std::move(work), then, count = m_work] {
        work();
        // Posted while this object surely lives (its destructor waits for the end below);
        // a post to an object that goes meanwhile is dropped with it.
        QMetaObject::invokeMethod(this, then, Qt::QueuedConnection);
        count->End(); // the last touch of this object's: the count outlives it
    });
}

// ---- the page's life, on this object's thread ----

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
    m_step = EStep::Loading;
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

void CCorvalaConverter::Advance() {
    switch (m_step) {
    case EStep::Loading: {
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
        return Loaded();
    }
    case EStep::Settling:
        // The settling pause: exactly as long as asked, ended early only by a stop.
        if (Stopped())
            return EndPage(COutcome::Stopped());
        if (m_timedOut)
            AfterSettling();
        return;
    case EStep::ReadingLinks:
        if (Stopped())
            return EndPage(COutcome::Stopped());
        if (!m_read->IsAnswered() && !m_timedOut)
            return;
        if (m_read->Succeeded())
            m_documentLinks = m_read->Links();
        m_read->Listen({});
        return Name();
    case EStep::WaitingForTitle:
        if (Stopped())
            return EndPage(COutcome::Stopped());
        if (m_load->TitlePending() && !m_timedOut)
            return;
        return ChooseName();
    case EStep::Asking:
        // A stop closes the question: the task is canceled, not skipped.
        if (Stopped()) {
            if (IFileExistsPrompt* prompt = m_context.FileExistsPrompt();
                prompt && !m_naming.HasAnswer)
                prompt->Withdraw(m_question);
            m_question = 0;
            return EndPage(COutcome::Stopped());
        }
        if (!m_naming.HasAnswer)
            return;
        m_question = 0;
        return ChooseName(); // the answer is used (or the question put again) there
    case EStep::Printing:
        if (!m_print)
            return; // still being asked for
        if (m_print->IsAnswered())
            return Printed();
        if (!Stopped() && !m_timedOut)
            return;
        // Stopped or out of time: make sure this print can no longer write the file. The
        // tab answers a cancelled print at once.
        m_browser->CancelPrint(m_print);
        m_step = EStep::CancellingPrint;
        StartLimit(kCancelAnswerLimitMs);
        return;
    case EStep::CancellingPrint: {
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
        return EndPage(COutcome::Failed(QStringLiteral("printing took longer than %1 s")
                                            .arg(m_job.Limits.PrintLimitMs() / 1000)));
    }
    case EStep::NotStarted:
    case EStep::KeepingPath:
    case EStep::Naming:
    case EStep::Checking:
    case EStep::Finishing:
    case EStep::Finished:
        return; // nothing here to look at: work elsewhere ends these
    }
}

void CCorvalaConverter::Loaded() {
    const QString url = m_task.Options().URL();
    const bool local = m_task.Options().Flags & kOptionLocalFile;
    // An address typed without its scheme: the row shows the one that loaded.
    if (const QString used = m_load->UsedAddress();
        !used.isEmpty() && !local && !url.contains(QStringLiteral("://")) && used != url)
        m_report.UsedAddress = used;
    m_loadedAt = m_clock.elapsed();
    m_step = EStep::Settling;
    StartLimit(m_job.Limits.SettleMs);
}

void CCorvalaConverter::AfterSettling() {
    m_settledAt = m_clock.elapsed();
    // A crawl follows the links of the page as loaded, also those its print hides (the
    // navigation of a documentation site); none are read where the crawl goes no deeper.
    const CCrawlRules& rules = m_job.Crawl;
    if (!(m_task.Options().Flags & kOptionSiteTask) ||
        (rules.MaxDepth >= 0 && m_task.Depth() >= rules.MaxDepth))
        return Name();
    m_read = m_browser->ReadLinks();
    Listen(m_read);
    m_step = EStep::ReadingLinks;
    StartLimit(kLinksReadLimitMs);
    Advance();
}

void CCorvalaConverter::Name() {
    if (m_report.FilePath.isEmpty())
        return AfterKeepingPath();
    m_step = EStep::KeepingPath;
    Offload(
        [this] {
            if (!ReserveStoredPath(m_report.FilePath))
                m_report.FilePath.clear();
        },
        &CCorvalaConverter::AfterKeepingPath);
}

void CCorvalaConverter::AfterKeepingPath() {
    if (!m_report.FilePath.isEmpty())
        return Print();
    // The title's last read was under way during the pause: a PDF named after the title
    // waits for it. Other names never read the title, so no page waits for it.
    if (m_job.Pdf.NameSource == 1) {
        m_step = EStep::WaitingForTitle;
        StartLimit(kTitleReadLimitMs);
        return Advance();
    }
    ChooseName();
}

void CCorvalaConverter::ChooseName() {
    m_step = EStep::Naming;
    Offload([this] { m_named = ChooseOutput(); }, &CCorvalaConverter::AfterNaming);
}

void CCorvalaConverter::AfterNaming() {
    switch (m_named) {
    case ENamed::Chosen:
        return Print();
    case ENamed::Ask:
        return Ask();
    case ENamed::Ended:
        return EndPage(m_pageOutcome);
    }
}

void CCorvalaConverter::Ask() {
    m_step = EStep::Asking;
    m_limit->stop(); // the user takes the time they need
    m_naming.HasAnswer = false;
    QPointer<CCorvalaConverter> self(this);
    // ChooseOutput asks only when there is somebody to ask.
    m_question = m_context.FileExistsPrompt()->Ask(
        m_naming.Folder, m_naming.Name, QStringLiteral("pdf"),
        [self](EExistingFile answer, const QString& name) {
            if (!self || self->m_step != EStep::Asking)
                return;
            self->m_naming.HasAnswer = true;
            self->m_naming.Answer = answer;
            self->m_naming.AnswerName = name;
            QMetaObject::invokeMethod(self, &CCorvalaConverter::Advance, Qt::QueuedConnection);
        });
    Advance(); // a stop that came with the question
}

void CCorvalaConverter::Print() {
    if (Stopped())
        return EndPage(COutcome::Stopped());
    const QString path = m_report.FilePath;
    m_report.FileName = m_job.Options.SaveAsSingle ? QString() : GetFileNameFromPath(path);
    Publish();
    m_namedAt = m_clock.elapsed();
    m_step = EStep::Printing;
    StartLimit(m_job.Limits.PrintLimitMs());
    m_print = m_browser->PrintPageToPdf(path, m_job.Pdf);
    Listen(m_print);
    Advance();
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
    m_step = EStep::Checking;
    Offload([this, outcome] { m_pageOutcome = CheckPage(outcome); },
            &CCorvalaConverter::AfterCheck);
}

void CCorvalaConverter::AfterCheck() {
    if (!m_pageOutcome.IsDone())
        return Finish(m_pageOutcome);
    SetStep(kStepConvert, CPageReport::EStepMode::Done);
    SetStep(kStepFinish, CPageReport::EStepMode::UnderWay);
    if (m_job.ThumbnailHeight <= 0 && !(m_task.Options().Flags & kOptionSiteTask)) {
        SetStep(kStepFinish, CPageReport::EStepMode::Done);
        return Finish(COutcome::Done());
    }
    m_step = EStep::Finishing;
    Offload([this] { FinishPage(); }, &CCorvalaConverter::AfterFinishing);
}

void CCorvalaConverter::AfterFinishing() {
    SetStep(kStepFinish, CPageReport::EStepMode::Done); // with the thumbnail, when one was made
    Finish(COutcome::Done());
}

void CCorvalaConverter::Finish(COutcome outcome) {
    // A stop makes any unfinished step a cancel; a file skipped before it stays skipped.
    if (!outcome.IsDone() && outcome.What != COutcome::Kind::Skipped && Stopped())
        outcome = COutcome::Stopped();
    m_step = EStep::Finished;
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

// ---- the work handed elsewhere ----

COutcome CCorvalaConverter::CheckPage(COutcome outcome) {
    const int64_t size = outcome.IsDone() ? GetFileSize64(m_report.FilePath) : 0;
    if (outcome.IsDone() && size <= 0)
        outcome = COutcome::Failed(QStringLiteral("the PDF is empty"));
    switch (outcome.What) {
    case COutcome::Kind::Done:
        m_report.PrintedSize = size;
        m_report.FileSize = m_job.Options.SaveAsSingle ? 0 : size;
        if (m_job.CountPages)
            m_report.PageCount = std::max(0, GetPdfPageCount(m_report.FilePath, m_stop));
        break;
    case COutcome::Kind::Skipped:
        break; // nothing was written, and the user's file stays
    case COutcome::Kind::Stopped:
    case COutcome::Kind::Lost:
        DeleteOutput();
        break;
    case COutcome::Kind::Failed:
        DeleteOutput();
        if (!Stopped())
            SetErrorIfNone(kErrorNoPdf);
        break;
    }
    return outcome;
}

void CCorvalaConverter::FinishPage() {
    if (m_job.ThumbnailHeight > 0) {
        CThumbnail thumbnail;
        if (MakePdfThumbnail(m_report.FilePath, m_job.ThumbnailHeight, thumbnail, m_stop))
            m_report.Thumbnail = thumbnail;
    }
    if (m_task.Options().Flags & kOptionSiteTask)
        CollectLinks(m_task, m_report.FilePath, m_context, m_job.Crawl, m_documentLinks, m_stop);
}

void CCorvalaConverter::DeleteOutput() {
    // Prints reach the output path only whole, by a rename: a failed or stopped print left
    // nothing there but this conversion's own empty placeholder, and a file found there
    // otherwise is the user's (one they chose to overwrite). Only what this conversion
    // made is removed, and the task no longer names the path: a later task may take it.
    const QString path = m_report.FilePath;
    if (path.isEmpty())
        return;
    if (m_wroteFile)
        DeleteOutputFile(path, &m_task.State().CancelRequested);
    else if (m_placeholder.IsHeldAt(path))
        m_placeholder.Remove();
    m_context.ReleaseOutput(path);
    m_report.FilePath.clear();
    m_report.FileName.clear();
}

bool CCorvalaConverter::ReserveStoredPath(const QString& path) {
    // A path kept from an earlier run is printed to again only while nobody else has
    // taken it since; otherwise the naming rules choose anew.
    if (m_context.IsOutputClaimed(path) || CreateFolderPath(GetParentFolder(path)) < 0 ||
        !m_placeholder.Create(path))
        return false;
    if (!m_context.ClaimOutput(path)) {
        m_placeholder.Remove();
        return false;
    }
    if (PagesAreTemporary())
        m_context.AddTemporaryPath(path);
    return true;
}

bool CCorvalaConverter::PagesAreTemporary() const {
    return m_job.Options.SaveAsSingle && (m_job.PagesFolder.isEmpty() || !m_job.PagesOutlastRun);
}

CCorvalaConverter::ENamed CCorvalaConverter::ChooseOutput() {
    const CCorvalaCommonOptions& options = m_job.Options;
    const QString ext = QStringLiteral("pdf");
    // The pages of a book that keeps them wait in its hidden folder.
    const bool keptPage = !m_job.PagesFolder.isEmpty();
    const bool temporary = PagesAreTemporary();
    CNaming& naming = m_naming;
    if (!naming.Begun) {
        naming.Begun = true;
        const uint32_t flags = m_task.Options().Flags;
        const QString url = m_task.Options().URL();
        QString folder;
        if ((flags & kOptionLocalFile) && options.SaveToSourceFolder)
            folder = LocalFileFolder(url); // none for a folder no QString names: the output's
        // Where the files are the book's own pages, none is the user's to ask about,
        // replace or skip over: a page takes the next free name.
        const bool amongPages = folder.isEmpty() && keptPage;
        if (folder.isEmpty())
            folder = keptPage ? m_job.PagesFolder : options.OutputFolder;
        if ((flags & kOptionSiteTask) && !(flags & kOptionLocalFile)) {
            const QString sub = SiteSubFolder(url);
            if (!sub.isEmpty()) {
                folder += u'/' + sub;
                if (temporary)
                    m_context.AddTemporaryPath(folder);
            }
        }
        naming.Folder = folder;
        naming.Name = OutputTitle(url, flags, m_job.Pdf.NameSource, m_load->Title());
        if (naming.Name.isEmpty())
            naming.Name = QStringLiteral("page");
        naming.Title = naming.Name;
        const bool prompt = m_context.FileExistsPrompt() != nullptr;
        naming.Policy = amongPages ? EExistingFile::NewName : m_job.ExistingFilePolicy;
        naming.Asking = naming.Policy == EExistingFile::Ask && prompt;
        if (naming.Policy == EExistingFile::Ask && !prompt)
            naming.Policy = EExistingFile::NewName;
    }
    const QString& folder = naming.Folder;
    QString& name = naming.Name;
    EExistingFile& policy = naming.Policy;
    auto pathOf = [&] { return folder + u'/' + name + u'.' + ext; };
    auto claimed = [&](const QString& path) { return m_context.IsOutputClaimed(path); };
    // A name is free for this page when no page of the run has it and no file is there,
    // or, when files are replaced, the file there may be (see HoldExisting): a run done
    // again replaces its earlier PDFs, "index (1).pdf" too, instead of adding new ones.
    auto replacing = [&] {
        return policy == EExistingFile::Replace || policy == EExistingFile::OverwriteOnce;
    };
    auto taken = [&](const QString& path) {
        if (claimed(path))
            return true;
        if (!PathExists(path))
            return false;
        if (!replacing())
            return true;
        CFilePlaceholder probe;
        return !probe.HoldExisting(path, m_job.ReplaceBeforeNs);
    };
    for (;;) {
        if (Stopped()) {
            m_pageOutcome = COutcome::Stopped();
            return ENamed::Ended;
        }
        // A name another page of this run holds (or its merged PDF) is not a file of the
        // user's to ask about, replace or skip: this page takes the next free name.
        if (claimed(pathOf()))
            name = GetUniqueFileTitle(folder, naming.Title, ext, taken);
        bool replace = false;
        if (PathExists(pathOf())) {
            if (naming.Asking) {
                if (!naming.HasAnswer)
                    return ENamed::Ask;
                naming.HasAnswer = false;
                const EExistingFile answer = naming.Answer;
                if (answer == EExistingFile::RenameOnce || answer == EExistingFile::NewName) {
                    // An empty name asks again.
                    if (!naming.AnswerName.isEmpty())
                        name = naming.Title = naming.AnswerName;
                    policy = answer;
                    continue; // the new name is tested (and asked about) in turn
                }
                if (answer != EExistingFile::OverwriteOnce && answer != EExistingFile::SkipOnce &&
                    answer != EExistingFile::Replace && answer != EExistingFile::Skip)
                    continue;
                policy = answer;
                naming.Asking = false;
                if (policy == EExistingFile::Replace || policy == EExistingFile::Skip)
                    m_context.OnExistingFilePolicyChosen(policy);
            } else if (policy == EExistingFile::NewName) {
                name = GetUniqueFileTitle(folder, naming.Title, ext, taken);
                continue;
            }
            if (policy == EExistingFile::SkipOnce || policy == EExistingFile::Skip) {
                SetErrorIfNone(kErrorSkipped);
                m_pageOutcome = COutcome::Skipped(pathOf() + QStringLiteral(" exists; skipped"));
                return ENamed::Ended;
            }
            replace = policy == EExistingFile::OverwriteOnce || policy == EExistingFile::Replace;
        }
        if (CreateFolderPath(folder) < 0) {
            SetErrorIfNone(kErrorDestination);
            m_pageOutcome = COutcome::Failed(QStringLiteral("cannot create the folder ") + folder);
            return ENamed::Ended;
        }
        const QString path = pathOf();
        if (replace) {
            // The user's file stays until the finished print is renamed over it. Only a file
            // that was there when the run began, and that no other run holds for a page of
            // its own, is replaced: one another process wrote since keeps its page (shards
            // that share a folder), and this page takes the next free name.
            if (!m_placeholder.HoldExisting(path, m_job.ReplaceBeforeNs)) {
                if (PathExists(path))
                    name = GetUniqueFileTitle(folder, naming.Title, ext, taken);
                continue;
            }
            if (!m_context.ClaimOutput(path)) {
                m_placeholder.Release();
                continue;
            }
        } else {
            // An empty placeholder holds the name until the print replaces it, so that no
            // other page (of this process or another) can be given it meanwhile.
            if (!m_placeholder.Create(path)) {
                if (m_placeholder.LastError() == EEXIST)
                    continue;
                SetErrorIfNone(kErrorDestination);
                m_pageOutcome = COutcome::Failed(
                    QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                    QString::fromLocal8Bit(std::strerror(m_placeholder.LastError())));
                return ENamed::Ended;
            }
            if (!m_context.ClaimOutput(path)) {
                m_placeholder.Remove();
                continue;
            }
        }
        m_report.FilePath = path;
        if (policy == EExistingFile::NewName && naming.Asking)
            m_context.OnExistingFilePolicyChosen(policy);
        break;
    }
    if (temporary)
        m_context.AddTemporaryPath(pathOf());
    return ENamed::Chosen;
}

QThreadPool* IConversionContext::WorkPool() {
    return QThreadPool::globalInstance();
}
