#include "PrintToPDFBrowserWnd.h"

#include "browser/CdpConnection.h"
#include "util/FileOps.h"

#include <QCoreApplication>
#include <QFile>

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

CPrintToPDFBrowserWnd::CPrintToPDFBrowserWnd(QObject* parent) : CBrowserWndEx(parent) {
    ContextMenusEnabled = 0;
    Muted = 1;
}

CPrintToPDFBrowserWnd::~CPrintToPDFBrowserWnd() {
    if (m_job)
        m_job->Discard();
}

void CPrintToPDFBrowserWnd::LoadPage(const QString& address) {
    m_pageAddress.Set(address);
    SetNavigationState(kNavIdle);
    m_printState = kPrintIdle;
    QCoreApplication::postEvent(this, new QEvent(kLoadPageEvent));
}

void CPrintToPDFBrowserWnd::PrintPageToPdf(const QString& outputPath, const PDFSettings& settings) {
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

void CPrintToPDFBrowserWnd::customEvent(QEvent* event) {
    switch (static_cast<int>(event->type())) {
    case kLoadPageEvent:
        Navigate(m_pageAddress.Get());
        break;
    case kPrintToPdfEvent:
        PrintStep();
        break;
    case kStopLoadingEvent:
        Call(QStringLiteral("Page.stopLoading"), {});
        break;
    case kCancelPrintEvent:
        if (m_job) {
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

void CPrintToPDFBrowserWnd::OnDocumentTitleChanged(const QString& title) {
    m_documentTitle.Set(title);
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
    job->TempPath = QFile::encodeName(job->OutputPath) + ".part-XXXXXX";
    job->Fd = ::mkostemp(job->TempPath.data(), O_CLOEXEC);
    if (job->Fd < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        job->TempPath.clear();
        FinishPrint(job, QStringLiteral("cannot write beside %1: %2").arg(job->OutputPath, why));
        return;
    }
    Call(QStringLiteral("Page.printToPDF"), BuildPrintToPdfParams(m_settings.Get()),
         [this, job](const CCdpResult& r) {
             if (job != m_job)
                 return;
             if (!r.Ok) {
                 FinishPrint(job, r.Error);
                 return;
             }
             job->Stream = r.Result.value(QStringLiteral("stream")).toString();
             ReadChunk(job);
         });
}

void CPrintToPDFBrowserWnd::ReadChunk(const std::shared_ptr<PrintJob>& job) {
    Call(QStringLiteral("IO.read"),
         {{QStringLiteral("handle"), job->Stream}, {QStringLiteral("size"), 1 << 20}},
         [this, job](const CCdpResult& r) {
             if (job != m_job || job->Fd < 0)
                 return;
             if (!r.Ok) {
                 FinishPrint(job, r.Error);
                 return;
             }
             const QString data = r.Result.value(QStringLiteral("data")).toString();
             const QByteArray bytes = r.Result.value(QStringLiteral("base64Encoded")).toBool()
                                          ? QByteArray::fromBase64(data.toLatin1())
                                          : data.toUtf8();
             if (!WriteAllBytes(job->Fd, bytes)) {
                 FinishPrint(
                     job, QStringLiteral("cannot write %1: %2")
                              .arg(job->OutputPath, QString::fromLocal8Bit(std::strerror(errno))));
                 return;
             }
             if (!r.Result.value(QStringLiteral("eof")).toBool()) {
                 ReadChunk(job);
                 return;
             }
             Call(QStringLiteral("IO.close"), {{QStringLiteral("handle"), job->Stream}});
             FinishPrint(job, QString());
         });
}

void CPrintToPDFBrowserWnd::FinishPrint(const std::shared_ptr<PrintJob>& job,
                                        const QString& error) {
    QString why = error;
    if (why.isEmpty()) {
        const bool synced = ::fsync(job->Fd) == 0;
        ::fchmod(job->Fd, 0644);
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
    CBrowserWndEx::OnTargetLost();
    if (m_job)
        FinishPrint(m_job, QStringLiteral("Chromium went away while printing"));
}
