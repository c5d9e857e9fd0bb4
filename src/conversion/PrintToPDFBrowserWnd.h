#pragma once

#include "PDFSettings.h"
#include "PrintBrowser.h"
#include "browser/BrowserWndEx.h"
#include "util/LockedValue.h"

#include <QEvent>

#include <atomic>
#include <memory>

// Print states.
constexpr int kPrintIdle = 0;
constexpr int kPrintStarted = 2;
constexpr int kPrintWritten = 3;
constexpr int kPrintFailed = -1;

// The browser window that turns one page into one PDF file. A converter thread asks it to
// load a page and to print it, and follows the navigation and print states; the work runs
// on the main thread. The PDF is streamed from Chromium into a file beside the output
// path and renamed over it once complete, so no half-written PDF carries the output name.
// An address that gives a PDF document is not printed: that PDF itself, as the server
// sent it, becomes the output. An address that gives another kind of file fails.
class CPrintToPDFBrowserWnd : public CBrowserWndEx, public IPrintBrowser {
    Q_OBJECT
public:
    static constexpr QEvent::Type kLoadPageEvent = static_cast<QEvent::Type>(21536);
    static constexpr QEvent::Type kPrintToPdfEvent = static_cast<QEvent::Type>(21538);
    static constexpr QEvent::Type kStopLoadingEvent = static_cast<QEvent::Type>(21539);
    static constexpr QEvent::Type kCancelPrintEvent = static_cast<QEvent::Type>(21540);
    static constexpr QEvent::Type kReplaceTabEvent = static_cast<QEvent::Type>(21541);

    explicit CPrintToPDFBrowserWnd(QObject* parent = nullptr);
    ~CPrintToPDFBrowserWnd() override;

    // Both may be called from any thread and return at once.
    void LoadPage(const QString& address) override;
    void PrintPageToPdf(const QString& outputPath, const PDFSettings& settings) override;
    // Stops loading the page; what has arrived stays and can be printed.
    void StopLoading() override;
    // Abandons a print: no file will be written by it. Once the print state has left 0 and
    // 2 after this call, nothing of that print can reach the disk any more.
    void CancelPrint() override;
    void ReplaceTab() override;

    int PrintState() const override { return m_printState; }
    void SetPrintState(int state) override { m_printState = state; }
    int64_t PrintRenderMs() const override { return m_printRenderMs; }
    unsigned StateChangeCount() const override { return m_stateChanges.Count(); }
    void WaitForStateChange(unsigned seen, int maxMs) override {
        m_stateChanges.WaitPast(seen, maxMs);
    }
    QString DocumentTitle() const override { return m_documentTitle.Get(); }
    bool TitlePending() const override { return m_titleReadPending != 0; }
    int NavigationState() const override { return CBrowserWndEx::NavigationState(); }
    void SetNavigationState(int state) override { CBrowserWndEx::SetNavigationState(state); }
    bool DocumentArrived() const override { return CBrowserWndEx::DocumentArrived(); }
    QString LastError() const override { return CBrowserWndEx::LastError(); }

    struct PrintJob;
    struct Capture;

    // An address that gives a PDF larger than this fails: it is somebody else's file, and
    // the time limit alone would let it fill the disk.
    static constexpr int64_t kMaxDocumentBytes = int64_t(1) << 30;
    int64_t MaxDocumentBytes = kMaxDocumentBytes; // main thread

protected:
    void customEvent(QEvent* event) override;
    void OnSessionEvent(const QString& method, const QJsonObject& params) override;
    void OnTargetReady(std::function<void()> done) override;
    void OnDocumentTitleChanged(const QString& title) override;
    void OnTitleReadPending(bool pending) override { m_titleReadPending = pending ? 1 : 0; }
    void OnTargetLost() override;
    void OnTargetReplaced() override;

private:
    void LoadStep();
    void PrintStep();
    // Reads a stream of Chromium's into `fd` (the file `file`) chunk by chunk while `wanted`
    // says so, failing past `limit` bytes (-1: none); `done` gets "" at its end, or why it
    // failed.
    void ReadStream(const QString& stream, int fd, const QString& file,
                    std::function<bool()> wanted, std::function<void(const QString& error)> done,
                    int64_t limit = -1, int64_t read = 0);
    void FinishPrint(const std::shared_ptr<PrintJob>& job, const QString& error);
    // Closes Chromium's stream of a print or a captured document, once.
    void CloseStream(QString& stream);
    // A document response of the main frame, paused before Chromium takes it.
    void OnResponsePaused(const QJsonObject& params);
    void FinishCapture(const std::shared_ptr<Capture>& capture, const QString& error);
    void DiscardCapture();
    // Writes the captured PDF to the output path (any thread). false with the reason.
    bool CopyCapturedPdf(const QString& from, const QString& to, QString& error) const;

    CLockedValue<QString> m_pageAddress;
    CLockedValue<QString> m_outputPath;
    CLockedValue<QString> m_documentTitle;
    CLockedValue<PDFSettings> m_settings;
    CWatchedInt m_printState{kPrintIdle, m_stateChanges};
    std::atomic<int64_t> m_printRenderMs{-1};
    CWatchedInt m_titleReadPending{0, m_stateChanges};
    std::shared_ptr<PrintJob> m_job;
    std::shared_ptr<Capture> m_capture;
    // The PDF document the current address gave, complete; empty for a page.
    CLockedValue<QString> m_capturedPdf;
    // Main thread: whether the target has had a page, and the latest load asked for.
    bool m_targetUsed = false;
    int m_loadSerial = 0;
};
