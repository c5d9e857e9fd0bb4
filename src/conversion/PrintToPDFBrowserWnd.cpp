#include "PrintToPDFBrowserWnd.h"

#include "PdfCheck.h"
#include "browser/BrowserEnvironment.h"
#include "browser/CdpConnection.h"
#include "browser/FrameTurns.h"
#include "util/DiskErrors.h"
#include "util/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcConvert)

// One print on its way from Chromium to a file. Whatever ends it, the partial file goes
// unless the print completed and was renamed to the output path.
struct CPrintToPDFBrowserWnd::PrintJob {
    CTabRequestPtr Request;
    QString OutputPath;
    PDFSettings Settings;
    bool Sent = false;  // asked of Chromium (until then it may wait for frames or a reload)
    qint64 PauseMs = 0; // between the page's load and this print
    QByteArray TempPath;
    QString Stream;
    int Fd = -1;
    bool Done = false;
    // Once every byte is in, the file is synced and put in place off the window's thread;
    // a cancel that comes first wins, and the file is then removed instead. Both under Lock.
    std::mutex Lock;
    bool Cancelled = false;

    ~PrintJob() { Discard(); }
    // Syncs, closes and renames the file into place, then answers the print (any thread).
    void Settle() {
        const bool synced = ::fsync(Fd) == 0;
        int error = synced ? 0 : errno;
        if (::close(Fd) != 0 && error == 0)
            error = errno;
        Fd = -1;
        std::lock_guard lock(Lock);
        if (Cancelled) {
            Discard(); // answered already
            return;
        }
        if (error == 0 &&
            ::rename(TempPath.constData(), QFile::encodeName(OutputPath).constData()) != 0)
            error = errno;
        if (error != 0) {
            Discard();
            const QString why = QStringLiteral("Failure at Page.printToPDF: cannot write %1: %2")
                                    .arg(OutputPath, DiskErrorText(error));
            qCWarning(lcConvert).noquote() << why;
            Request->Answer(false, why);
            return;
        }
        TempPath.clear(); // it is the output now
        Request->Answer(true);
    }
    // The print is not wanted any more: answered so, and its file will not be put in place.
    bool Cancel(const QString& why) {
        std::lock_guard lock(Lock);
        Cancelled = true;
        return Request->Answer(false, why);
    }
    void Discard() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
        if (!TempPath.isEmpty())
            ::unlink(TempPath.constData());
        TempPath.clear();
    }
};

// A PDF document on its way from Chromium's network layer into a temporary file.
struct CPrintToPDFBrowserWnd::Capture {
    QString RequestId;
    QString Stream;
    QByteArray Path;
    int Fd = -1;
    // The bytes its response announced (without a content encoding, which Chromium undoes:
    // the document then has another length), or -1.
    int64_t AnnouncedBytes = -1;

    ~Capture() { Discard(); }
    void Discard() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
        if (!Path.isEmpty())
            ::unlink(Path.constData());
        Path.clear();
    }
};

namespace {

// Chromium's own print of one page is never this slow; a call still open then is lost.
constexpr int kPrintCallLimitMs = 30 * 60 * 1000;
// A tab whose page does not answer a trivial question within this time is busy for good.
constexpr int kAnswerLimitMs = 3000;
// A renderer's end is told within moments of a print it failed (and of the tab's question
// that then goes unanswered); this only bounds the wait for one that is never told.
constexpr int kRendererEndLimitMs = 10000;
// Frames on demand: at most one frame in this time (the pace of a screen), and a frame not
// drawn within the limit has failed.
constexpr int kFrameIntervalMs = 16;
constexpr int kFrameLimitMs = 10000;

// Chromium's PDF holds a named destination (where the element landed) only for the ids that
// the page itself links to. A link from another page of a book to "page.html#section" needs
// the section's place all the same: one hidden same-page link per id (and per a[name], which
// the browser falls back on) makes Chromium write them all. They go in a hidden element of
// the head, out of the print and out of the way of the page's own styles and scripts. A page
// of very many ids has its first ones marked: each costs a few dozen bytes of the PDF.
const char kMarkPlacesScript[] = R"JS((() => {
  try {
    const seen = new Set();
    const mark = (name) => {
      if (name && !seen.has(name) && seen.size < 20000)
        seen.add(name);
    };
    for (const e of document.querySelectorAll('[id]'))
      mark(e.getAttribute('id'));
    for (const a of document.querySelectorAll('a[name]'))
      mark(a.getAttribute('name'));
    const head = document.head || document.documentElement;
    if (!head || seen.size === 0)
      return 0;
    const box = document.createElement('div');
    box.hidden = true;
    box.style.setProperty('display', 'none', 'important');
    for (const name of seen) {
      const link = document.createElement('a');
      link.setAttribute('href', '#' + name);
      box.appendChild(link);
    }
    head.appendChild(box);
    return seen.size;
  } catch (e) {
    return -1;
  }
})())JS";

const QString kFramesBinding = QStringLiteral("__corvalaFrames");
// The script context of the question asked before a print (not one of the page's own).
constexpr int kPrintCheckContext = -1;

// Every document of a tab that draws frames on demand says through the binding whether it
// waits for a frame: "1" when it starts to, "0" when it no longer does. It waits while it
// has animation-frame callbacks to run, while a finite animation or transition runs, for
// two frames after an observer starts to observe (its first notification comes with a
// frame), and at its DOMContentLoaded and load for two frames when it has lazy images or
// frames or web fonts (a layout starts their loads), then until its fonts have loaded.
// __corvalaFramesCheck() asks again (and starts what a style change left pending) before
// the print.
const char kFramesScript[] = R"JS((() => {
  const report = globalThis.__corvalaFrames;
  if (typeof report !== 'function') return;
  const raf = window.requestAnimationFrame.bind(window);
  const caf = window.cancelAnimationFrame.bind(window);
  const callbacks = new Set();
  let waiting = 0, reported = false, rechecking = false;
  const animating = () => document.getAnimations().some(a => {
    if (a.playState !== 'running' || !a.effect) return false;
    return Number.isFinite(a.effect.getComputedTiming().endTime);
  });
  const update = () => {
    const wanted = callbacks.size > 0 || waiting > 0 || animating();
    if (wanted && !rechecking) {
      rechecking = true;
      raf(() => { rechecking = false; update(); });
    }
    if (wanted !== reported) { reported = wanted; report(wanted ? '1' : '0'); }
    return wanted;
  };
  const frames = (count) => {
    waiting++;
    const next = (left) => raf(() => {
      if (left > 1) next(left - 1); else { waiting--; update(); }
    });
    next(count);
    update();
  };
  window.requestAnimationFrame = function requestAnimationFrame(callback) {
    if (typeof callback !== 'function') return raf(callback);
    const id = raf(time => {
      callbacks.delete(id);
      try { callback.call(window, time); } finally { update(); }
    });
    callbacks.add(id);
    update();
    return id;
  };
  window.cancelAnimationFrame = function cancelAnimationFrame(id) {
    caf(id);
    if (callbacks.delete(id)) update();
  };
  for (const name of ['IntersectionObserver', 'ResizeObserver']) {
    const proto = window[name] && window[name].prototype;
    if (!proto || typeof proto.observe !== 'function') continue;
    const original = proto.observe;
    proto.observe = function observe(...args) {
      const result = original.apply(this, args);
      frames(2);
      return result;
    };
  }
  const settle = () => {
    if (document.fonts.size > 0 ||
        document.querySelector('img[loading=lazy i], iframe[loading=lazy i]')) frames(2);
    if (document.fonts.status === 'loading') {
      waiting++;
      document.fonts.ready.then(() => { waiting--; update(); });
    }
    update();
  };
  document.addEventListener('DOMContentLoaded', settle, {once: true});
  window.addEventListener('load', settle, {once: true});
  Object.defineProperty(window, '__corvalaFramesCheck', {value: update});
})();)JS";

const QString kNewWindowBinding = QStringLiteral("__corvalaNewWindow");

// A page is printed as itself: a script's new window is refused in the page, as a pop-up
// blocker refuses it (window.open answers null), so that it never asks for anything; the
// address it wanted is told through the binding, for the log. An open that names this
// window, its parent, the top one or a frame of the page ("_self" as a redirect, a frame a
// script writes into) opens no new window, and goes on as the page meant it. New windows that no
// script of the document opens (a link or a form with a new window for its target, a frame of
// another process) are held and closed by the browser's host instead.
const char kNewWindowScript[] = R"JS((() => {
  const report = globalThis.__corvalaNewWindow;
  const original = window.open;
  // A frame of this page's by that name (a target that is no new window).
  const named = (name) => {
    if (window.name === name) return true;
    for (const w of [window, window.top])
      for (let i = 0; i < w.frames.length; ++i)
        try {
          if (w.frames[i].name === name) return true;
        } catch (e) {} // a frame of another origin tells nobody its name
    return false;
  };
  const open = function open(url, target, ...rest) {
    const name = target === undefined ? '' : String(target);
    // This window, its parent, the top one or a frame of the page: no new window.
    if (/^_(self|parent|top)$/i.test(name) || (name && !/^_blank$/i.test(name) && named(name)))
      return original.call(window, url, target, ...rest);
    try {
      if (typeof report === 'function')
        report(url === undefined ? '' : new URL(String(url), document.baseURI).href);
    } catch (e) {}
    return null;
  };
  try {
    Object.defineProperty(window, 'open', {value: open, writable: true, configurable: true});
  } catch (e) {}
})();)JS";

const QString kRefreshBinding = QStringLiteral("__corvalaRefresh");

// The main frame's document says through the binding which refreshes its meta elements
// declare (their contents, as a JSON array): once as its load event begins, before Chromium
// starts the refresh at its end, and again whenever its head changes after that. The event
// of the refresh comes after the report, on the same way from the page.
const char kRefreshScript[] = R"JS((() => {
  const report = globalThis.__corvalaRefresh;
  if (typeof report !== 'function' || window !== window.top) return;
  let last;
  const check = () => {
    const declared = JSON.stringify(Array.from(
        document.querySelectorAll('meta[http-equiv="refresh" i][content]'),
        meta => meta.getAttribute('content')));
    if (declared !== last) { last = declared; report(declared); }
  };
  addEventListener('load', () => {
    check();
    const head = document.head || document.documentElement;
    if (head)
      new MutationObserver(check).observe(head, {subtree: true, childList: true,
          attributes: true, attributeFilter: ['content', 'http-equiv']});
  }, {capture: true, once: true});
})())JS";

QString HeaderValue(const QJsonArray& headers, const QString& name) {
    for (const QJsonValue& header : headers) {
        const QJsonObject h = header.toObject();
        if (h.value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.value(QStringLiteral("value")).toString();
    }
    return QString();
}

// Whether a refresh declaration ("0.5; url=/next.html") has a delay above 0 but under a
// second, read as browsers read it: the number before ';', ',' or a space, of digits and
// dots. Chromium keeps only its whole seconds, so it starts 0.5 as soon as 0.
bool DeclaresDelayUnderASecond(QStringView content, bool* atOnce) {
    const auto space = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
    };
    qsizetype pos = 0;
    while (pos < content.size() && space(content[pos]))
        ++pos;
    const qsizetype start = pos;
    while (pos < content.size() &&
           ((content[pos] >= u'0' && content[pos] <= u'9') || content[pos] == u'.'))
        ++pos;
    if (pos == start || (pos < content.size() && content[pos] != u';' && content[pos] != u',' &&
                         !space(content[pos])))
        return false; // not a refresh
    const QStringView number = content.mid(start, pos - start);
    const auto zero = [](QStringView digits) {
        return std::all_of(digits.begin(), digits.end(),
                           [](QChar c) { return c == u'0' || c == u'.'; });
    };
    if (!zero(number.left(number.indexOf(u'.'))))
        return false; // a second or more
    if (zero(number))
        *atOnce = true;
    return !zero(number);
}

// Types Chromium shows as a document; anything else would be a download.
bool IsPageType(const QString& mime) {
    return mime.isEmpty() || mime.startsWith(QStringLiteral("text/")) ||
           mime.startsWith(QStringLiteral("image/")) ||
           mime.startsWith(QStringLiteral("multipart/")) || mime.endsWith(QStringLiteral("+xml")) ||
           mime.endsWith(QStringLiteral("+json")) || mime == QStringLiteral("application/xml") ||
           mime == QStringLiteral("application/json") ||
           mime == QStringLiteral("application/javascript") ||
           mime == QStringLiteral("application/ecmascript");
}

} // namespace

CPrintToPDFBrowserWnd::CPrintToPDFBrowserWnd(QObject* parent) : CBrowserWndEx(parent) {
    ContextMenusEnabled = 0;
    Muted = 1;
    m_frameTimer = new QTimer(this);
    m_frameTimer->setSingleShot(true);
    connect(m_frameTimer, &QTimer::timeout, this, &CPrintToPDFBrowserWnd::GiveFrames);
}

CPrintToPDFBrowserWnd::~CPrintToPDFBrowserWnd() {
    if (Environment())
        Environment()->FrameTurns().Decline(this);
    // Whoever still waits for this tab hears that it is gone.
    if (m_job) {
        m_job->Discard();
        m_job->Request->Answer(false, QStringLiteral("the tab was closed"));
    }
    for (const std::weak_ptr<PrintJob>& syncing : m_syncing) {
        if (const auto job = syncing.lock())
            job->Cancel(QStringLiteral("the tab was closed"));
    }
    if (m_page.Load)
        m_page.Load->Answer(false, QStringLiteral("the tab was closed"));
    DiscardCapture();
}

CTabRequestPtr CPrintToPDFBrowserWnd::LoadPage(const QString& address) {
    auto load = std::make_shared<CTabRequest>();
    OnMainThread([this, load, address] { StartLoad(load, address); });
    return load;
}

CTabRequestPtr CPrintToPDFBrowserWnd::PrintPageToPdf(const QString& outputPath,
                                                     const PDFSettings& settings) {
    auto print = std::make_shared<CTabRequest>();
    OnMainThread([this, print, outputPath, settings] {
        if (!m_capturedPdf.Get().isEmpty())
            CopyCapturedPdf(print, outputPath);
        else
            PrintStep(print, outputPath, settings);
    });
    return print;
}

void CPrintToPDFBrowserWnd::StopLoading(const CTabRequestPtr& load) {
    OnMainThread([this, load] { StopLoad(load); });
}

void CPrintToPDFBrowserWnd::CancelPrint(const CTabRequestPtr& print) {
    OnMainThread([this, print] { DropPrint(print); });
}

void CPrintToPDFBrowserWnd::FinishPage() {
    OnMainThread([this] { EndPage(); });
}

CTabRequestPtr CPrintToPDFBrowserWnd::ReadLinks() {
    auto read = std::make_shared<CTabRequest>();
    OnMainThread([this, read] { ReadPageLinks(read); });
    return read;
}

void CPrintToPDFBrowserWnd::OnMainThread(std::function<void()> call) {
    // Queued in the order asked, as the requests of one converter follow each other. The
    // pool's tabs go only once no converter can ask anything of them.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CPrintToPDFBrowserWnd::StartLoad(const CTabRequestPtr& load, const QString& address) {
    if (m_page.Load)
        m_page.Load->Answer(false, QStringLiteral("another page was asked for"));
    AbandonPrint(QStringLiteral("another page was asked for"));
    DiscardCapture();
    // The last page's title may still be on its way: it is not this page's.
    ForgetTitleRead();
    m_page = CShownPage();
    m_page.Address = address;
    m_page.Load = load;
    SetHasPage(true);
    LoadStep();
}

void CPrintToPDFBrowserWnd::StopLoad(const CTabRequestPtr& load) {
    if (load != m_page.Load)
        return;
    // Given up on at its time limit: its page may never let its renderer go, and it is
    // printed as it is.
    m_replaceBeforeNext = true;
    m_page.Settled = true;
    if (Environment())
        Environment()->TabGaveUp(TargetId());
    Call(QStringLiteral("Page.stopLoading"), {});
}

void CPrintToPDFBrowserWnd::DropPrint(const CTabRequestPtr& print) {
    if (m_job && m_job->Request == print) {
        CloseStream(m_job->Stream);
        m_job->Discard();
        m_job.reset();
    }
    // A print being synced is not put in place once its cancel has come.
    for (const std::weak_ptr<PrintJob>& syncing : m_syncing) {
        if (const auto job = syncing.lock(); job && job->Request == print) {
            job->Cancel(QStringLiteral("the print was abandoned"));
            break;
        }
    }
    // A print written whole before the cancel came stays written, and its tab is fine.
    if (print->Answer(false, QStringLiteral("the print was abandoned"))) {
        m_replaceBeforeNext = true;
        if (Environment())
            Environment()->TabGaveUp(TargetId());
    }
}

void CPrintToPDFBrowserWnd::ReadPageLinks(const CTabRequestPtr& read) {
    if (m_page.Gone || m_page.Lost || !m_capturedPdf.Get().isEmpty()) {
        read->Answer(false, QStringLiteral("there is no page to read"));
        return;
    }
    // Every link of the document, also those its print hides (a navigation bar) or
    // that lie outside the printed pages: the crawl follows the site, not the print.
    Call(
        QStringLiteral("Runtime.evaluate"),
        {{QStringLiteral("expression"),
          QStringLiteral("Array.from(document.querySelectorAll('a[href], area[href]'), "
                         "a => a.href).filter(h => typeof h === 'string')")},
         {QStringLiteral("returnByValue"), true}},
        [read](const CCdpResult& r) {
            const QJsonValue value =
                r.Result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
            if (!r.Ok || !value.isArray()) {
                read->Answer(false, r.Ok ? QStringLiteral("no links") : r.Error);
                return;
            }
            QStringList links;
            for (const QJsonValue& link : value.toArray())
                links << link.toString();
            read->SetLinks(links);
            read->Answer(true);
        },
        kAnswerLimitMs);
}

void CPrintToPDFBrowserWnd::EndPage() {
    SetHasPage(false);
    // A renderer that stays large after its page (a page of many thousand links) is
    // not kept for the next: which tab's it is cannot be told, so a tab done with its
    // page gives its renderer up while one is.
    if (Environment() && Environment()->HasLargeRenderer())
        m_replaceBeforeNext = true;
    ReplaceTabIfGivenUp();
}

void CPrintToPDFBrowserWnd::ReplaceTabIfGivenUp() {
    if (std::exchange(m_replaceBeforeNext, false) && HasTarget())
        ReplaceTarget();
}

void CPrintToPDFBrowserWnd::AbandonPrint(const QString& why) {
    if (!m_job)
        return;
    CloseStream(m_job->Stream);
    m_job->Discard();
    Fail(*m_job->Request, why);
    m_job.reset();
}

void CPrintToPDFBrowserWnd::LoadStep() {
    const int load = ++m_loadSerial;
    ReplaceTabIfGivenUp();
    // A tab that drew as usual for the last page only (or that may no longer draw on
    // demand) is replaced by the kind wanted now.
    m_normalTabForPage = false;
    if (HasTarget() && FramesOnDemand() != WantsFramesOnDemand())
        ReplaceTarget();
    if (!m_targetUsed || !HasTarget()) {
        m_targetUsed = true;
        Navigate(m_page.Address);
        return;
    }
    // The last page may keep its renderer busy for good (a script that never yields, begun
    // after it printed): a tab that does not answer a trivial question is replaced before
    // the next page goes to it. Meanwhile nothing of the last page counts for the next.
    IgnorePageEvents();
    Call(
        QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), QStringLiteral("0")}},
        [this, load](const CCdpResult& r) {
            if (load != m_loadSerial)
                return; // another page was asked for meanwhile
            if (!r.Ok)
                ReplaceTarget();
            m_targetUsed = true;
            Navigate(m_page.Address);
        },
        kAnswerLimitMs);
}

void CPrintToPDFBrowserWnd::OnNavigationStateChanged(int state) {
    if (!m_page.Load)
        return;
    if (m_page.Reloading && (state == kNavLoaded || state == kNavFailed)) {
        // The page loaded again in a new tab after its first one failed it (or went on to
        // where it was redirected).
        m_page.Reloading = false;
        m_page.Settled = true;
        if (!m_page.LoadedClock.isValid())
            m_page.LoadedClock.start();
        if (auto after = std::exchange(m_page.AfterReload, {}))
            after(state == kNavLoaded);
        return;
    }
    if (state == kNavLoaded)
        m_page.LoadedClock.start();
    if (state == kNavLoaded) {
        // Within the same document (only its fragment changed) no new document arrives:
        // the one shown is this page's.
        m_page.Load->SetDocumentArrived(DocumentArrived());
        m_page.Load->SetUsedAddress(UsedAddress());
        m_page.Load->Answer(true);
        m_page.Settled = true;
    } else if (state == kNavFailed)
        Fail(*m_page.Load, LastError());
}

bool CPrintToPDFBrowserWnd::ChromiumLeftPage() const {
    // During the close itself the calls under way fail before the loss is announced.
    CCdpConnection* connection = Environment() ? Environment()->Connection() : nullptr;
    return m_page.Lost || (connection && !connection->IsOpen());
}

void CPrintToPDFBrowserWnd::Fail(CTabRequest& request, const QString& error) {
    if (ChromiumLeftPage())
        request.AnswerBrowserLost(error);
    else
        request.Answer(false, error);
}

void CPrintToPDFBrowserWnd::OnDocumentArrived(bool arrived) {
    if (m_page.Load)
        m_page.Load->SetDocumentArrived(arrived);
}

void CPrintToPDFBrowserWnd::OnTitleReadPending(bool pending) {
    if (m_page.Load)
        m_page.Load->SetTitlePending(pending);
}

void CPrintToPDFBrowserWnd::OnDocumentTitleChanged(const QString& title) {
    // A PDF document has no title of its own; the page still shown meanwhile is not it.
    // Only the page's own document names it: until it has arrived, what reports a title is
    // the document shown before.
    if (m_page.Load && m_page.Load->DocumentArrived() && !m_capture &&
        m_capturedPdf.Get().isEmpty())
        m_page.Load->SetTitle(title);
}

void CPrintToPDFBrowserWnd::CloseStream(QString& stream) {
    if (!stream.isEmpty())
        Call(QStringLiteral("IO.close"), {{QStringLiteral("handle"), std::exchange(stream, {})}});
}

void CPrintToPDFBrowserWnd::PrintStep(const CTabRequestPtr& request, const QString& outputPath,
                                      const PDFSettings& settings) {
    AbandonPrint(QStringLiteral("another print was asked for")); // superseded
    if (m_page.Gone && !m_page.Reloading) {
        // The page went with its tab or its renderer, which said why.
        Fail(*request, LastError());
        return;
    }
    auto job = std::make_shared<PrintJob>();
    m_job = job;
    job->Request = request;
    job->OutputPath = outputPath;
    job->Settings = settings;
    job->PauseMs = m_page.LoadedClock.isValid() ? m_page.LoadedClock.elapsed() : 0;
    if (m_page.Lost) {
        // A new Chromium's tab shows a blank page, not this one.
        FinishPrint(job, QStringLiteral("Chromium went away while the page was open"));
        return;
    }
    if (!HasTarget() && !m_page.Reloading) {
        FinishPrint(job, QStringLiteral("there is no page to print"));
        return;
    }
    job->Fd = CreateFileBeside(job->OutputPath, ".part-", job->TempPath);
    if (job->Fd < 0) {
        const QString why = DiskErrorText(errno);
        job->TempPath.clear();
        FinishPrint(job, QStringLiteral("cannot write beside %1: %2").arg(job->OutputPath, why));
        return;
    }
    SendPrintWhenReady(job);
}

void CPrintToPDFBrowserWnd::SendPrintWhenReady(const std::shared_ptr<PrintJob>& job) {
    if (job != m_job)
        return; // abandoned meanwhile
    if (m_page.Reloading || m_page.RedirectAtOnce) {
        // The page's next document is on its way, or is to come at once (a "page moved"
        // stub): that is the one printed.
        m_page.AfterReload = [this, job](bool loaded) { PrintAfterReload(job, loaded); };
        return;
    }
    if (!FramesOnDemand()) {
        SendPrint(job);
        return;
    }
    // The page may wait for a frame to show what it is to print (a style changed by a
    // timer starts a transition only in one): it has the frames it asks for first.
    Call(
        QStringLiteral("Runtime.evaluate"),
        {{QStringLiteral("expression"),
          QStringLiteral("typeof __corvalaFramesCheck === 'function' && "
                         "__corvalaFramesCheck() === true")},
         {QStringLiteral("returnByValue"), true}},
        [this, job](const CCdpResult& r) {
            if (job != m_job)
                return;
            if (r.Ok && r.Result.value(QStringLiteral("result"))
                            .toObject()
                            .value(QStringLiteral("value"))
                            .toBool())
                m_page.FrameWanters.insert(kPrintCheckContext);
            // Sent as soon as the page asks for no more frames (or may have no more).
            m_page.AfterFrames = [this, job] {
                if (m_page.Reloading)
                    SendPrintWhenReady(job);
                else
                    SendPrint(job);
            };
            GiveFrames();
        },
        kAnswerLimitMs);
}

void CPrintToPDFBrowserWnd::PrintAfterReload(const std::shared_ptr<PrintJob>& job, bool loaded) {
    if (job != m_job)
        return;
    if (!loaded) {
        FinishPrint(job, LastError());
        return;
    }
    // The page loaded again has the pause it had the first time before it is printed.
    QTimer::singleShot(job->PauseMs, this, [this, job] { SendPrintWhenReady(job); });
}

bool CPrintToPDFBrowserWnd::PageThereToPrint(const std::shared_ptr<PrintJob>& job) {
    if (m_page.Gone) {
        FinishPrint(job, LastError());
        return false;
    }
    if (!HasTarget()) {
        FinishPrint(job, QStringLiteral("there is no page to print"));
        return false;
    }
    return true;
}

void CPrintToPDFBrowserWnd::SendPrint(const std::shared_ptr<PrintJob>& job) {
    if (job != m_job || !PageThereToPrint(job))
        return;
    // The print goes ahead whatever the page made of the marks: without them only links
    // into its sections from other pages land less precisely.
    Call(
        QStringLiteral("Runtime.evaluate"),
        {{QStringLiteral("expression"), QString::fromLatin1(kMarkPlacesScript)},
         {QStringLiteral("returnByValue"), true}},
        [this, job](const CCdpResult&) { SendMarkedPrint(job); }, kAnswerLimitMs);
}

void CPrintToPDFBrowserWnd::SendMarkedPrint(const std::shared_ptr<PrintJob>& job) {
    if (job != m_job)
        return;
    // The load is answered at the document's load event, and Chromium schedules a refresh
    // the document has only right after that event: by the page's answer to the marks, such
    // a refresh is known, and the stub it leaves is not printed. A print that reached the
    // page first would be of the stub.
    if (m_page.Reloading || m_page.RedirectAtOnce) {
        // The tab went meanwhile, or the page goes on to its next document: the page is
        // marked again once that has loaded.
        SendPrintWhenReady(job);
        return;
    }
    if (!PageThereToPrint(job))
        return;
    job->Sent = true;
    // A large page may take its time: the converter's own print limit ends a print that
    // takes too long, this one only frees a call that is never answered.
    QElapsedTimer clock;
    clock.start();
    Call(
        QStringLiteral("Page.printToPDF"), BuildPrintToPdfParams(job->Settings),
        [this, job, clock](const CCdpResult& r) {
            QString stream = r.Result.value(QStringLiteral("stream")).toString();
            job->Request->SetRenderMs(clock.elapsed());
            if (job != m_job) {
                CloseStream(stream); // the print was abandoned meanwhile
                return;
            }
            if (!r.Ok) {
                PrintRefused(job, r.Error);
                return;
            }
            job->Stream = stream;
            ReadStream(
                stream, job->Fd, job->OutputPath,
                [this, job] { return job == m_job && job->Fd >= 0; },
                [this, job](const QString& error) { FinishPrint(job, error); });
        },
        kPrintCallLimitMs);
}

void CPrintToPDFBrowserWnd::ReadStream(const QString& stream, int fd, const QString& file,
                                       std::function<bool()> wanted,
                                       std::function<void(const QString& error)> done,
                                       int64_t limit, int64_t read) {
    Call(QStringLiteral("IO.read"),
         {{QStringLiteral("handle"), stream}, {QStringLiteral("size"), 1 << 20}},
         [this, stream, fd, file, wanted, done, limit, read](const CCdpResult& r) {
             if (!wanted())
                 return; // abandoned meanwhile: whoever did so closes the stream
             if (!r.Ok) {
                 done(r.Error);
                 return;
             }
             const QString data = r.Result.value(QStringLiteral("data")).toString();
             const QByteArray bytes = r.Result.value(QStringLiteral("base64Encoded")).toBool()
                                          ? QByteArray::fromBase64(data.toLatin1())
                                          : data.toUtf8();
             if (limit >= 0 && read + bytes.size() > limit)
                 done(QStringLiteral("the document is larger than %1 MiB").arg(limit >> 20));
             else if (!WriteAllBytes(fd, bytes))
                 done(QStringLiteral("cannot write %1: %2").arg(file, DiskErrorText(errno)));
             else if (r.Result.value(QStringLiteral("eof")).toBool())
                 done(QString());
             else
                 ReadStream(stream, fd, file, wanted, done, limit, read + bytes.size());
         });
}

void CPrintToPDFBrowserWnd::PrintRefused(const std::shared_ptr<PrintJob>& job,
                                         const QString& error) {
    if (error.contains(QStringLiteral("Page range exceeds page count"))) {
        // Chromium refuses a range that leaves no page, without saying how many there are:
        // the page printed whole tells.
        const QString asked = QStringLiteral("the pages asked for (%1) are past the page's end")
                                  .arg(job->Settings.PageRanges);
        QJsonObject params = BuildPrintToPdfParams(job->Settings);
        params.remove(QStringLiteral("pageRanges"));
        Call(
            QStringLiteral("Page.printToPDF"), params,
            [this, job, asked](const CCdpResult& r) {
                QString stream = r.Result.value(QStringLiteral("stream")).toString();
                if (job != m_job) {
                    CloseStream(stream);
                    return;
                }
                // The whole print streams into a scratch file of its own, within a
                // document's bound, to be counted there: a long page is never held in
                // memory for it.
                auto whole = std::make_shared<Capture>();
                whole->Fd =
                    r.Ok ? CreateFileBeside(QDir::tempPath() + QStringLiteral("/corvala-count"),
                                            "-", whole->Path)
                         : -1;
                if (whole->Fd < 0) {
                    CloseStream(stream);
                    FinishPrint(job, asked, true);
                    return;
                }
                job->Stream = stream; // closed with the print, whatever ends it
                ReadStream(
                    stream, whole->Fd, QFile::decodeName(whole->Path),
                    [this, job] { return job == m_job; },
                    [this, job, asked, whole](const QString& error) {
                        if (!error.isEmpty()) {
                            FinishPrint(job, asked, true);
                            return;
                        }
                        QPointer<CPrintToPDFBrowserWnd> self(this);
                        QThreadPool::globalInstance()->start([self, job, asked, whole] {
                            const int pages = PdfPageCount(QFile::decodeName(whole->Path));
                            QMetaObject::invokeMethod(
                                QCoreApplication::instance(),
                                [self, job, asked, pages] {
                                    if (!self || job != self->m_job)
                                        return;
                                    self->FinishPrint(
                                        job,
                                        pages <= 0 ? asked
                                        : pages == 1
                                            ? asked + QStringLiteral(": it has 1 page")
                                            : asked +
                                                  QStringLiteral(": it has %1 pages").arg(pages),
                                        true);
                                },
                                Qt::QueuedConnection);
                        });
                    },
                    MaxDocumentBytes);
            },
            kPrintCallLimitMs);
        return;
    }
    // A renderer ended for its memory fails the print at once, and its end is told a
    // moment later (the tabs it held are told together): the print's failure waits for it
    // when the renderer no longer answers, so that the page says why it went. A renderer
    // that answers refused the print itself.
    Call(
        QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), QStringLiteral("0")}},
        [this, job, error](const CCdpResult& r) {
            if (job != m_job)
                return; // answered meanwhile, by the renderer's end
            if (r.Ok) {
                FinishPrint(job, error);
                return;
            }
            QTimer::singleShot(kRendererEndLimitMs, this, [this, job, error] {
                if (job == m_job)
                    FinishPrint(job, error);
            });
        },
        kAnswerLimitMs);
}

void CPrintToPDFBrowserWnd::FinishPrint(std::shared_ptr<PrintJob> job, const QString& error,
                                        bool plainWords) {
    // Chromium keeps a stream until it is closed, whatever ended the print.
    CloseStream(job->Stream);
    if (error.isEmpty()) {
        // Every byte is in. Syncing may take a while on a slow disk or mount: it is done off
        // the window's thread, which serves the other tabs (and, in the desktop program, the
        // window), and the print is answered once its file is in place. The tab is free for
        // its next page meanwhile.
        if (job == m_job)
            m_job.reset();
        if (Environment())
            Environment()->TabPrinted();
        KeepSyncing(job);
        QThreadPool::globalInstance()->start([job] { job->Settle(); });
        return;
    }
    job->Discard();
    if (job == m_job)
        m_job.reset();
    const QString why = plainWords ? error : QStringLiteral("Failure at Page.printToPDF: ") + error;
    SetLastError(why);
    Fail(*job->Request, why);
}

void CPrintToPDFBrowserWnd::OnTargetLost() {
    m_targetUsed = false;
    // The page shown went with Chromium: whatever of it is still asked for fails as lost.
    m_page.Lost = m_page.Load != nullptr;
    // Chromium went away: no frame or reload is to come, and a print waiting for either
    // fails below with the rest.
    m_frameInFlight = false;
    m_page.FrameWanters.clear();
    m_page.AfterFrames = {};
    m_page.Reloading = false;
    m_page.AfterReload = {};
    if (m_job) {
        m_job->Stream.clear(); // gone with Chromium
        FinishPrint(m_job, QStringLiteral("Chromium went away while printing"));
    }
    if (m_capture) {
        m_capture.reset();
        EndNavigation(false, QStringLiteral("Chromium went away while the page was loading."));
    }
    CBrowserWndEx::OnTargetLost();
}

void CPrintToPDFBrowserWnd::OnTargetReplaced() {
    m_targetUsed = false;
    m_frameInFlight = false;
    m_page.FrameWanters.clear();
    // Nobody waits for the old page any more: its print and its document just go. A print
    // not yet sent that waits for the page to load again in the new tab stays.
    if (m_job && !(m_page.Reloading && !m_job->Sent)) {
        m_job->Stream.clear(); // closed with the target
        m_job->Discard();
        m_job->Request->Answer(false, QStringLiteral("the tab was replaced"));
        m_job.reset();
    }
    if (m_capture) {
        m_capture->Stream.clear();
        m_capture.reset();
    }
}

// ---- documents that are files, not pages ----

bool CPrintToPDFBrowserWnd::WantsFramesOnDemand() const {
    return FramesOnDemandWanted && !m_normalTabForPage && Environment() &&
           Environment()->FramesOnDemand();
}

void CPrintToPDFBrowserWnd::OnTargetClosed() {
    // A page loading, or loaded and not yet printed, loads again in a new tab; a tab that
    // drew on demand gives way to one that draws as usual.
    const bool pageWaits = m_page.Load &&
                           (!m_page.Load->IsAnswered() || m_page.Load->Succeeded()) &&
                           !(m_job && m_job->Sent) && m_capturedPdf.Get().isEmpty() && !m_capture;
    // Twice for one page is enough: a page whose tab always goes fails.
    if (pageWaits && m_page.Reloads < 2) {
        ReloadInNewTab(QStringLiteral("Chromium closed the page's tab"), FramesOnDemand());
        return;
    }
    // The page went with its tab: the new tab's blank page is not it.
    m_page.Gone = true;
    CBrowserWndEx::OnTargetClosed();
}

void CPrintToPDFBrowserWnd::OnRendererEnded(bool forMemory, bool shared) {
    const int limit = Environment() ? Environment()->MaxPageMemory() : 0;
    const QString why =
        !forMemory ? QStringLiteral("the page's renderer crashed")
        : shared   ? QStringLiteral("its renderer, which it shared with other pages, used more "
                                      "than %1 MiB")
                       .arg(limit)
                 : QStringLiteral("the page used more than %1 MiB").arg(limit);
    SetLastError(why);
    // The page went with its renderer. Alone in it, it was the cause; beside other pages,
    // nothing is known of it, and it is converted again (as when Chromium goes away).
    m_page.Gone = true;
    m_page.Lost = forMemory && shared;
    m_page.Reloading = false;
    m_page.AfterReload = {};
    m_page.AfterFrames = {};
    AbandonPrint(why);
    if (m_page.Load && !m_page.Load->IsAnswered())
        Fail(*m_page.Load, why);
    DiscardCapture();
    // The next page has a fresh renderer.
    ReplaceTarget();
}

void CPrintToPDFBrowserWnd::ReloadInNewTab(const QString& why, bool normal) {
    ++m_frameFallbacks;
    ++m_page.Reloads;
    qCWarning(lcConvert).noquote()
        << m_page.Address << ":" << why << "; the page is loaded again in a new tab"
        << (normal ? "that draws as usual" : "");
    if (normal)
        m_normalTabForPage = true;
    // A print still to be sent waits for the page's new load.
    m_page.Reloading = m_page.Load && m_page.Load->IsAnswered();
    m_page.AfterFrames = {};
    if (m_page.Reloading && m_job && !m_job->Sent)
        SendPrintWhenReady(m_job); // it waits for the new load
    m_page.Settled = false;
    m_page.RedirectAtOnce = false; // the new tab's document has its own
    m_page.RefusingNavigation = false;
    m_page.DocumentStopped = false;
    m_page.Documents = 0;
    ReplaceTarget();
    m_targetUsed = true;
    Navigate(m_page.Address);
}

void CPrintToPDFBrowserWnd::OnFramesReport(int context, bool wanted) {
    if (wanted) {
        m_page.FrameWanters.insert(context);
    } else {
        m_page.FrameWanters.remove(context);
        m_page.FrameWanters.remove(kPrintCheckContext); // the page answered it
    }
    GiveFrames();
}

void CPrintToPDFBrowserWnd::GiveFrames() {
    if (m_frameInFlight)
        return; // the next one follows its answer
    const bool loaded = m_page.LoadedClock.isValid();
    const bool mayHave = !loaded || m_page.FramesAfterLoad < kMaxFramesAfterLoad;
    CFrameTurns* turns = Environment() ? &Environment()->FrameTurns() : nullptr;
    if (m_page.FrameWanters.isEmpty() || !mayHave || !FramesOnDemand() || !HasTarget()) {
        m_frameTimer->stop();
        if (turns)
            turns->Decline(this);
        if (auto after = std::exchange(m_page.AfterFrames, {}))
            after();
        return;
    }
    if (m_lastFrame.isValid() && m_lastFrame.elapsed() < kFrameIntervalMs) {
        // Another tab may begin its frame meanwhile.
        turns->Decline(this);
        if (!m_frameTimer->isActive())
            m_frameTimer->start(int(kFrameIntervalMs - m_lastFrame.elapsed()));
        return;
    }
    // Chromium takes one begun frame at a time across its tabs (see CFrameTurns).
    const std::shared_ptr<CFrameTurn> turn = turns->Take(this, [this] { GiveFrames(); });
    if (!turn)
        return; // again at this tab's turn
    m_lastFrame.start();
    m_frameInFlight = true;
    ++m_framesGiven;
    if (loaded)
        ++m_page.FramesAfterLoad;
    const QString target = TargetId();
    // Only what the frame runs is wanted (callbacks, observers, animations, layout): the
    // print draws the page itself, so the frame is not drawn.
    Call(
        QStringLiteral("HeadlessExperimental.beginFrame"),
        {{QStringLiteral("noDisplayUpdates"), true}},
        [this, target, turn](const CCdpResult& r) {
            // Given back with the answer, whatever became of the tab: no other tab's frame
            // may begin before Chromium is done with this one.
            turn->Release();
            if (target != TargetId() || !m_frameInFlight)
                return; // the tab was replaced meanwhile
            m_frameInFlight = false;
            if (!r.Ok) {
                if (r.Error.contains(QStringLiteral("wasn't found")) ||
                    r.Error.contains(QStringLiteral("only supported")))
                    Environment()->FramesOnDemandFailed(r.Error);
                ReloadInNewTab(QStringLiteral("a frame failed (%1)").arg(r.Error), true);
                return;
            }
            GiveFrames();
        },
        kFrameLimitMs);
}

void CPrintToPDFBrowserWnd::OnTargetReady(std::function<void()> done) {
    // Every document's response stops here first, so that a PDF or another file is known
    // for what it is before Chromium shows it in a viewer or refuses it as a download.
    // Every document's request stops here too, so that a page that has loaded cannot go
    // elsewhere before it is printed.
    auto documents = [](const char* stage) {
        return QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")},
                           {QStringLiteral("resourceType"), QStringLiteral("Document")},
                           {QStringLiteral("requestStage"), QString::fromLatin1(stage)}};
    };
    Call(QStringLiteral("Fetch.enable"),
         {{QStringLiteral("patterns"), QJsonArray{documents("Request"), documents("Response")}}});
    Call(QStringLiteral("Runtime.addBinding"), {{QStringLiteral("name"), kNewWindowBinding}});
    Call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
         {{QStringLiteral("source"), QString::fromLatin1(kNewWindowScript)}});
    // What refresh a document declares is known before Chromium starts it.
    Call(QStringLiteral("Runtime.addBinding"), {{QStringLiteral("name"), kRefreshBinding}});
    Call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
         {{QStringLiteral("source"), QString::fromLatin1(kRefreshScript)}});
    if (FramesOnDemand()) {
        Call(QStringLiteral("Runtime.addBinding"), {{QStringLiteral("name"), kFramesBinding}});
        Call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
             {{QStringLiteral("source"), QString::fromLatin1(kFramesScript)}});
    }
    CBrowserWndEx::OnTargetReady(std::move(done));
}

void CPrintToPDFBrowserWnd::OnSessionEvent(const QString& method, const QJsonObject& params) {
    if (method == QStringLiteral("Fetch.requestPaused")) {
        // Paused before its request is sent, or once its response has come.
        if (params.contains(QStringLiteral("responseStatusCode")) ||
            params.contains(QStringLiteral("responseErrorReason")))
            OnResponsePaused(params);
        else
            OnRequestPaused(params);
        return;
    }
    const bool mainFrame = params.value(QStringLiteral("frameId")).toString() == TargetId();
    if (method == QStringLiteral("Page.frameStoppedLoading") && mainFrame) {
        m_page.DocumentStopped = true;
    } else if (method == QStringLiteral("Page.frameScheduledNavigation") && mainFrame) {
        // A refresh at once that the document has when its load ends ("page moved" stubs) is
        // a redirect: Chromium schedules it then, before the frame stops loading. One that a
        // script adds later, however short (Chromium counts whole seconds: 0.5 is 0), is the
        // page going elsewhere.
        const QString reason = params.value(QStringLiteral("reason")).toString();
        m_page.RedirectAtOnce = params.value(QStringLiteral("delay")).toDouble() == 0 &&
                                (reason == QStringLiteral("metaTagRefresh") ||
                                 reason == QStringLiteral("httpHeaderRefresh")) &&
                                !m_page.DocumentStopped && !RefreshDeclaredWithADelay();
    } else if (method == QStringLiteral("Page.frameClearedScheduledNavigation") && mainFrame) {
        // The scheduled navigation has run: one that began a new document was counted and
        // a print waits for that document; one that did not (dropped, or within the same
        // document) leaves the page as it is, and a print waiting for it goes on.
        if (std::exchange(m_page.RedirectAtOnce, false) && !m_page.Reloading && m_job &&
            !m_job->Sent) {
            m_page.AfterReload = {};
            SendPrintWhenReady(m_job);
        }
    } else if (method == QStringLiteral("Page.frameStartedNavigating") && mainFrame &&
               !params.value(QStringLiteral("navigationType"))
                    .toString()
                    .startsWith(QStringLiteral("same"))) {
        if (RefuseNewDocument(params))
            return; // not a document of this page's: nothing of it counts
    }
    if (method == QStringLiteral("Runtime.bindingCalled") &&
        params.value(QStringLiteral("name")).toString() == kNewWindowBinding) {
        OnNewWindowRefused(params.value(QStringLiteral("payload")).toString());
        return;
    }
    if (method == QStringLiteral("Runtime.bindingCalled") &&
        params.value(QStringLiteral("name")).toString() == kRefreshBinding) {
        m_page.RefreshMetas.clear();
        const QJsonArray declared =
            QJsonDocument::fromJson(params.value(QStringLiteral("payload")).toString().toUtf8())
                .array();
        for (const QJsonValue& content : declared)
            m_page.RefreshMetas << content.toString();
        return;
    }
    if (method == QStringLiteral("Runtime.bindingCalled") &&
        params.value(QStringLiteral("name")).toString() == kFramesBinding) {
        OnFramesReport(params.value(QStringLiteral("executionContextId")).toInt(),
                       params.value(QStringLiteral("payload")).toString() == QStringLiteral("1"));
        return;
    }
    // A document gone asks for nothing any more.
    if (method == QStringLiteral("Runtime.executionContextDestroyed")) {
        m_page.FrameWanters.remove(params.value(QStringLiteral("executionContextId")).toInt());
        GiveFrames();
    } else if (method == QStringLiteral("Runtime.executionContextsCleared")) {
        m_page.FrameWanters.clear();
        GiveFrames();
    }
    CBrowserWndEx::OnSessionEvent(method, params);
}

bool CPrintToPDFBrowserWnd::RefuseNewDocument(const QJsonObject& params) {
    // Once the page has loaded it is printed as it is: it may not go elsewhere first.
    m_page.RefusingNavigation =
        m_page.KeepsReloading || (m_page.Settled && !std::exchange(m_page.RedirectAtOnce, false));
    if (m_page.RefusingNavigation) {
        if (!m_page.KeepsReloading)
            qCWarning(lcConvert).noquote() << m_page.Address << ": the page tried to go to"
                                           << params.value(QStringLiteral("url")).toString()
                                           << "after it loaded; it is printed as it was";
        return true;
    }
    // A server's redirects reach the page as one new document; a refresh at once to itself
    // or a reload as it loads would go on for ever (thousands of requests in the time limit).
    if (++m_page.Documents > kMaxDocumentsPerPage) {
        GiveUpReloadingPage();
        return true;
    }
    m_page.DocumentStopped = false;
    m_page.RefreshMetas.clear(); // the new document reports its own
    if (m_page.Settled && m_page.Load) {
        // Redirected after its load: a print waits for the new document.
        m_page.Reloading = true;
    }
    return false;
}

bool CPrintToPDFBrowserWnd::RefreshDeclaredWithADelay() const {
    // A stub that moved says 0, also beside a longer one; a page that shows itself a while
    // first says more (0.5). Nothing under a second declared: the refresh is taken as it came.
    bool atOnce = false;
    bool underASecond = DeclaresDelayUnderASecond(m_page.RefreshHeader, &atOnce);
    for (const QString& content : m_page.RefreshMetas)
        underASecond = DeclaresDelayUnderASecond(content, &atOnce) || underASecond;
    return underASecond && !atOnce;
}

void CPrintToPDFBrowserWnd::GiveUpReloadingPage() {
    const QString why = QStringLiteral("the page keeps loading itself again");
    qCWarning(lcConvert).noquote() << m_page.Address << ":" << why << "(more than"
                                   << kMaxDocumentsPerPage << "documents); it fails";
    // Its next document's request (on its way) is refused, and so is every later one.
    m_page.KeepsReloading = true;
    m_page.RefusingNavigation = true;
    m_page.Gone = true;
    m_page.Reloading = false;
    m_page.AfterReload = {};
    m_page.AfterFrames = {};
    // Its scripts may go on asking: the next page has a fresh tab.
    m_replaceBeforeNext = true;
    Call(QStringLiteral("Page.stopLoading"), {});
    AbandonPrint(why);
    EndNavigation(false, why); // a load still waiting fails with it
}

void CPrintToPDFBrowserWnd::OnNewWindowRefused(const QString& url) {
    qCWarning(lcConvert).noquote() << m_page.Address << ": the page tried to open" << url
                                   << "in a new window; it was refused and the page is printed "
                                      "as itself";
}

void CPrintToPDFBrowserWnd::OnRequestPaused(const QJsonObject& params) {
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    if (m_page.RefusingNavigation &&
        params.value(QStringLiteral("frameId")).toString() == TargetId()) {
        // Aborted, Chromium keeps the page it has instead of showing an error page.
        Call(QStringLiteral("Fetch.failRequest"),
             {{QStringLiteral("requestId"), requestId},
              {QStringLiteral("errorReason"), QStringLiteral("Aborted")}});
        return;
    }
    Call(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), requestId}});
}

void CPrintToPDFBrowserWnd::OnResponseFailed(const QJsonObject& params) {
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    const QString reason = params.value(QStringLiteral("responseErrorReason")).toString();
    // The main document's body failed after its headers came: Chromium would show what
    // came of it as if it were the page (a blank one for compressed content that cannot be
    // undone, half a page for a body cut off before its length). Without the network's
    // events only that it failed is told, not why: its compression, when it had one, is
    // what broke (a compressed body cut off is damaged too), and a body without one can
    // only have stopped short. Such a page fails: printed, it would be "completed" with
    // part of the page or none of it, and a later run may well get all of it. A load ended
    // on purpose (stopped at its time limit and printed as it is, or refused) is no such
    // failure.
    const bool bodyFailed = requestId == m_page.BodyRequest && m_page.Load &&
                            !m_page.Load->IsAnswered() && reason != QStringLiteral("Aborted") &&
                            reason != QStringLiteral("BlockedByClient");
    Call(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), requestId}});
    if (!bodyFailed)
        return;
    qCWarning(lcConvert).noquote() << m_page.Address << ": its body failed to load:" << reason;
    EndNavigation(false, m_page.BodyEncoded
                             ? QStringLiteral("the page's compressed content is damaged")
                             : QStringLiteral("the download was cut off"));
}

void CPrintToPDFBrowserWnd::OnResponsePaused(const QJsonObject& params) {
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    if (params.contains(QStringLiteral("responseErrorReason")) &&
        !params.contains(QStringLiteral("responseStatusCode"))) {
        OnResponseFailed(params);
        return;
    }
    const int status = params.value(QStringLiteral("responseStatusCode")).toInt();
    // Every document's response stops here, redirects and errors too: the last one of the
    // main frame's document is its status.
    DocumentResponse(params.value(QStringLiteral("frameId")).toString(),
                     params.value(QStringLiteral("networkId")).toString(), status);
    const QJsonArray headers = params.value(QStringLiteral("responseHeaders")).toArray();
    if (params.value(QStringLiteral("frameId")).toString() == TargetId())
        m_page.RefreshHeader = HeaderValue(headers, QStringLiteral("Refresh"));
    const QString mime = HeaderValue(headers, QStringLiteral("Content-Type"))
                             .section(u';', 0, 0)
                             .trimmed()
                             .toLower();
    const bool attachment = HeaderValue(headers, QStringLiteral("Content-Disposition"))
                                .trimmed()
                                .startsWith(QStringLiteral("attachment"), Qt::CaseInsensitive);
    // Redirects, errors and the documents of frames inside the page go on as they are.
    const bool mainDocument = params.value(QStringLiteral("frameId")).toString() == TargetId() &&
                              status >= 200 && status < 300;
    const QString encoding = HeaderValue(headers, QStringLiteral("Content-Encoding")).trimmed();
    const bool encoded =
        !encoding.isEmpty() && encoding.compare(QStringLiteral("identity"), Qt::CaseInsensitive);
    bool lengthOk = false;
    const int64_t announced =
        HeaderValue(headers, QStringLiteral("Content-Length")).trimmed().toLongLong(&lengthOk);
    if (mainDocument) {
        // Its body may still fail on its way (see OnResponseFailed).
        m_page.BodyRequest = requestId;
        m_page.BodyEncoded = encoded;
    }
    if (mainDocument && (mime == QStringLiteral("application/pdf") ||
                         mime == QStringLiteral("application/x-pdf"))) {
        DiscardCapture();
        auto capture = std::make_shared<Capture>();
        capture->RequestId = requestId;
        if (!encoded && lengthOk)
            capture->AnnouncedBytes = announced;
        capture->Fd = CreateFileBeside(QDir::tempPath() + QStringLiteral("/corvala-document"), "-",
                                       capture->Path);
        m_capture = capture;
        if (capture->Fd < 0) {
            FinishCapture(capture, QStringLiteral("cannot write in %1: %2")
                                       .arg(QDir::tempPath(), DiskErrorText(errno)));
            return;
        }
        Call(QStringLiteral("Fetch.takeResponseBodyAsStream"),
             {{QStringLiteral("requestId"), requestId}}, [this, capture](const CCdpResult& r) {
                 QString stream = r.Result.value(QStringLiteral("stream")).toString();
                 if (capture != m_capture) {
                     CloseStream(stream);
                     return;
                 }
                 if (!r.Ok) {
                     FinishCapture(capture, r.Error);
                     return;
                 }
                 capture->Stream = stream;
                 ReadStream(
                     stream, capture->Fd, QFile::decodeName(capture->Path),
                     [this, capture] { return capture == m_capture; },
                     [this, capture](const QString& error) { FinishCapture(capture, error); },
                     MaxDocumentBytes);
             });
        return;
    }
    if (mainDocument && (attachment || !IsPageType(mime))) {
        Call(QStringLiteral("Fetch.failRequest"),
             {{QStringLiteral("requestId"), requestId},
              {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}});
        const QString type = mime.isEmpty() ? QStringLiteral("unknown") : mime;
        EndNavigation(false, attachment
                                 ? QStringLiteral("the page is a download (a file of type %1 "
                                                  "to be saved, not shown)")
                                       .arg(type)
                                 : QStringLiteral("the address gives a file of type %1, "
                                                  "not a page")
                                       .arg(type));
        return;
    }
    Call(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), requestId}});
}

void CPrintToPDFBrowserWnd::FinishCapture(const std::shared_ptr<Capture>& capture,
                                          const QString& error) {
    CloseStream(capture->Stream);
    // Chromium has nothing more to do with this response: it must not show it.
    Call(QStringLiteral("Fetch.failRequest"),
         {{QStringLiteral("requestId"), capture->RequestId},
          {QStringLiteral("errorReason"), QStringLiteral("Aborted")}});
    QString why = error;
    if (why.isEmpty() && ::close(std::exchange(capture->Fd, -1)) != 0)
        why = DiskErrorText(errno);
    // The stream ends as if whole when the server closed the connection early.
    struct stat st {};
    if (why.isEmpty() && capture->AnnouncedBytes >= 0 &&
        ::stat(capture->Path.constData(), &st) == 0 && st.st_size < capture->AnnouncedBytes) {
        EndNavigation(false, QStringLiteral("the download was cut off (%1 of %2 bytes came)")
                                 .arg(st.st_size)
                                 .arg(capture->AnnouncedBytes));
        m_capture.reset();
        return;
    }
    if (!why.isEmpty()) {
        m_capture.reset();
        EndNavigation(false, m_page.Address + QStringLiteral(": ") + why);
        return;
    }
    m_capturedPdf.Set(QFile::decodeName(capture->Path));
    EndNavigation(true, QString());
}

void CPrintToPDFBrowserWnd::DiscardCapture() {
    if (m_capture) {
        CloseStream(m_capture->Stream);
        m_capture.reset();
    }
    if (const QString pdf = m_capturedPdf.Get(); !pdf.isEmpty()) {
        QFile::remove(pdf);
        m_capturedPdf.Set(QString());
    }
}

void CPrintToPDFBrowserWnd::KeepSyncing(const std::shared_ptr<PrintJob>& job) {
    std::erase_if(m_syncing, [](const std::weak_ptr<PrintJob>& j) { return j.expired(); });
    m_syncing.push_back(job);
}

void CPrintToPDFBrowserWnd::CopyCapturedPdf(const CTabRequestPtr& print,
                                            const QString& outputPath) {
    // The address gave a PDF: that document is the output, byte for byte, copied beside the
    // output and put in place as a print is; the copy runs off this thread, so a large file
    // never holds up the others, and a cancel reaches it as it reaches a print being synced.
    auto job = std::make_shared<PrintJob>();
    job->Request = print;
    job->OutputPath = outputPath;
    job->Fd = CreateFileBeside(outputPath, ".part-", job->TempPath);
    if (job->Fd < 0) {
        const QString why = QStringLiteral("Failure at Page.printToPDF: cannot write beside %1: %2")
                                .arg(outputPath, DiskErrorText(errno));
        SetLastError(why);
        print->Answer(false, why);
        return;
    }
    KeepSyncing(job);
    QThreadPool::globalInstance()->start(
        [job, from = m_capturedPdf.Get(), address = m_page.Address] {
            // Something else sent as a PDF (an error page, a text), or a PDF that no reader can
            // open, is not made the page's output.
            if (const QString problem = PdfReadProblem(from); !problem.isEmpty()) {
                qCWarning(lcConvert).noquote()
                    << address << ": the PDF it gave cannot be opened:" << problem;
                job->Discard();
                job->Request->Answer(false, QStringLiteral("the address gave a damaged PDF"));
                return;
            }
            QFile source(from);
            bool ok = source.open(QIODevice::ReadOnly);
            QString error = ok ? QString() : source.errorString();
            while (ok && !source.atEnd()) {
                const QByteArray chunk = source.read(1 << 20);
                ok = !chunk.isEmpty() && WriteAllBytes(job->Fd, chunk);
                if (!ok)
                    error = chunk.isEmpty() ? source.errorString() : DiskErrorText(errno);
            }
            if (ok) {
                job->Settle(); // synced, put in place and answered, unless cancelled meanwhile
                return;
            }
            job->Discard();
            job->Request->Answer(
                false,
                QStringLiteral("Failure at Page.printToPDF: cannot copy %1: %2").arg(from, error));
        });
}
