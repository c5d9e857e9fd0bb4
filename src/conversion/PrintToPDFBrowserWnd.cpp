#include "PrintToPDFBrowserWnd.h"

#include "browser/CdpConnection.h"
#include "util/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// One print on its way from Chromium to a file. Whatever ends it, the partial file goes
// unless the print completed and was renamed to the output path.
struct CPrintToPDFBrowserWnd::PrintJob {
    CTabRequestPtr Request;
    QString OutputPath;
    QByteArray TempPath;
    QString Stream;
    int Fd = -1;
    bool Done = false;

    ~PrintJob() { Discard(); }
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

// A request on its way to the tab's owner, with what it needs.
struct CTabEvent : QEvent {
    CTabEvent(QEvent::Type type, CTabRequestPtr request)
        : QEvent(type), Request(std::move(request)) {}
    CTabRequestPtr Request;
    QString Text; // the address to load, or the path to print to
    PDFSettings Settings;
};

// Chromium's own print of one page is never this slow; a call still open then is lost.
constexpr int kPrintCallLimitMs = 30 * 60 * 1000;
// A tab whose page does not answer a trivial question within this time is busy for good.
constexpr int kAnswerLimitMs = 3000;

QString HeaderValue(const QJsonArray& headers, const QString& name) {
    for (const QJsonValue& header : headers) {
        const QJsonObject h = header.toObject();
        if (h.value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.value(QStringLiteral("value")).toString();
    }
    return QString();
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
}

CPrintToPDFBrowserWnd::~CPrintToPDFBrowserWnd() {
    // Whoever still waits for this tab hears that it is gone.
    if (m_job) {
        m_job->Discard();
        m_job->Request->Answer(false, QStringLiteral("the tab was closed"));
    }
    if (m_load)
        m_load->Answer(false, QStringLiteral("the tab was closed"));
    DiscardCapture();
}

CTabRequestPtr CPrintToPDFBrowserWnd::LoadPage(const QString& address) {
    auto load = std::make_shared<CTabRequest>();
    auto* event = new CTabEvent(kLoadPageEvent, load);
    event->Text = address;
    QCoreApplication::postEvent(this, event);
    return load;
}

CTabRequestPtr CPrintToPDFBrowserWnd::PrintPageToPdf(const QString& outputPath,
                                                     const PDFSettings& settings) {
    auto print = std::make_shared<CTabRequest>();
    if (const QString pdf = m_capturedPdf.Get(); !pdf.isEmpty()) {
        // The address gave a PDF: that document is the output, byte for byte. Copied here,
        // on the caller's thread, so a large file never holds up the main thread.
        QString error;
        if (CopyCapturedPdf(pdf, outputPath, error)) {
            print->Answer(true);
        } else {
            error.prepend(QStringLiteral("Failure at Page.printToPDF: "));
            SetLastError(error);
            print->Answer(false, error);
        }
        return print;
    }
    auto* event = new CTabEvent(kPrintToPdfEvent, print);
    event->Text = outputPath;
    event->Settings = settings;
    QCoreApplication::postEvent(this, event);
    return print;
}

void CPrintToPDFBrowserWnd::StopLoading(const CTabRequestPtr& load) {
    QCoreApplication::postEvent(this, new CTabEvent(kStopLoadingEvent, load));
}

void CPrintToPDFBrowserWnd::CancelPrint(const CTabRequestPtr& print) {
    QCoreApplication::postEvent(this, new CTabEvent(kCancelPrintEvent, print));
}

void CPrintToPDFBrowserWnd::FinishPage() {
    QCoreApplication::postEvent(this, new QEvent(kFinishPageEvent));
}

void CPrintToPDFBrowserWnd::customEvent(QEvent* event) {
    switch (static_cast<int>(event->type())) {
    case kLoadPageEvent: {
        auto* load = static_cast<CTabEvent*>(event);
        if (m_load)
            m_load->Answer(false, QStringLiteral("another page was asked for"));
        AbandonPrint(QStringLiteral("another page was asked for"));
        DiscardCapture();
        // The last page's title may still be on its way: it is not this page's.
        ForgetTitleRead();
        m_load = load->Request;
        m_pageAddress = load->Text;
        LoadStep();
        break;
    }
    case kPrintToPdfEvent: {
        auto* print = static_cast<CTabEvent*>(event);
        PrintStep(print->Request, print->Text, print->Settings);
        break;
    }
    case kStopLoadingEvent:
        if (static_cast<CTabEvent*>(event)->Request == m_load) {
            // Given up on at its time limit: its page may never let its renderer go.
            m_replaceBeforeNext = true;
            Call(QStringLiteral("Page.stopLoading"), {});
        }
        break;
    case kCancelPrintEvent: {
        const CTabRequestPtr& print = static_cast<CTabEvent*>(event)->Request;
        if (m_job && m_job->Request == print) {
            CloseStream(m_job->Stream);
            m_job->Discard();
            m_job.reset();
        }
        // A print written whole before the cancel came stays written, and its tab is fine.
        if (print->Answer(false, QStringLiteral("the print was abandoned")))
            m_replaceBeforeNext = true;
        break;
    }
    case kFinishPageEvent:
        ReplaceTabIfGivenUp();
        break;
    default:
        CBrowserWndEx::customEvent(event);
    }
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
    m_job->Request->Answer(false, why);
    m_job.reset();
}

void CPrintToPDFBrowserWnd::LoadStep() {
    const int load = ++m_loadSerial;
    ReplaceTabIfGivenUp();
    if (!m_targetUsed || !HasTarget()) {
        m_targetUsed = true;
        Navigate(m_pageAddress);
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
            Navigate(m_pageAddress);
        },
        kAnswerLimitMs);
}

void CPrintToPDFBrowserWnd::OnNavigationStateChanged(int state) {
    if (!m_load)
        return;
    if (state == kNavLoaded) {
        // Within the same document (only its fragment changed) no new document arrives:
        // the one shown is this page's.
        m_load->SetDocumentArrived(DocumentArrived());
        m_load->Answer(true);
    } else if (state == kNavFailed)
        m_load->Answer(false, LastError());
}

void CPrintToPDFBrowserWnd::OnDocumentArrived(bool arrived) {
    if (m_load)
        m_load->SetDocumentArrived(arrived);
}

void CPrintToPDFBrowserWnd::OnTitleReadPending(bool pending) {
    if (m_load)
        m_load->SetTitlePending(pending);
}

void CPrintToPDFBrowserWnd::OnDocumentTitleChanged(const QString& title) {
    // A PDF document has no title of its own; the page still shown meanwhile is not it.
    // Only the page's own document names it: until it has arrived, what reports a title is
    // the document shown before.
    if (m_load && m_load->DocumentArrived() && !m_capture && m_capturedPdf.Get().isEmpty())
        m_load->SetTitle(title);
}

void CPrintToPDFBrowserWnd::CloseStream(QString& stream) {
    if (!stream.isEmpty())
        Call(QStringLiteral("IO.close"), {{QStringLiteral("handle"), std::exchange(stream, {})}});
}

void CPrintToPDFBrowserWnd::PrintStep(const CTabRequestPtr& request, const QString& outputPath,
                                      const PDFSettings& settings) {
    AbandonPrint(QStringLiteral("another print was asked for")); // superseded
    auto job = std::make_shared<PrintJob>();
    m_job = job;
    job->Request = request;
    job->OutputPath = outputPath;
    if (!HasTarget()) {
        FinishPrint(job, QStringLiteral("there is no page to print"));
        return;
    }
    job->Fd = CreateFileBeside(job->OutputPath, ".part-", job->TempPath);
    if (job->Fd < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        job->TempPath.clear();
        FinishPrint(job, QStringLiteral("cannot write beside %1: %2").arg(job->OutputPath, why));
        return;
    }
    // A large page may take its time: the converter's own print limit ends a print that
    // takes too long, this one only frees a call that is never answered.
    QElapsedTimer clock;
    clock.start();
    Call(
        QStringLiteral("Page.printToPDF"), BuildPrintToPdfParams(settings),
        [this, job, clock](const CCdpResult& r) {
            QString stream = r.Result.value(QStringLiteral("stream")).toString();
            job->Request->SetRenderMs(clock.elapsed());
            if (job != m_job) {
                CloseStream(stream); // the print was abandoned meanwhile
                return;
            }
            if (!r.Ok) {
                FinishPrint(job, r.Error);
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
                 done(QStringLiteral("cannot write %1: %2").arg(file, GetSystemErrorText()));
             else if (r.Result.value(QStringLiteral("eof")).toBool())
                 done(QString());
             else
                 ReadStream(stream, fd, file, wanted, done, limit, read + bytes.size());
         });
}

void CPrintToPDFBrowserWnd::FinishPrint(const std::shared_ptr<PrintJob>& job,
                                        const QString& error) {
    // Chromium keeps a stream until it is closed, whatever ended the print.
    CloseStream(job->Stream);
    QString why = error;
    if (why.isEmpty()) {
        const bool synced = ::fsync(job->Fd) == 0;
        const bool closed = ::close(job->Fd) == 0;
        job->Fd = -1;
        if (!synced || !closed ||
            ::rename(job->TempPath.constData(), QFile::encodeName(job->OutputPath).constData()) !=
                0)
            why = QStringLiteral("cannot write %1: %2")
                      .arg(job->OutputPath, QString::fromLocal8Bit(std::strerror(errno)));
        else
            job->TempPath.clear(); // it is the output now
    }
    job->Discard();
    if (job == m_job)
        m_job.reset();
    if (!why.isEmpty()) {
        const QString error = QStringLiteral("Failure at Page.printToPDF: ") + why;
        SetLastError(error);
        job->Request->Answer(false, error);
        return;
    }
    job->Request->Answer(true);
}

void CPrintToPDFBrowserWnd::OnTargetLost() {
    m_targetUsed = false;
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
    // Nobody waits for the old page any more: its print and its document just go.
    if (m_job) {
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

void CPrintToPDFBrowserWnd::OnTargetReady(std::function<void()> done) {
    // Every document's response stops here first, so that a PDF or another file is known
    // for what it is before Chromium shows it in a viewer or refuses it as a download.
    Call(QStringLiteral("Fetch.enable"),
         {{QStringLiteral("patterns"),
           QJsonArray{QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")},
                                  {QStringLiteral("resourceType"), QStringLiteral("Document")},
                                  {QStringLiteral("requestStage"), QStringLiteral("Response")}}}}});
    CBrowserWndEx::OnTargetReady(std::move(done));
}

void CPrintToPDFBrowserWnd::OnSessionEvent(const QString& method, const QJsonObject& params) {
    if (method == QStringLiteral("Fetch.requestPaused")) {
        OnResponsePaused(params);
        return;
    }
    CBrowserWndEx::OnSessionEvent(method, params);
}

void CPrintToPDFBrowserWnd::OnResponsePaused(const QJsonObject& params) {
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    const int status = params.value(QStringLiteral("responseStatusCode")).toInt();
    const QJsonArray headers = params.value(QStringLiteral("responseHeaders")).toArray();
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
    if (mainDocument && (mime == QStringLiteral("application/pdf") ||
                         mime == QStringLiteral("application/x-pdf"))) {
        DiscardCapture();
        auto capture = std::make_shared<Capture>();
        capture->RequestId = requestId;
        capture->Fd = CreateFileBeside(QDir::tempPath() + QStringLiteral("/corvala-document"), "-",
                                       capture->Path);
        m_capture = capture;
        if (capture->Fd < 0) {
            FinishCapture(capture, QStringLiteral("cannot write in %1: %2")
                                       .arg(QDir::tempPath(), GetSystemErrorText()));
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
        EndNavigation(false, QStringLiteral("the address gives a file of type %1, not a page")
                                 .arg(mime.isEmpty() ? QStringLiteral("unknown") : mime));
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
        why = GetSystemErrorText();
    if (!why.isEmpty()) {
        m_capture.reset();
        EndNavigation(false, m_pageAddress + QStringLiteral(": ") + why);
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

bool CPrintToPDFBrowserWnd::CopyCapturedPdf(const QString& from, const QString& to,
                                            QString& error) const {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(from, source.errorString());
        return false;
    }
    QByteArray temp;
    const int fd = CreateFileBeside(to, ".part-", temp);
    if (fd < 0) {
        error = QStringLiteral("cannot write beside %1: %2").arg(to, GetSystemErrorText());
        return false;
    }
    bool ok = true;
    while (ok && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        ok = !chunk.isEmpty() && WriteAllBytes(fd, chunk);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), QFile::encodeName(to).constData()) == 0;
    if (!ok) {
        error = QStringLiteral("cannot write %1: %2").arg(to, GetSystemErrorText());
        ::unlink(temp.constData());
    }
    return ok;
}
