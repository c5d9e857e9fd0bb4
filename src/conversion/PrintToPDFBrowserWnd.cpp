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
    if (m_job)
        m_job->Discard();
    DiscardCapture();
}

void CPrintToPDFBrowserWnd::LoadPage(const QString& address) {
    m_pageAddress.Set(address);
    m_documentTitle.Set(QString()); // the last page's title is not this one's
    SetNavigationState(kNavIdle);
    m_printState = kPrintIdle;
    QCoreApplication::postEvent(this, new QEvent(kLoadPageEvent));
}

void CPrintToPDFBrowserWnd::PrintPageToPdf(const QString& outputPath, const PDFSettings& settings) {
    if (const QString pdf = m_capturedPdf.Get(); !pdf.isEmpty()) {
        // The address gave a PDF: that document is the output, byte for byte. Copied here,
        // on the caller's thread, so a large file never holds up the main thread.
        m_printState = kPrintStarted;
        QString error;
        if (!CopyCapturedPdf(pdf, outputPath, error)) {
            SetLastError(QStringLiteral("Failure at Page.printToPDF: ") + error);
            m_printState = kPrintFailed;
            return;
        }
        m_printState = kPrintWritten;
        return;
    }
    m_outputPath.Set(outputPath);
    m_settings.Set(settings);
    m_printState = kPrintIdle;
    QCoreApplication::postEvent(this, new QEvent(kPrintToPdfEvent));
}

void CPrintToPDFBrowserWnd::StopLoading() {
    QCoreApplication::postEvent(this, new QEvent(kStopLoadingEvent));
}

void CPrintToPDFBrowserWnd::CancelPrint() {
    QCoreApplication::postEvent(this, new QEvent(kCancelPrintEvent));
}

void CPrintToPDFBrowserWnd::ReplaceTab() {
    QCoreApplication::postEvent(this, new QEvent(kReplaceTabEvent));
}

void CPrintToPDFBrowserWnd::customEvent(QEvent* event) {
    switch (static_cast<int>(event->type())) {
    case kLoadPageEvent:
        DiscardCapture();
        LoadStep();
        break;
    case kPrintToPdfEvent:
        PrintStep();
        break;
    case kStopLoadingEvent:
        Call(QStringLiteral("Page.stopLoading"), {});
        break;
    case kReplaceTabEvent:
        ReplaceTarget();
        break;
    case kCancelPrintEvent:
        if (m_job) {
            CloseStream(m_job->Stream);
            m_job->Discard();
            m_job.reset();
        }
        if (m_printState == kPrintIdle || m_printState == kPrintStarted)
            m_printState = kPrintFailed;
        break;
    default:
        CBrowserWndEx::customEvent(event);
    }
}

void CPrintToPDFBrowserWnd::LoadStep() {
    const int load = ++m_loadSerial;
    if (!m_targetUsed || !HasTarget()) {
        m_targetUsed = true;
        Navigate(m_pageAddress.Get());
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
            Navigate(m_pageAddress.Get());
        },
        kAnswerLimitMs);
}

void CPrintToPDFBrowserWnd::OnDocumentTitleChanged(const QString& title) {
    // A PDF document has no title of its own; the page still shown meanwhile is not it.
    if (!m_capture && m_capturedPdf.Get().isEmpty())
        m_documentTitle.Set(title);
}

void CPrintToPDFBrowserWnd::CloseStream(QString& stream) {
    if (!stream.isEmpty())
        Call(QStringLiteral("IO.close"), {{QStringLiteral("handle"), std::exchange(stream, {})}});
}

void CPrintToPDFBrowserWnd::PrintStep() {
    m_printState = kPrintStarted;
    if (m_job) // a print that was still streaming is superseded
        m_job->Discard();
    auto job = std::make_shared<PrintJob>();
    m_job = job;
    job->OutputPath = m_outputPath.Get();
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
    m_printRenderMs = -1;
    QElapsedTimer clock;
    clock.start();
    Call(
        QStringLiteral("Page.printToPDF"), BuildPrintToPdfParams(m_settings.Get()),
        [this, job, clock](const CCdpResult& r) {
            QString stream = r.Result.value(QStringLiteral("stream")).toString();
            if (job == m_job)
                m_printRenderMs = clock.elapsed();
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
        SetLastError(QStringLiteral("Failure at Page.printToPDF: ") + why);
        m_printState = kPrintFailed;
        return;
    }
    m_printState = kPrintWritten;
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
        EndNavigation(false, m_pageAddress.Get() + QStringLiteral(": ") + why);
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
