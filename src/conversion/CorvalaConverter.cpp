#include "CorvalaConverter.h"

#include "ConversionContext.h"
#include "OutputNaming.h"
#include "PrintBrowser.h"
#include "PrintToPDFBrowserWnd.h"
#include "SiteCrawler.h"
#include "Thumbnail.h"
#include "settings/AppSettings.h"
#include "tasks/CorvalaTask.h"
#include "util/PathUtil.h"

#include <QLoggingCategory>
#include <QUrl>

#include <chrono>
#include <cstring>
#include <thread>

Q_LOGGING_CATEGORY(lcConvert, "corvala.convert", QtCriticalMsg)

namespace {
// A title that Chromium does not tell within this time is taken as it stands.
constexpr int kTitleReadLimitMs = 10000;
} // namespace

CCorvalaConverter::CCorvalaConverter(CCorvalaTask& task, IConversionContext& context,
                                     IPrintBrowser* browser, const std::atomic<int>* stop)
    : m_task(task), m_context(context), m_browser(browser), m_stop(stop) {}

bool CCorvalaConverter::Stopped() const {
    return (m_stop && *m_stop) || m_task.State().CancelRequested;
}

template <class Pending> bool CCorvalaConverter::WaitWhile(Pending pending, int limitMs) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(limitMs);
    for (;;) {
        // Counted before the test, so a change in between ends the wait at once.
        const unsigned seen = m_browser ? m_browser->StateChangeCount() : 0;
        if (!pending())
            return true;
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (Stopped() || left <= 0)
            return false;
        // Woken by the browser's state changes; the stop flag is looked at every 100 ms.
        const int nap = static_cast<int>(std::min<long long>(left, 100));
        if (m_browser)
            m_browser->WaitForStateChange(seen, nap);
        else
            std::this_thread::sleep_for(milliseconds(std::min(nap, 10)));
    }
}

void CCorvalaConverter::SetStep(unsigned steps, int mode) {
    m_task.SetStep(steps, mode);
    m_context.OnTaskChanged(&m_task);
}

void CCorvalaConverter::Fail(const QString& why) {
    m_task.FailureReason.Set(why);
    qCWarning(lcConvert).noquote() << m_task.Options().URL() << ":" << why;
}

void CCorvalaConverter::SetErrorIfNone(int error) {
    if (m_task.State().Error == 0)
        m_task.SetError(error);
}

int CCorvalaConverter::Run() {
    m_task.FailureReason.Set(QString());
    m_task.SetState(kStateConverting);
    m_context.OnTaskChanged(&m_task);
    const int r = Convert();
    if (r == 0)
        m_task.SetResult(kResultCompleted);
    else if (m_task.State().CancelRequested || r > 0)
        m_task.SetResult(kResultCanceled);
    else
        m_task.SetResult(kResultFailed);
    m_task.SetState(kStateFinished);
    m_context.OnTaskChanged(&m_task);
    return r;
}

int CCorvalaConverter::Convert() {
    SetStep(kStepConvert, 1);
    const int r = PageStep();
    if (OnBrowserDone)
        OnBrowserDone();
    if (r != 0)
        return r;
    SetStep(kStepConvert, 2);
    SetStep(kStepFinish, 1);
    if (m_context.WantsThumbnails())
        MakeThumbnail();
    if (m_task.Options().Flags & kOptionSiteTask)
        CollectLinks(m_task, m_context);
    SetStep(kStepFinish, 2);
    return 0;
}

int CCorvalaConverter::PageStep() {
    const CCorvalaCommonOptions options = m_context.CommonOptions();
    auto setBit = [&](uint32_t bit, bool on) {
        if (on)
            m_task.Options().Flags |= bit;
        else
            m_task.Options().Flags &= ~bit;
    };
    setBit(kOptionSourceFolder, options.SaveToSourceFolder);
    setBit(kOptionSingleFile, options.SaveAsSingle);

    int e = 0;
    if (!m_browser) {
        e = -1;
    } else if (const int outcome = LoadAndPrint(); outcome != 0) {
        e = Stopped() ? 1 : -1;
    }
    if (e == 0 && GetFileSize64(m_task.Destination().FilePath()) <= 0) {
        Fail(QStringLiteral("the PDF is empty"));
        e = -1;
    }
    if (e != 0) {
        if (!m_skipped)
            DeleteOutput();
        if (e < 0)
            SetErrorIfNone(kErrorNoPdf);
        return m_skipped ? -1 : e;
    }
    const int64_t size = GetFileSize64(m_task.Destination().FilePath());
    m_task.Destination().SetFileSize(options.SaveAsSingle ? 0 : size);
    return 0;
}

void CCorvalaConverter::DeleteOutput() {
    // Prints reach the output path only whole, by a rename: a failed or stopped print left
    // nothing there but this conversion's own empty placeholder, and a file found there
    // otherwise is the user's (one they chose to overwrite). Only what this conversion
    // made is removed, and the task no longer names the path: a later task may take it.
    const QString path = m_task.Destination().FilePath();
    if (path.isEmpty())
        return;
    if (m_wroteFile)
        DeleteOutputFile(path, &m_task.State().CancelRequested);
    else if (m_placeholder.IsHeldAt(path))
        m_placeholder.Remove();
    m_context.ReleaseOutput(path);
    m_task.Destination().SetFilePath(QString());
    m_task.Destination().SetFileName(QString());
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
    if (m_context.CommonOptions().SaveAsSingle)
        m_context.AddTemporaryPath(path);
    return true;
}

int CCorvalaConverter::LoadAndPrint() {
    const CConversionLimits limits = m_context.Limits();
    const QString url = m_task.Options().URL();
    // A local file is loaded by its file address; a path is not an address to Chromium.
    const bool local = m_task.Options().Flags & kOptionLocalFile;
    m_browser->LoadPage(
        local && !url.contains(QStringLiteral("://")) ? QUrl::fromLocalFile(url).toString() : url);
    const bool loaded = WaitWhile(
        [&] {
            const int n = m_browser->NavigationState();
            return n == kNavIdle || n == kNavStarted;
        },
        limits.PageLoadTimeoutMs);
    if (!loaded) {
        if (Stopped())
            return -1;
        // Out of time: print what has arrived, or give up when nothing has.
        if (!m_browser->DocumentArrived()) {
            Fail(QStringLiteral("the page did not load within %1 s")
                     .arg(limits.PageLoadTimeoutMs / 1000));
            return -1;
        }
        m_browser->StopLoading();
        m_task.SetError(kErrorLoadTimedOut);
        qCWarning(lcConvert).noquote()
            << url << "was still loading at the time limit; printed as it was";
    } else if (m_browser->NavigationState() != kNavLoaded) {
        Fail(m_browser->LastError());
        return -1;
    }
    // The settling pause: exactly as long as asked, ended early only by a stop.
    WaitWhile([] { return true; }, limits.SettleMs);
    if (Stopped())
        return -1;

    if (const QString stored = m_task.Destination().FilePath();
        !stored.isEmpty() && !ReserveStoredPath(stored))
        m_task.Destination().SetFilePath(QString());
    if (m_task.Destination().FilePath().isEmpty()) {
        // The title's last read was under way during the pause; it names the file.
        WaitWhile([&] { return m_browser->TitlePending(); }, kTitleReadLimitMs);
        if (Stopped())
            return -1;
        const int chosen = ChooseOutput(m_browser->DocumentTitle());
        if (chosen != 0)
            return chosen;
    }
    const CCorvalaCommonOptions options = m_context.CommonOptions();
    const QString path = m_task.Destination().FilePath();
    m_task.Destination().SetFileName(options.SaveAsSingle ? QString() : GetFileNameFromPath(path));
    m_context.OnTaskChanged(&m_task);

    m_browser->PrintPageToPdf(path, GetCurrentPDFSettings());
    const bool printed = WaitWhile(
        [&] {
            const int p = m_browser->PrintState();
            return p == kPrintIdle || p == kPrintStarted;
        },
        limits.PrintTimeoutMs);
    if (!printed) {
        // Stopped or out of time: make sure this print can no longer write the file.
        if (!Stopped())
            Fail(
                QStringLiteral("printing took longer than %1 s").arg(limits.PrintTimeoutMs / 1000));
        m_browser->CancelPrint();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (
            (m_browser->PrintState() == kPrintIdle || m_browser->PrintState() == kPrintStarted) &&
            std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return -1;
    }
    m_wroteFile = m_browser->PrintState() == kPrintWritten;
    if (!m_wroteFile) {
        Fail(m_browser->LastError());
        return -1;
    }
    return 0;
}

int CCorvalaConverter::ChooseOutput(const QString& title) {
    const CCorvalaCommonOptions options = m_context.CommonOptions();
    const uint32_t flags = m_task.Options().Flags;
    const QString url = m_task.Options().URL();

    QString folder;
    if ((flags & kOptionLocalFile) && options.SaveToSourceFolder)
        folder = GetParentFolder(url);
    if (folder.isEmpty())
        folder = options.OutputFolder;
    if ((flags & kOptionSiteTask) && !(flags & kOptionLocalFile)) {
        const QString sub = SiteSubFolder(url);
        if (!sub.isEmpty()) {
            folder += u'/' + sub;
            if (options.SaveAsSingle)
                m_context.AddTemporaryPath(folder);
        }
    }
    QString name = OutputTitle(url, flags, GetCurrentPDFSettings().NameSource, title);
    if (name.isEmpty())
        name = QStringLiteral("page");
    const QString ext = QStringLiteral("pdf");
    auto pathOf = [&] { return folder + u'/' + name + u'.' + ext; };
    auto claimed = [&](const QString& path) { return m_context.IsOutputClaimed(path); };
    auto taken = [&](const QString& path) { return claimed(path) || PathExists(path); };

    std::atomic<int>& overwrite = AppSettings().Overwrite;
    IFileExistsPrompt* prompt = m_context.FileExistsPrompt();
    int policy = overwrite;
    bool asking = policy == kOverwriteAsk && prompt;
    if (policy == kOverwriteAsk && !prompt)
        policy = kOverwriteNewName;
    for (;;) {
        if (Stopped())
            return -1;
        // A name another page of this run holds (or its merged PDF) is not a file of the
        // user's to ask about, replace or skip: this page takes the next free name.
        if (claimed(pathOf()))
            name = GetUniqueFileTitle(folder, name, ext, taken);
        bool replace = false;
        if (PathExists(pathOf())) {
            if (asking) {
                QString newName = name;
                const int answer = prompt->Ask(folder, newName, ext, m_stop);
                // A stop closes the question: the task is canceled, not skipped.
                if (Stopped())
                    return -1;
                if (answer == kExistsRenameOnce || answer == kOverwriteNewName) {
                    name = newName;
                    policy = answer;
                    continue; // the new name is tested (and asked about) in turn
                }
                if (answer != kExistsOverwriteOnce && answer != kExistsSkipOnce &&
                    answer != kOverwriteReplace && answer != kOverwriteSkip)
                    continue;
                policy = answer;
                asking = false;
                if (policy == kOverwriteReplace || policy == kOverwriteSkip)
                    overwrite = policy; // "always": later tasks of every list act alike
            } else if (policy == kOverwriteNewName) {
                name = GetUniqueFileTitle(folder, name, ext, taken);
                continue;
            }
            if (policy == kExistsSkipOnce || policy == kOverwriteSkip) {
                Fail(pathOf() + QStringLiteral(" exists; skipped"));
                SetErrorIfNone(kErrorSkipped);
                m_skipped = true;
                return 1;
            }
            replace = policy == kExistsOverwriteOnce || policy == kOverwriteReplace;
        }
        if (CreateFolderPath(folder) < 0) {
            Fail(QStringLiteral("cannot create the folder ") + folder);
            SetErrorIfNone(kErrorDestination);
            return -1;
        }
        const QString path = pathOf();
        if (replace) {
            // The user's file stays until the finished print is renamed over it.
            if (!m_context.ClaimOutput(path))
                continue;
        } else {
            // An empty placeholder holds the name until the print replaces it, so that no
            // other page (of this process or another) can be given it meanwhile.
            if (!m_placeholder.Create(path)) {
                if (m_placeholder.LastError() == EEXIST)
                    continue;
                Fail(QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(m_placeholder.LastError())));
                SetErrorIfNone(kErrorDestination);
                return -1;
            }
            if (!m_context.ClaimOutput(path)) {
                m_placeholder.Remove();
                continue;
            }
        }
        m_task.Destination().SetFilePath(path);
        if (policy == kOverwriteNewName && asking)
            overwrite = policy;
        break;
    }
    if (options.SaveAsSingle)
        m_context.AddTemporaryPath(pathOf());
    return 0;
}

void CCorvalaConverter::MakeThumbnail() {
    CThumbnail thumbnail;
    if (MakePdfThumbnail(m_task.Destination().FilePath(), AppSettings().ThumbnailHeight,
                         thumbnail)) {
        m_task.Destination().SetThumbnail(thumbnail);
        m_context.OnTaskChanged(&m_task);
    }
}
