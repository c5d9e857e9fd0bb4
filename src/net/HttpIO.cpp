/*
 * Performs one HTTP transfer on the calling thread and reports it as a small result code. An
 * operation sets the URL and a sink, and Perform then runs Prepare, Transfer and Cleanup.
 * RunRequest checks the request, hands it to PerformCurlRequest and translates the outcome;
 * meanwhile the libcurl callbacks fill the response, write the body and note in a shared Worker
 * why they stopped. Stop, Error and BytesDone are not cleared by Perform, so an object needs
 * Reset, or a new one must be made, before another transfer.
 */
#include "HttpIO.h"

#include "ContentDecoding.h"
#include "CurlRequest.h"
#include "Proxy.h"
#include "UrlUtil.h"
#include "UserAgent.h"
#include "util/StringUtil.h"

#include <QUrl>

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace {

// 307 and 308 are not included, though libcurl follows those as well; OnHeader therefore looks at
// Location itself to tell whether another response is coming.
bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303;
}

} // namespace

// A line break would end the header and start another one, and a zero character would cut the text
// short once it is passed as a C string.
bool IsSafeHeaderText(const QString& text) {
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

// ---- CXNetIOInstance ----

void CXNetIOInstance::SetCallbacks(void* owner, CXNetProgressSink* sink,
                                   const std::atomic<int>* cancel) {
    Owner = owner;
    ProgressSink = sink;
    CancelFlag = cancel;
}

// The values here are working defaults: 60 s without activity, or 15 s at 1000 bytes a second or
// less, ends a transfer. A RangeLength of -1 reads to the end, and a MaxBodyBytes of -1 sets no
// limit.
void CXNetIOInstance::Reset() {
    Owner = nullptr;
    ProgressSink = nullptr;
    CancelFlag = nullptr;
    Stop = 0;
    NoProgressTimeoutMs = 60000;
    ReadBufferSize = 4096;
    LowSpeedLimit = 1000;
    LowSpeedTimeMs = 15000;
    ConnectionType = kConnectionSystem;
    ProxyServer.clear();
    ProxyPort = 0;
    Url.clear();
    RangeStart = 0;
    FilePath.clear();
    Sink = nullptr;
    FileWriteOffset = 0;
    OpenExisting = 0;
    RangeLength = -1;
    MaxBodyBytes = -1;
    ExpectedFullSize = -1;
    Progress = {};
    BytesDone = 0;
    Speed = 0;
    State = 0;
    Error = 0;
}

int CXNetIOInstance::Query(const QString&, CXNetQueryInfo& info, int) {
    info = {};
    return 1;
}

int CXNetIOInstance::DownloadToFile(const QString& url, const QString& path) {
    return PerformToFile(url, path);
}

// The sink is asked first and its nonzero answer is passed on as it is; the flag counts only when
// the sink has no objection.
int CXNetIOInstance::IsCancelled() {
    if (ProgressSink) {
        if (const int cancelled = ProgressSink->IsCancelled())
            return cancelled;
    }
    return CancelFlag ? CancelFlag->load() : 0;
}

namespace {
// Progress itself holds the size and whether the transfer can be resumed; the running figures are
// added to a copy, so the sink gets one consistent record.
CXNetProgress Snapshot(const CXNetIOInstance& io) {
    CXNetProgress record = io.Progress;
    record.State = io.State;
    record.BytesDone = io.BytesDone;
    record.Speed = io.Speed;
    return record;
}
} // namespace

int CXNetIOInstance::NotifyBegin() {
    // Set before the sink is told, because Watch measures speed only in this state.
    State = kProgressBegun;
    if (IsCancelledOrStopped())
        return 1;
    return ProgressSink ? ProgressSink->OnBegin(Snapshot(*this)) : 0;
}

// The sink's answer steers OnBody: 100 means it has enough, 1 cancels, and other values let the
// transfer go on.
int CXNetIOInstance::NotifyUpdate() {
    if (IsCancelledOrStopped())
        return 1;
    return ProgressSink ? ProgressSink->OnUpdate(Snapshot(*this)) : 0;
}

int CXNetIOInstance::NotifyEnd() {
    State = kProgressEnded;
    if (IsCancelledOrStopped())
        return 1;
    return ProgressSink ? ProgressSink->OnEnd(Snapshot(*this)) : 0;
}

int CXNetIOInstance::Prepare() {
    if (ReadBufferSize <= 0)
        ReadBufferSize = 4096;
    return 0;
}

// Runs after a failed transfer too. The sink is usually a local object of the calling method, so
// the pointer must not outlive the call.
void CXNetIOInstance::Cleanup() {
    NotifyEnd();
    Sink = nullptr;
}

int CXNetIOInstance::PerformToSink(const QString& url, CXFileIO* sink) {
    Url = url;
    Sink = sink;
    return Perform();
}

int CXNetIOInstance::PerformToFile(const QString& url, const QString& path) {
    Url = url;
    FilePath = path;
    return Perform();
}

// Cleanup follows Transfer whatever its result, but is left out when Prepare fails.
int CXNetIOInstance::Perform() {
    if (Prepare() != 0)
        return -1;
    const int result = Transfer();
    Cleanup();
    return result;
}

QString CXNetIOInstance::GetProxyString() const {
    return ProxyStringFor(ConnectionType, kConnectionManual, ProxyServer, ProxyPort);
}

// ---- CHttpHandler ----

void CHttpHandler::ResetHandler() {
    Request.Reset();
    Response.Reset();
}

// Clears the previous response, so a transfer that fails early does not show old headers.
void CHttpHandler::ApplyDefaults() {
    Response.Reset();
    if (Request.UserAgent.isEmpty())
        Request.UserAgent = QString::fromLatin1(kFixedUserAgent);
}

void CHttpIOInstance::Reset() {
    CXNetIOInstance::Reset();
    ResetHandler();
}

// ---- CHttpIOInstance_curl ----

// What one run of the request shares with libcurl's callbacks.
struct CHttpIOInstance_curl::Worker {
    using Clock = std::chrono::steady_clock;
    CHttpIOInstance_curl* Io = nullptr;

    // Why a callback ended the transfer early.
    enum class Abort { None, Cancelled, HeadersOnly, Enough, Status, RangeIgnored, Write };
    // libcurl reports a stop from the header or body callback only as a write error. This field
    // lets RunRequest tell a cancel or a failed write from a transfer that simply had enough.
    Abort Why = Abort::None;
    QByteArray RawHeaders;
    bool HeadersDone = false; // the final response's headers are in
    bool BodyBegun = false;
    // Zero or less means no limit.
    int64_t ByteLimit = 0;
    // Starts at -1 so that the first report, even one of 0 bytes, counts as activity.
    curl_off_t LastDown = -1;
    curl_off_t LastUp = -1;

    // The watch over the transfer, kept in libcurl's progress callback (called at least once
    // a second, also while nothing moves): no sign of activity for NoProgressTimeoutMs stops
    // it; once the body has begun, a speed (measured over windows of up to 5 s) at or below
    // LowSpeedLimit for LowSpeedTimeMs ends it as too slow.
    int64_t LastCounter = -1;
    Clock::time_point LastMove = Clock::now();
    bool Measuring = false;
    Clock::time_point WindowStart;
    int64_t WindowStartBytes = 0;
    // The last moment the speed was above the limit, or the start of the measuring.
    Clock::time_point FastSince;

    void Watch() {
        CHttpIOInstance_curl& io = *Io;
        const Clock::time_point now = Clock::now();
        auto since = [&](Clock::time_point then) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
        };
        // Counter goes up with headers, body data, block writes and changed byte totals, so an
        // unchanged value means that nothing happened since the last look.
        if (io.Counter != LastCounter) {
            LastCounter = io.Counter;
            LastMove = now;
        } else if (io.NoProgressTimeoutMs > 0 && since(LastMove) >= io.NoProgressTimeoutMs) {
            io.Stop = 1;
        }
        // Until the body begins only the inactivity check applies; a server that is slow to answer
        // is not judged by speed.
        if (io.State != kProgressBegun)
            return;
        if (!Measuring) {
            Measuring = true;
            WindowStart = FastSince = now;
            WindowStartBytes = io.BytesDone;
        }
        const long long window = since(WindowStart);
        // 30000 bytes in a window of 2000 ms give 15000 bytes a second. The first second is
        // skipped as too short to judge, and in a window without new bytes Speed keeps its last
        // value.
        if (window >= 1000 && io.BytesDone > WindowStartBytes)
            io.Speed = static_cast<int>((io.BytesDone - WindowStartBytes) * 1000 / window);
        if (window >= 5000) {
            WindowStart = now;
            WindowStartBytes = io.BytesDone;
        }
        // A limit or time of zero or less switches the check off by renewing FastSince on each
        // call. With 1000 and 15000, a speed of 800 held for 15 s ends the transfer.
        if (io.LowSpeedLimit <= 0 || io.LowSpeedTimeMs <= 0 || io.Speed > io.LowSpeedLimit) {
            FastSince = now;
        } else if (since(FastSince) >= io.LowSpeedTimeMs) {
            io.Error = kErrorTooSlow;
            io.Stop = 1;
        }
    }
};

namespace {

using Worker = CHttpIOInstance_curl::Worker;

// libcurl passes one header line per call. The lines are collected until the blank one, and then
// the response is judged as a whole. Returning the number of bytes goes on; returning 0 ends the
// transfer, and Why must be set first so that RunRequest can explain it.
size_t OnHeader(char* buffer, size_t size, size_t count, void* data) {
    auto* w = static_cast<Worker*>(data);
    CHttpIOInstance_curl& io = *w->Io;
    const size_t bytes = size * count;
    ++io.Counter;
    const QByteArray line(buffer, static_cast<qsizetype>(bytes));
    if (line.startsWith("HTTP/") || line.startsWith("http/")) {
        // A new response (an interim one, or one after a redirect) begins.
        w->RawHeaders.clear();
        // Headers of an earlier response no longer count, so a connection lost after a redirect is
        // not taken for a finished answer.
        w->HeadersDone = false;
    }
    w->RawHeaders += line;
    if (line != "\r\n" && line != "\n")
        return bytes;
    const QString raw = QString::fromLatin1(w->RawHeaders);
    const int status = ParseStatusLine(raw.section(u'\n', 0, 0).trimmed());
    if (status >= 100 && status < 200)
        return bytes; // interim: the final response follows
    CHttpResponse& response = io.Response;
    response.Parse(raw, false, false);
    response.StatusCode = status;
    response.GetHeader(QStringLiteral("Accept-Ranges"), response.AcceptRanges);
    response.GetHeader(QStringLiteral("Content-Encoding"), response.ContentEncoding);
    if (IsRedirect(status))
        response.GetHeader(QStringLiteral("Location"), response.Location);
    else
        response.Location.clear();
    response.GetHeaderInt64(QStringLiteral("Content-Length"), response.ContentLength);
    response.UpdateResumable();
    io.Progress.TotalSize = response.ContentLength;
    io.Progress.Resumable = response.Resumable;
    w->HeadersDone = true;
    // The error page is not read. RunRequest makes -2 of this, so CHttpClient::Retry does not ask
    // again.
    if (status >= 400) {
        io.Error = kErrorHttpStatus;
        w->Why = Worker::Abort::Status;
        return 0;
    }
    // A redirect that libcurl follows brings another response.
    QString location;
    response.GetHeader(QStringLiteral("Location"), location);
    const bool followed =
        !io.Request.NoRedirect && status >= 300 && status < 400 && !location.isEmpty();
    if (followed)
        return bytes;
    // A query has no sink, and a range of length 0 wants no bytes; both end successfully here,
    // before the body arrives.
    if (!io.Sink || io.RangeLength == 0) {
        w->Why = Worker::Abort::HeadersOnly;
        return 0;
    }
    // A range asked for, and the whole resource on its way instead.
    if (io.RangeStart > 0 && io.ExpectedFullSize > 0 &&
        response.ContentLength >= io.ExpectedFullSize) {
        // From byte 500 of 2000 to the end, an honoured range announces 1500 bytes. An announced
        // 2000 means the body starts at byte 0, and writing it at the resume position would spoil
        // the file.
        io.Error = kErrorRangeIgnored;
        w->Why = Worker::Abort::RangeIgnored;
        return 0;
    }
    w->BodyBegun = true;
    // Comes before the first body byte, so the sink knows the size before data is written.
    if (io.NotifyBegin() != 0) {
        w->Why = Worker::Abort::Cancelled;
        return 0;
    }
    // Takes the smaller of the two limits that are set: a range of 500 under a maximum of 2000
    // gives 500, an open range of -1 gives 2000, and with neither the result is -1.
    w->ByteLimit = io.MaxBodyBytes < 1 || (io.RangeLength >= 0 && io.RangeLength < io.MaxBodyBytes)
                       ? io.RangeLength
                       : io.MaxBodyBytes;
    return bytes;
}

// Writes what libcurl delivers to the sink in blocks, up to the limit, and asks the progress sink
// whether to go on. As in OnHeader, returning 0 ends the transfer with the reason in Why.
size_t OnBody(char* buffer, size_t size, size_t count, void* data) {
    auto* w = static_cast<Worker*>(data);
    CHttpIOInstance_curl& io = *w->Io;
    const size_t bytes = size * count;
    ++io.Counter;
    if (!w->BodyBegun) // the body of a redirect libcurl follows, or of a response not read
        return bytes;
    if (io.IsCancelledOrStopped()) {
        w->Why = Worker::Abort::Cancelled;
        return 0;
    }
    int64_t take = static_cast<int64_t>(bytes);
    // With a limit of 5000 and 4000 bytes done, only 1000 of a 1448-byte delivery are written.
    if (w->ByteLimit > 0)
        take = std::min(take, w->ByteLimit - io.BytesDone);
    for (int64_t at = 0; at < take;) {
        // A ReadBufferSize of 500 splits 1024 bytes into 500, 500 and 24. The lower bound of 1
        // keeps the loop moving when the size is zero or negative.
        const uint32_t block =
            static_cast<uint32_t>(std::min<int64_t>(take - at, std::max(io.ReadBufferSize, 1)));
        uint32_t written = 0;
        ++io.Counter;
        // A short write counts as a failure, and BytesDone then leaves that block out.
        if (io.Sink->Write(buffer + at, block, &written) == -1 || written < block) {
            io.Error = kErrorWrite;
            w->Why = Worker::Abort::Write;
            return 0;
        }
        at += block;
        io.BytesDone += block;
    }
    if (io.IsCancelledOrStopped()) {
        w->Why = Worker::Abort::Cancelled;
        return 0;
    }
    const int answer = io.NotifyUpdate();
    // Checked before the answer 1, so a body that has just reached its limit counts as complete
    // even if the sink cancels at that moment.
    if (answer == 100 || (w->ByteLimit > 0 && io.BytesDone >= w->ByteLimit)) {
        w->Why = Worker::Abort::Enough;
        return 0;
    }
    if (answer == 1) {
        w->Why = Worker::Abort::Cancelled;
        return 0;
    }
    return bytes;
}

int OnTransferInfo(void* data, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* w = static_cast<Worker*>(data);
    CHttpIOInstance_curl& io = *w->Io;
    if (down != w->LastDown || up != w->LastUp) {
        w->LastDown = down;
        w->LastUp = up;
        ++io.Counter;
    }
    // Called at least once a second, also while nothing moves: the watch, a stop or a
    // cancel ends the transfer here, inside libcurl.
    w->Watch();
    // A nonzero answer makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK.
    return io.IsCancelledOrStopped() ? 1 : 0;
}

} // namespace

CHttpIOInstance_curl::CHttpIOInstance_curl() {
    InitCurlOnce();
    Reset();
}

CHttpIOInstance_curl::~CHttpIOInstance_curl() = default;

void CHttpIOInstance_curl::Reset() {
    CHttpIOInstance::Reset();
    Counter = 0;
}

// Without a verb of its own, a request that carries a body becomes a POST.
QString CHttpIOInstance_curl::Verb() const {
    if (!Request.Verb.isEmpty())
        return Request.Verb;
    return !Request.BodyText.isEmpty() || Request.BodyStream.Size() > 0 ? QStringLiteral("POST")
                                                                        : QStringLiteral("GET");
}

// The end of a range is inclusive: start 500 with length 1000 gives "bytes=500-1499", and start
// 500 with length -1 gives "bytes=500-". The whole resource, or a length of 0, needs no header and
// gives an empty string; a negative start counts as 0.
QString CHttpIOInstance_curl::RangeValue() const {
    const int64_t start = std::max<int64_t>(0, RangeStart);
    if (start == 0 && RangeLength > 0)
        return QStringLiteral("bytes=0-%1").arg(RangeLength - 1);
    if (start > 0 && RangeLength > 0)
        return QStringLiteral("bytes=%1-%2").arg(start).arg(start + RangeLength - 1);
    if (start > 0 && RangeLength == -1)
        return QStringLiteral("bytes=%1-").arg(start);
    return QString();
}

QString CHttpIOInstance_curl::BuildHeaders() const {
    QString text;
    const QString range = RangeValue();
    if (!range.isEmpty())
        text = QStringLiteral("Range: ") + range + QStringLiteral("\r\n");
    for (int i = 0; i < Request.Headers.GetSize(); ++i) {
        const CParam* header = Request.Headers.GetAt(i);
        if (header->Name.isEmpty() || header->Value.isEmpty())
            continue;
        const QString& name = header->Name;
        // These two travel through libcurl options of their own, and a range computed from
        // RangeStart and RangeLength replaces one in the caller's headers.
        if (name.compare(QStringLiteral("User-Agent"), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringLiteral("Referer"), Qt::CaseInsensitive) == 0 ||
            (!range.isEmpty() && name.compare(QStringLiteral("Range"), Qt::CaseInsensitive) == 0))
            continue;
        text += name + QStringLiteral(": ") + header->Value + QStringLiteral("\r\n");
    }
    return text;
}

int CHttpIOInstance_curl::Prepare() {
    CXNetIOInstance::Prepare();
    ApplyDefaults();
    return 0;
}

int CHttpIOInstance_curl::Transfer() {
    // On the calling thread: libcurl's progress callback keeps the watch and hears a stop.
    Worker worker;
    // The worker lives on this stack frame, which is enough because RunRequest returns only after
    // the last callback.
    worker.Io = this;
    return RunRequest(worker);
}

namespace {

// The proxy a request goes through: the manual one, or the environment's.
QString ProxyInUse(int connectionType, const QString& manual) {
    // Serves the wording of a failure only; for the request itself libcurl reads the environment.
    if (connectionType == kConnectionDirect)
        return QString();
    if (connectionType == kConnectionManual && !manual.isEmpty())
        return manual;
    bool enabled = false;
    QString proxy;
    ReadSystemProxy(enabled, proxy);
    return enabled ? proxy : QString();
}

} // namespace

int CHttpIOInstance_curl::RunRequest(Worker& w) {
    Counter = 0;
    if (IsCancelledOrStopped())
        return 1;
    // The part after "#" is for the client and is not sent to a server.
    const QString url = StripUrlFragment(Url).trimmed();
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!scheme.isEmpty() && scheme != QStringLiteral("http") &&
        scheme != QStringLiteral("https")) {
        Error = kErrorBadScheme;
        return -2;
    }
    if (url.isEmpty() || scheme.isEmpty() || !IsSafeHeaderText(url) || !parsed.isValid() ||
        parsed.host().isEmpty()) {
        Error = kErrorBadUrl;
        return -2;
    }
    if (IsCancelledOrStopped())
        return 1;
    // What the request line and headers carry must not add lines of its own.
    const QString proxy = GetProxyString();
    if (!IsSafeHeaderText(Request.UserAgent) || !IsSafeHeaderText(proxy)) {
        Error = kErrorOpen;
        return -2;
    }
    const QString headers = BuildHeaders();
    const QString verb = Verb();
    // A space in the verb would split the request line into too many parts.
    if (!IsSafeHeaderText(Request.Referer) || !IsSafeHeaderText(verb) || verb.contains(u' ')) {
        Error = kErrorOpenRequest;
        return -2;
    }
    QStringList headerLines;
    SplitString(headers, headerLines, QStringLiteral("\r\n"), false, true);
    // Looks at the original names and values, because a line break inside one has already become a
    // separate entry in headerLines. A colon in a name would move the border between name and
    // value: "X:Y" would be read as a header X.
    for (int i = 0; i < Request.Headers.GetSize(); ++i) {
        const CParam* header = Request.Headers.GetAt(i);
        if (!IsSafeHeaderText(header->Name) || !IsSafeHeaderText(header->Value) ||
            header->Name.contains(u':')) {
            Error = kErrorOpenRequest;
            return -2;
        }
    }

    CCurlRequest request;
    request.Url = parsed.toEncoded();
    // Certificates are always checked (libcurl's defaults, stated so nobody wonders).
    request.UserAgent = Request.UserAgent.toUtf8();
    request.Referer = Request.Referer.toUtf8();
    request.FollowRedirects = !Request.NoRedirect;
    if (ConnectionType == kConnectionDirect) {
        request.ProxyMode = CCurlRequest::Proxy::None;
    } else if (ConnectionType == kConnectionManual && !proxy.isEmpty()) {
        request.ProxyMode = CCurlRequest::Proxy::Manual;
        request.ProxyServer = proxy.toUtf8();
    } // otherwise (a manual type without a server too) the environment's proxy
    request.HttpVersion = Request.Version;
    // BodyText wins over BodyStream when both are set, in step with Verb, which needs just one of
    // them to choose POST.
    if (!Request.BodyText.isEmpty())
        request.Body = Request.BodyText;
    else if (Request.BodyStream.Size() > 0)
        request.Body = QByteArray(reinterpret_cast<const char*>(Request.BodyStream.Buffer()),
                                  Request.BodyStream.Size());
    request.Verb = verb.toLatin1();
    for (const QString& line : headerLines)
        request.Headers << line.toUtf8();
    request.NoCache = Request.NoCache;
    request.BufferSize = std::max(ReadBufferSize, 1024);
    request.OnHeader = OnHeader;
    request.HeaderData = &w;
    request.OnBody = OnBody;
    request.BodyData = &w;
    request.OnProgress = OnTransferInfo;
    request.ProgressData = &w;
    const CCurlResult performed = PerformCurlRequest(request);
    const CURLcode code = performed.Code;
    if (code == CURLE_FAILED_INIT) {
        Error = kErrorOpen;
        return -2;
    }
    // The last two codes normally come from this program's own callbacks, so there are no libcurl
    // words worth keeping for them.
    ErrorText.Set(code == CURLE_OK || code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK
                      ? QString()
                      : DescribeCurlFailure(performed, ProxyInUse(ConnectionType, proxy)));

    int result = 0;
    if (code == CURLE_OK) {
        // libcurl was satisfied, but no complete final response came through OnHeader.
        if (!w.HeadersDone) {
            Error = kErrorReceive;
            result = -1;
        }
    } else if (code == CURLE_WRITE_ERROR && w.Why != Worker::Abort::None) {
        switch (w.Why) {
        case Worker::Abort::Cancelled:
            result = 1;
            break;
        case Worker::Abort::Status:
        case Worker::Abort::RangeIgnored:
            result = -2;
            break;
        case Worker::Abort::Write:
            result = -1;
            break;
        default:
            result = 0; // the headers were all that was wanted, or enough of the body came
            break;
        }
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        // A cancel, a stop or the watch ended it. Error still tells a transfer that was too slow
        // from the others.
        result = 1;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        Error = kErrorBadScheme;
        result = -2;
    } else if (code == CURLE_URL_MALFORMAT) {
        Error = kErrorBadUrl;
        result = -2;
    } else if (w.BodyBegun) {
        // The order of these branches matters: body first, then headers, then nothing received.
        // Error thus names the furthest stage the transfer reached.
        Error = kErrorRead;
        result = -1;
    } else if (w.HeadersDone || code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR ||
               code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_OPERATION_TIMEDOUT) {
        Error = kErrorReceive;
        result = -1;
    } else {
        // Not connected, no proxy, a certificate that does not hold: the request was not sent.
        Error = kErrorSend;
        result = -1;
    }
    if (w.BodyBegun)
        NotifyEnd();
    // A stop may surface as some other failure; it is reported as 1 all the same, but a transfer
    // that had already succeeded stays a success.
    if (Stop && result != 0)
        result = 1;
    return result;
}

int CHttpIOInstance_curl::Query(const QString& url, CXNetQueryInfo& info, int flags) {
    info = {};
    if (flags == 0)
        return 1;
    if (!(flags & kQueryHeaders))
        return 0;
    // The null sink makes OnHeader end the transfer once the final headers are in, so a query with
    // GET does not download the body.
    const int result = PerformToSink(url, nullptr);
    if (result != 0)
        return result;
    info.ContentLength = Response.ContentLength;
    info.Resumable = Response.Resumable;
    return 0;
}

int CHttpIOInstance_curl::DownloadToFile(const QString& url, const QString& path) {
    if (Request.Verb.isEmpty())
        Request.Verb = Verb();
    return PerformToFile(url, path);
}

// FileWriteOffset chooses how the file is opened: 0 creates or empties it, -1 creates it if needed
// and appends, and a positive offset needs an existing file and writes from there. OpenExisting
// neither creates nor empties.
int CHttpIOInstance_curl::PerformToFile(const QString& url, const QString& path) {
    FilePath = path;
    int flags = O_WRONLY;
    if (!OpenExisting && FileWriteOffset == -1)
        flags |= O_CREAT;
    else if (!OpenExisting && FileWriteOffset == 0)
        flags |= O_CREAT | O_TRUNC;
    CDiskFileIO file;
    if (file.Open(path, flags, 0666) != 0)
        return -2;
    if (FileWriteOffset > 0) {
        // If the position cannot be reached, nothing is requested, since the data would land in
        // the wrong place.
        if (file.SeekTo(FileWriteOffset) != FileWriteOffset)
            return -2;
    } else if (FileWriteOffset == -1) {
        file.Seek(0, SEEK_END);
    }
    const int result = PerformToSink(url, &file);
    file.Close();
    return result;
}

int CHttpIOInstance_curl::GetBody(const QString& url, CXFileIO& sink) {
    // The limit counts bytes as received, before decompression; a compressed body cut off by it
    // fails to decode and gives -2.
    MaxBodyBytes = MemoryBodyLimit;
    // Sent as an ordinary header, so libcurl leaves the body compressed and DecodeBody unpacks it
    // below. A caller's own value is kept.
    if (Request.Headers.GetValue(QStringLiteral("Accept-Encoding")).isEmpty())
        Request.Headers.SetValue(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip,deflate"));
    CMemoryFileIO body(1024);
    const int result = PerformToSink(url, &body);
    if (result != 0)
        return result;
    // With redirects left to the caller, the headers are the answer, and the sink gets nothing.
    if (Request.NoRedirect && IsRedirect(Response.StatusCode))
        return 0;
    // A response that leaves the sink empty counts as a failure.
    return DecodeBody(body, sink, Response.ContentEncoding) == 0 && sink.GetSize() >= 1 ? 0 : -2;
}

int CHttpIOInstance_curl::GetText(const QString& url, QByteArray& text) {
    CMemoryFileIO body(1024);
    const int result = GetBody(url, body);
    text.clear();
    if (result == 0) {
        const QByteArray bytes(reinterpret_cast<const char*>(body.Buffer()), body.Size());
        // Text ends at the first zero byte: "ab", a zero and "cd" give "ab". After a failure the
        // text is empty.
        text = bytes.left(bytes.indexOf('\0') >= 0 ? bytes.indexOf('\0') : bytes.size());
    }
    return result;
}

// ---- the manager ----

CXNetIOManager& CXNetIOManager::Instance() {
    static CXNetIOManager manager;
    return manager;
}

std::unique_ptr<CHttpIOInstance> CXNetIOManager::CreateInstance(const QString& backEnd) const {
    // A null result for another name becomes -2 in CHttpClient::Attempt.
    if (backEnd.compare(QStringLiteral("curl"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return std::make_unique<CHttpIOInstance_curl>();
}
