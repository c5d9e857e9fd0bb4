#pragma once

#include "PDFSettings.h"
#include "PrintBrowser.h"
#include "browser/BrowserWndEx.h"
#include "util/LockedValue.h"

#include <QElapsedTimer>
#include <QSet>

#include <atomic>
#include <memory>
#include <vector>

// The browser tab that turns one page into one PDF file, and its one owner: it lives on
// the main thread, and a conversion asks it to load a page and then to print it,
// getting one answer per request (CTabRequest). A request's answer is tied to that
// request: the last page's late events cannot answer the next one's. The PDF is streamed
// from Chromium into a file beside the output path and renamed over it once complete, so
// no half-written PDF carries the output name. An address that gives a PDF document is not
// printed: that PDF itself, as the server sent it, becomes the output. An address that
// gives another kind of file fails. A tab whose load or print was given up on (a page
// whose script never yields keeps its renderer busy) is thrown away before its next page.
class QTimer;

class CPrintToPDFBrowserWnd : public CBrowserWndEx, public IPrintBrowser {
    Q_OBJECT
public:
    explicit CPrintToPDFBrowserWnd(QObject* parent = nullptr);
    ~CPrintToPDFBrowserWnd() override;

    CTabRequestPtr LoadPage(const QString& address) override;
    CTabRequestPtr PrintPageToPdf(const QString& outputPath, const PDFSettings& settings) override;
    void StopLoading(const CTabRequestPtr& load) override;
    void CancelPrint(const CTabRequestPtr& print) override;
    void FinishPage() override;
    CTabRequestPtr ReadLinks() override;

    struct PrintJob;
    struct Capture;

    // An address that gives a PDF larger than this fails: it is somebody else's file, and
    // the time limit alone would let it fill the disk.
    static constexpr int64_t kMaxDocumentBytes = int64_t(1) << 30;
    int64_t MaxDocumentBytes = kMaxDocumentBytes; // main thread

    // Where Chromium can, a tab draws a frame only when its page asks for one (an
    // animation-frame callback, an observer's first look, a running animation, a lazy
    // image or a web font): a page that asks for none is loaded and printed without
    // drawing a screen nobody sees. At most kMaxFramesAfterLoad frames follow a page's load
    // event. A tab whose frames fail, or that Chromium closes, loads its page again in a
    // tab that draws as usual. 0 gives every page such a tab (main thread, before Create).
    static constexpr int kMaxFramesAfterLoad = 120;
    // A page whose main frame starts more documents than this (its own reloads, refreshes
    // and scripted moves; a server's redirects are one) fails: it loads itself without end.
    static constexpr int kMaxDocumentsPerPage = 20;
    int FramesOnDemandWanted = 1;
    // Main thread, for tests: the frames given so far, and the pages loaded again in a
    // tab that draws as usual.
    int FramesGiven() const { return m_framesGiven; }
    int FrameFallbacks() const { return m_frameFallbacks; }

protected:
    void OnSessionEvent(const QString& method, const QJsonObject& params) override;
    void OnTargetReady(std::function<void()> done) override;
    void OnDocumentTitleChanged(const QString& title) override;
    void OnNewWindowRefused(const QString& url) override;
    void OnTitleReadPending(bool pending) override;
    void OnNavigationStateChanged(int state) override;
    void OnDocumentArrived(bool arrived) override;
    void OnTargetLost() override;
    void OnTargetReplaced() override;
    void OnTargetClosed() override;
    void OnRendererEnded(bool forMemory, bool shared) override;
    bool WantsFramesOnDemand() const override;
    bool ReportsDocumentStatus() const override { return true; }

private:
    // Runs `call` on the main thread, after what was asked before it.
    void OnMainThread(std::function<void()> call);
    // The requests, on the main thread.
    void StartLoad(const CTabRequestPtr& load, const QString& address);
    void StopLoad(const CTabRequestPtr& load);
    void DropPrint(const CTabRequestPtr& print);
    void ReadPageLinks(const CTabRequestPtr& read);
    void EndPage();
    void LoadStep();
    void PrintStep(const CTabRequestPtr& request, const QString& outputPath,
                   const PDFSettings& settings);
    // Whatever the tab still has under way for its last page is over: nobody waits for it.
    void AbandonPrint(const QString& why);
    // A tab whose page was given up on (see m_replaceBeforeNext) goes for a fresh one.
    void ReplaceTabIfGivenUp();
    // Reads a stream of Chromium's into `fd` (the file `file`) chunk by chunk while `wanted`
    // says so, failing past `limit` bytes (-1: none); `done` gets "" at its end, or why it
    // failed.
    void ReadStream(const QString& stream, int fd, const QString& file,
                    std::function<bool()> wanted, std::function<void(const QString& error)> done,
                    int64_t limit = -1, int64_t read = 0);
    // Chromium refused the print: fails it saying why, in words where they are known, or
    // with the reason of the renderer's end when the print failed because it ended.
    void PrintRefused(const std::shared_ptr<PrintJob>& job, const QString& error);
    // Takes its own share of the job: the one in m_job goes with it. A failure says which
    // step of the print failed, unless its words are plain already.
    void FinishPrint(std::shared_ptr<PrintJob> job, const QString& error, bool plainWords = false);
    // Sends the print once the page has the frames it asks for (and is there at all).
    void SendPrintWhenReady(const std::shared_ptr<PrintJob>& job);
    void SendPrint(const std::shared_ptr<PrintJob>& job);
    void SendMarkedPrint(const std::shared_ptr<PrintJob>& job);
    // Whether the tab still has a page to print; when not, the print fails saying why.
    bool PageThereToPrint(const std::shared_ptr<PrintJob>& job);
    void PrintAfterReload(const std::shared_ptr<PrintJob>& job, bool loaded);
    // Gives the next frame while the page asks for one and may have it.
    void GiveFrames();
    void OnFramesReport(int context, bool wanted);
    // Whether Chromium went away under the page shown (or is going now).
    bool ChromiumLeftPage() const;
    // Answers a request of the page as failed, or as lost with Chromium.
    void Fail(CTabRequest& request, const QString& error);
    // Loads the page again in a new tab (one that draws as usual when `normal`): its tab
    // failed it or went away before its print was sent.
    void ReloadInNewTab(const QString& why, bool normal);
    // Closes Chromium's stream of a print or a captured document, once.
    void CloseStream(QString& stream);
    // A document response of the main frame, paused before Chromium takes it.
    void OnResponsePaused(const QJsonObject& params);
    // A document's response whose body failed after its headers were let through.
    void OnResponseFailed(const QJsonObject& params);
    // A document's request, paused before it is sent.
    void OnRequestPaused(const QJsonObject& params);
    // The main frame is to start a new document: whether that is refused.
    bool RefuseNewDocument(const QJsonObject& params);
    // The page loads itself again and again: it fails, and loads nothing more.
    void GiveUpReloadingPage();
    // Whether the document's refresh that Chromium starts at once is declared with a delay.
    bool RefreshDeclaredWithADelay() const;
    void FinishCapture(const std::shared_ptr<Capture>& capture, const QString& error);
    void DiscardCapture();
    // A print whose file is put in place off this thread, for a cancel to reach.
    void KeepSyncing(const std::shared_ptr<PrintJob>& job);
    // Writes the captured PDF to the output path, answering `print` once it is in place.
    void CopyCapturedPdf(const CTabRequestPtr& print, const QString& outputPath);

    // Main thread: what belongs to the page shown, made anew for each page asked for, so
    // that nothing of one page's load, frames or reload is left for the next.
    struct CShownPage {
        QString Address;
        CTabRequestPtr Load; // the load under way, or last answered
        // The page's script contexts that ask for frames, whether the page has loaded (its
        // frames count from then on) and how many it has had since.
        QSet<int> FrameWanters;
        QElapsedTimer LoadedClock; // since the page's load was answered; invalid before
        int FramesAfterLoad = 0;
        // What waits until the page asks for no more frames (a print).
        std::function<void()> AfterFrames;
        // The page is loading again in a new tab; what waits for it (a print) hears whether
        // it loaded.
        bool Reloading = false;
        int Reloads = 0;
        std::function<void(bool loaded)> AfterReload;
        bool Gone = false; // its tab closed and it was not loaded again
        bool Lost = false; // Chromium went away while it was shown
        // The page has loaded (or is printed as far as it came): the document to print. A
        // navigation of its own from then on is refused, but for a refresh at once, which is
        // a redirect (scheduled and yet to run: a print waits for the document it brings);
        // and whether the navigation under way is refused.
        bool Settled = false;
        bool RedirectAtOnce = false;
        bool RefusingNavigation = false;
        // The request of the page's main document whose headers were let through, and
        // whether its body was compressed.
        QString BodyRequest;
        bool BodyEncoded = false;
        // Whether the main frame's document has stopped loading: a refresh at once that it
        // has by then is a redirect, one begun later is the page going elsewhere.
        bool DocumentStopped = false;
        // The main frame's documents for this page, and whether it was given up on for
        // loading itself again and again.
        int Documents = 0;
        bool KeepsReloading = false;
        // The refreshes the main frame's document declares, in the Refresh header of its
        // response and in its meta elements: Chromium counts a refresh's delay in whole
        // seconds (0.5 is 0 to it), so what the document says tells a stub that moved (0)
        // from a page that means to be shown a while first.
        QString RefreshHeader;
        QStringList RefreshMetas;
    };
    CShownPage m_page;
    // The print under way (or last answered).
    std::shared_ptr<PrintJob> m_job;
    // Prints whose file is being synced off this thread, for a cancel to reach.
    std::vector<std::weak_ptr<PrintJob>> m_syncing;
    std::shared_ptr<Capture> m_capture;
    // The PDF document the current address gave, complete; empty for a page.
    CLockedValue<QString> m_capturedPdf;
    // Main thread: whether the target has had a page, the latest load asked for, and
    // whether the tab is to be thrown away before its next page.
    bool m_targetUsed = false;
    int m_loadSerial = 0;
    bool m_replaceBeforeNext = false;

    // Main thread: frames on demand, of the tab: whether a frame is on its way, and the
    // frames given.
    bool m_frameInFlight = false;
    int m_framesGiven = 0;
    int m_frameFallbacks = 0;
    QElapsedTimer m_lastFrame;
    QTimer* m_frameTimer = nullptr;
    // The page loads in a tab that draws as usual.
    bool m_normalTabForPage = false;
};
