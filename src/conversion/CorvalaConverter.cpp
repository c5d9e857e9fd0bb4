#include "CorvalaConverter.h"

#include "ConversionContext.h"
#include "ExternalTools.h"
#include "OutputNaming.h"
#include "PrintBrowser.h"
#include "PrintToPDFBrowserWnd.h"
#include "SiteCrawler.h"
#include "Thumbnail.h"
#include "record/TaskRecord.h"
#include "util/PathUtil.h"
#include "util/StopFlag.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QUrl>

#include <chrono>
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
} // namespace

int PrintLimitFor(int pageLoadTimeoutMs) {
    const qint64 limit = std::max<qint64>(30000, 3LL * pageLoadTimeoutMs);
    return static_cast<int>(std::min<qint64>(limit, INT32_MAX));
}

CCorvalaConverter::CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job,
                                     IConversionContext& context, IPrintBrowser* browser,
                                     const CStopFlag* stop)
    : CCorvalaConverter(task, job, context, browser, stop, task.Report()) {}

CCorvalaConverter::CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job,
                                     IConversionContext& context, IPrintBrowser* browser,
                                     const CStopFlag* stop, const CPageReport& start)
    : m_task(task), m_job(job), m_context(context), m_browser(browser), m_stop(stop),
      m_report(start) {}

bool CCorvalaConverter::Stopped() const {
    return (m_stop && m_stop->IsSet()) || m_task.State().CancelRequested;
}

void CCorvalaConverter::Wake() {
    std::lock_guard lock(m_waitLock);
    if (m_waitingOn)
        m_waitingOn->WakeWaiters();
    m_woken.Notify();
}

template <class Pending>
bool CCorvalaConverter::WaitWhile(const CTabRequest* request, Pending pending, int limitMs) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(limitMs);
    // Known to Wake before the stop flag is looked at: a stop either is seen below or ends
    // the wait.
    {
        std::lock_guard lock(m_waitLock);
        m_waitingOn = request;
    }
    bool done = false;
    for (;;) {
        // Counted before the test, so a change in between ends the wait at once.
        const unsigned seen = request ? request->ChangeCount() : m_woken.Count();
        if (!pending()) {
            done = true;
            break;
        }
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (Stopped() || left <= 0)
            break;
        // Woken by the request's answer and progress, or by a stop.
        const int wait = static_cast<int>(std::min<long long>(left, INT_MAX));
        if (request)
            request->WaitForChange(seen, wait);
        else
            m_woken.WaitPast(seen, wait);
    }
    std::lock_guard lock(m_waitLock);
    m_waitingOn = nullptr;
    return done;
}

void CCorvalaConverter::Publish() {
    m_context.OnTaskReport(&m_task, m_report);
}

void CCorvalaConverter::SetStep(unsigned steps, int mode) {
    m_report.SetStep(steps, mode);
    Publish();
}

void CCorvalaConverter::SetErrorIfNone(int error) {
    if (m_report.Error == 0)
        m_report.Error = error;
}

COutcome CCorvalaConverter::Run() {
    // What an earlier try left goes.
    m_report.Error = 0;
    m_report.OptionFlags &= ~kOptionScheduled;
    m_report.FailureReason.clear();
    QElapsedTimer clock;
    clock.start();
    m_report.State = kStateConverting;
    Publish();
    COutcome outcome = Convert();
    // A stop makes any unfinished step a cancel; a file skipped before it stays skipped.
    if (!outcome.IsDone() && outcome.What != COutcome::Kind::Skipped && Stopped())
        outcome = COutcome::Stopped();
    if (outcome.What == COutcome::Kind::Lost) {
        if (!m_job.AloneInBrowser) {
            // Nothing is known of the page: it waits for the next Chromium, as if it had
            // not been started (a page that was there each time is tried alone later).
            ++m_report.BrowserLosses;
            qCWarning(lcConvert).noquote() << m_task.Options().URL() << ":" << outcome.Reason
                                           << "; the page is converted again";
            m_report.SetStep(kStepConvert, 0);
            m_report.Result = kResultNone;
            m_report.State = kStateWaiting;
            Publish();
            return outcome;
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
    m_report.ConversionMs = clock.elapsed();
    m_report.State = kStateFinished;
    Publish();
    return outcome;
}

COutcome CCorvalaConverter::Convert() {
    SetStep(kStepConvert, 1);
    const COutcome page = PageStep();
    if (m_browser)
        m_browser->FinishPage();
    if (OnBrowserDone)
        OnBrowserDone();
    if (!page.IsDone())
        return page;
    SetStep(kStepConvert, 2);
    SetStep(kStepFinish, 1);
    if (m_job.ThumbnailHeight > 0)
        MakeThumbnail();
    if (m_task.Options().Flags & kOptionSiteTask)
        CollectLinks(m_task, m_report.FilePath, m_context, m_job.Crawl, m_documentLinks, m_stop);
    SetStep(kStepFinish, 2);
    return COutcome::Done();
}

COutcome CCorvalaConverter::PageStep() {
    const CCorvalaCommonOptions& options = m_job.Options;
    auto setBit = [&](uint32_t bit, bool on) {
        if (on)
            m_report.OptionFlags |= bit;
        else
            m_report.OptionFlags &= ~bit;
    };
    setBit(kOptionSourceFolder, options.SaveToSourceFolder);
    setBit(kOptionSingleFile, options.SaveAsSingle);

    COutcome outcome =
        m_browser ? LoadAndPrint() : COutcome::Failed(QStringLiteral("there is no browser"));
    if (outcome.IsDone() && GetFileSize64(m_report.FilePath) <= 0)
        outcome = COutcome::Failed(QStringLiteral("the PDF is empty"));
    switch (outcome.What) {
    case COutcome::Kind::Done: {
        const int64_t size = GetFileSize64(m_report.FilePath);
        m_report.PrintedSize = size;
        m_report.FileSize = options.SaveAsSingle ? 0 : size;
        if (m_job.CountPages)
            m_report.PageCount = std::max(0, GetPdfPageCount(m_report.FilePath, m_stop));
        break;
    }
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
    if (m_job.Options.SaveAsSingle && m_job.PagesFolder.isEmpty())
        m_context.AddTemporaryPath(path);
    return true;
}

COutcome CCorvalaConverter::LoadAndPrint() {
    const CConversionLimits& limits = m_job.Limits;
    const QString url = m_task.Options().URL();
    // A local file is loaded by its file address; a path is not an address to Chromium.
    const bool local = m_task.Options().Flags & kOptionLocalFile;
    QElapsedTimer clock;
    clock.start();
    const CTabRequestPtr load = m_browser->LoadPage(
        local && !url.contains(QStringLiteral("://")) ? QUrl::fromLocalFile(url).toString() : url);
    if (!WaitWhile(
            load.get(), [&] { return !load->IsAnswered(); }, limits.PageLoadTimeoutMs)) {
        if (Stopped())
            return COutcome::Stopped();
        // Out of time: print what has arrived, or give up when nothing has.
        m_browser->StopLoading(load);
        if (!load->DocumentArrived())
            return COutcome::Failed(QStringLiteral("the page did not load within %1 s")
                                        .arg(limits.PageLoadTimeoutMs / 1000));
        m_report.Error = kErrorLoadTimedOut;
        qCWarning(lcConvert).noquote()
            << url << "was still loading at the time limit; printed as it was";
    } else if (!load->Succeeded()) {
        return FailureOf(*load);
    }
    // An address typed without its scheme: the row shows the one that loaded.
    if (const QString used = load->UsedAddress();
        !used.isEmpty() && !local && !url.contains(QStringLiteral("://")) && used != url)
        m_report.UsedAddress = used;
    const qint64 loadedAt = clock.elapsed();
    // The settling pause: exactly as long as asked, ended early only by a stop.
    WaitWhile(
        nullptr, [] { return true; }, limits.SettleMs);
    if (Stopped())
        return COutcome::Stopped();
    const qint64 settledAt = clock.elapsed();
    ReadDocumentLinks();

    if (const QString stored = m_report.FilePath; !stored.isEmpty() && !ReserveStoredPath(stored))
        m_report.FilePath.clear();
    if (m_report.FilePath.isEmpty()) {
        // The title's last read was under way during the pause: a PDF named after the
        // title waits for it. Other names never read the title, so no page waits for it.
        if (m_job.Pdf.NameSource == 1) {
            WaitWhile(
                load.get(), [&] { return load->TitlePending(); }, kTitleReadLimitMs);
            if (Stopped())
                return COutcome::Stopped();
        }
        if (const COutcome chosen = ChooseOutput(load->Title()); !chosen.IsDone())
            return chosen;
    }
    const QString path = m_report.FilePath;
    m_report.FileName = m_job.Options.SaveAsSingle ? QString() : GetFileNameFromPath(path);
    Publish();

    const qint64 namedAt = clock.elapsed();
    const CTabRequestPtr print = m_browser->PrintPageToPdf(path, m_job.Pdf);
    if (!WaitWhile(
            print.get(), [&] { return !print->IsAnswered(); }, limits.PrintLimitMs())) {
        // Stopped or out of time: make sure this print can no longer write the file. The
        // tab answers a cancelled print at once; the limit only guards against a tab that
        // has gone astray.
        m_browser->CancelPrint(print);
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + seconds(30);
        for (;;) {
            const unsigned seen = print->ChangeCount();
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            if (print->IsAnswered() || left <= 0)
                break;
            print->WaitForChange(seen, static_cast<int>(left)); // woken by the answer
        }
        // A print that was written whole before the cancel reached it is the page's PDF:
        // a stop keeps what was converted.
        if (!print->Succeeded()) {
            if (Stopped())
                return COutcome::Stopped();
            if (print->BrowserLost())
                return FailureOf(*print);
            // A page still busy before its load ended was never a page to print.
            if (m_report.Error == kErrorLoadTimedOut)
                return COutcome::Failed(QStringLiteral("the page did not load within %1 s")
                                            .arg(limits.PageLoadTimeoutMs / 1000));
            return COutcome::Failed(
                QStringLiteral("printing took longer than %1 s").arg(limits.PrintLimitMs() / 1000));
        }
    }
    m_wroteFile = print->Succeeded();
    if (!m_wroteFile)
        return FailureOf(*print);
    if (lcPhases().isDebugEnabled()) {
        const qint64 printed = clock.elapsed() - namedAt;
        const qint64 render = std::min<qint64>(printed, print->RenderMs());
        qCDebug(lcPhases, "load=%lld settle=%lld name=%lld render=%lld write=%lld %s", loadedAt,
                settledAt - loadedAt, namedAt - settledAt, render,
                render < 0 ? -1 : printed - render, qPrintable(url));
    }
    return COutcome::Done();
}

void CCorvalaConverter::ReadDocumentLinks() {
    // A crawl follows the links of the page as loaded, also those its print hides (the
    // navigation of a documentation site); none are read where the crawl goes no deeper.
    const CCrawlRules& rules = m_job.Crawl;
    if (!(m_task.Options().Flags & kOptionSiteTask) ||
        (rules.MaxDepth >= 0 && m_task.Depth() >= rules.MaxDepth))
        return;
    const CTabRequestPtr read = m_browser->ReadLinks();
    WaitWhile(
        read.get(), [&] { return !read->IsAnswered(); }, kLinksReadLimitMs);
    if (read->Succeeded())
        m_documentLinks = read->Links();
}

COutcome CCorvalaConverter::FailureOf(const CTabRequest& request) {
    return request.BrowserLost() ? COutcome::Lost(request.Error())
                                 : COutcome::Failed(request.Error());
}

COutcome CCorvalaConverter::ChooseOutput(const QString& title) {
    const CCorvalaCommonOptions& options = m_job.Options;
    const uint32_t flags = m_task.Options().Flags;
    const QString url = m_task.Options().URL();

    QString folder;
    if ((flags & kOptionLocalFile) && options.SaveToSourceFolder)
        folder = GetParentFolder(url);
    // The pages of a book kept until its crawl is over wait in its hidden folder.
    const bool keptPage = !m_job.PagesFolder.isEmpty();
    if (folder.isEmpty())
        folder = keptPage ? m_job.PagesFolder : options.OutputFolder;
    if ((flags & kOptionSiteTask) && !(flags & kOptionLocalFile)) {
        const QString sub = SiteSubFolder(url);
        if (!sub.isEmpty()) {
            folder += u'/' + sub;
            if (options.SaveAsSingle && !keptPage)
                m_context.AddTemporaryPath(folder);
        }
    }
    QString name = OutputTitle(url, flags, m_job.Pdf.NameSource, title);
    if (name.isEmpty())
        name = QStringLiteral("page");
    const QString ext = QStringLiteral("pdf");
    auto pathOf = [&] { return folder + u'/' + name + u'.' + ext; };
    auto claimed = [&](const QString& path) { return m_context.IsOutputClaimed(path); };

    IFileExistsPrompt* prompt = m_context.FileExistsPrompt();
    EExistingFile policy = m_job.ExistingFilePolicy;
    bool asking = policy == EExistingFile::Ask && prompt;
    if (policy == EExistingFile::Ask && !prompt)
        policy = EExistingFile::NewName;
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
        if (Stopped())
            return COutcome::Stopped();
        // A name another page of this run holds (or its merged PDF) is not a file of the
        // user's to ask about, replace or skip: this page takes the next free name.
        if (claimed(pathOf()))
            name = GetUniqueFileTitle(folder, name, ext, taken);
        bool replace = false;
        if (PathExists(pathOf())) {
            if (asking) {
                QString newName = name;
                const EExistingFile answer =
                    prompt->Ask(folder, newName, ext, m_stop ? m_stop->Flag() : nullptr,
                                m_context.StopChanges());
                // A stop closes the question: the task is canceled, not skipped.
                if (Stopped())
                    return COutcome::Stopped();
                if (answer == EExistingFile::RenameOnce || answer == EExistingFile::NewName) {
                    name = newName;
                    policy = answer;
                    continue; // the new name is tested (and asked about) in turn
                }
                if (answer != EExistingFile::OverwriteOnce && answer != EExistingFile::SkipOnce &&
                    answer != EExistingFile::Replace && answer != EExistingFile::Skip)
                    continue;
                policy = answer;
                asking = false;
                if (policy == EExistingFile::Replace || policy == EExistingFile::Skip)
                    m_context.OnExistingFilePolicyChosen(policy);
            } else if (policy == EExistingFile::NewName) {
                name = GetUniqueFileTitle(folder, name, ext, taken);
                continue;
            }
            if (policy == EExistingFile::SkipOnce || policy == EExistingFile::Skip) {
                SetErrorIfNone(kErrorSkipped);
                return COutcome::Skipped(pathOf() + QStringLiteral(" exists; skipped"));
            }
            replace = policy == EExistingFile::OverwriteOnce || policy == EExistingFile::Replace;
        }
        if (CreateFolderPath(folder) < 0) {
            SetErrorIfNone(kErrorDestination);
            return COutcome::Failed(QStringLiteral("cannot create the folder ") + folder);
        }
        const QString path = pathOf();
        if (replace) {
            // The user's file stays until the finished print is renamed over it. Only a file
            // that was there when the run began, and that no other run holds for a page of
            // its own, is replaced: one another process wrote since keeps its page (shards
            // that share a folder), and this page takes the next free name.
            if (!m_placeholder.HoldExisting(path, m_job.ReplaceBeforeNs)) {
                if (PathExists(path))
                    name = GetUniqueFileTitle(folder, name, ext, taken);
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
                return COutcome::Failed(
                    QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                    QString::fromLocal8Bit(std::strerror(m_placeholder.LastError())));
            }
            if (!m_context.ClaimOutput(path)) {
                m_placeholder.Remove();
                continue;
            }
        }
        m_report.FilePath = path;
        if (policy == EExistingFile::NewName && asking)
            m_context.OnExistingFilePolicyChosen(policy);
        break;
    }
    if (options.SaveAsSingle && !keptPage)
        m_context.AddTemporaryPath(pathOf());
    return COutcome::Done();
}

void CCorvalaConverter::MakeThumbnail() {
    CThumbnail thumbnail;
    if (MakePdfThumbnail(m_report.FilePath, m_job.ThumbnailHeight, thumbnail, m_stop)) {
        m_report.Thumbnail = thumbnail;
        Publish();
    }
}
