/*
 * Fetches one HTTP address at a time on the calling thread, into memory or a sink of the caller's.
 * The base class holds the request fields, and its GetBytes and GetTextAnsi set verb and address
 * before calling Perform. Perform checks the fields, fills a curl request and lends its callbacks
 * a Fetch, through which they publish the status, write the body, report progress and note why
 * they stopped. Once the transfer has ended, Perform turns curl's code and that note into 0, 1, -1
 * or -2. Status, length and error text belong to the latest Perform, which clears them first.
 */
#include "SimpleHttpClient.h"

#include <QFile>

#include "CurlRequest.h"
#include "HttpIO.h"
#include "Proxy.h"
#include "UrlUtil.h"
#include "util/StringUtil.h"

#include <QUrl>

#include <vector>

CSimpleHttpClientBase::CSimpleHttpClientBase(CSimpleHttpProgress* progress,
                                             const std::atomic<int>* cancel)
    : Progress(progress), CancelFlag(cancel) {
    // During construction this runs the base class's own Reset, even if a derived class overrides
    // it.
    Reset();
}

void CSimpleHttpClientBase::Reset() {
    ReadSize = 4096;
    ConnectionType = kSimpleConnectionSystem;
    ProxyServer.clear();
    ProxyPort = 80;
    Verb.clear();
    Url.clear();
    HttpVersion.clear();
    UserAgent.clear();
    Referer.clear();
    Body.clear();
    NoCache = 0;
    StatusCode = 0;
    ContentLength = 0;
}

// Verb and Url are overwritten and stay so after the call; the other fields, such as Referer and
// the proxy, apply as they were set. The output is cleared first, so a failed fetch leaves it
// empty.
int CSimpleHttpClientBase::GetBytes(const QString& url, QByteArray& out) {
    out.clear();
    Verb = QStringLiteral("GET");
    Url = url;
    CMemoryFileIO memory(1024);
    const int result = Perform(&memory);
    if (result == 0) {
        // A text ends at its first zero byte, as a C string would.
        const char* bytes = reinterpret_cast<const char*>(memory.Buffer());
        const int size = static_cast<int>(memory.Size());
        // The five bytes "ab", zero, "cd" give an end of 2. An empty body skips the scan and gives
        // an empty array.
        const int end = size > 0 ? static_cast<int>(qstrnlen(bytes, size)) : 0;
        out = QByteArray(bytes, end);
    }
    return result;
}

int CSimpleHttpClientBase::GetTextAnsi(const QString& url, QString& out) {
    out.clear();
    QByteArray bytes;
    const int result = GetBytes(url, bytes);
    if (result == 0)
        AnsiToWide(bytes, out);
    return result;
}

int CSimpleHttpClientBase::CrackUrl(const QString& url, int& scheme, QString& host, QString& path,
                                    int& port) const {
    // The leading :: picks the free function; without it the call would find this method again and
    // recurse without end.
    return ::CrackUrl(url, scheme, host, path, port);
}

void CSimpleHttpClientBase::GetAccessType(int& accessType, QString& proxy,
                                          QString& userAgent) const {
    proxy = GetProxyString();
    userAgent = UserAgent;
    // A proxy text decides the type, so type 0 is reported as 3 when the environment names a
    // proxy. Type 3 without a text falls back to 0.
    if (!proxy.isEmpty())
        accessType = kSimpleConnectionManual;
    else
        accessType =
            ConnectionType == kSimpleConnectionManual ? kSimpleConnectionSystem : ConnectionType;
}

void CSimpleHttpClientBase::GetVerbAndFlags(QString& verb, bool& noCache) const {
    verb = !Verb.isEmpty()   ? Verb
           : !Body.isEmpty() ? QStringLiteral("POST")
                             : QStringLiteral("GET");
    noCache = NoCache != 0;
}

int CSimpleHttpClientBase::BuildHeaders(QString& headers) const {
    headers.clear();
    return 0;
}

QString CSimpleHttpClientBase::GetProxyString() const {
    return ProxyStringFor(ConnectionType, kSimpleConnectionManual, ProxyServer, ProxyPort);
}

// ---- CSimpleHttpClient_curl ----

namespace {

// What the body callbacks share with Perform.
struct Fetch {
    CSimpleHttpClient_curl* Client = nullptr;
    CURL* Curl = nullptr;
    // Null when the caller wants only the status and length.
    CXFileIO* Sink = nullptr;
    std::vector<char> Buffer;
    // Bytes the sink has taken over all calls of OnBody; the size bound and the progress calls
    // both count by it.
    int64_t Total = 0;
    // Set once the status is accepted and there is a sink. It keeps OnBegin to one call and tells
    // Perform whether OnEnd is due.
    bool Begun = false;
    // Curl reports every early stop of OnBody as the same write error, so the real reason is kept
    // here for Perform.
    enum class Abort { None, Enough, Cancelled, Status, Write, TooLarge } Why = Abort::None;

    // The status and length of the response now arriving; false when the status ends it.
    bool ReadResponse() {
        long status = 0;
        curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &status);
        // Curl answers -1 for an unknown length and TakeResponse makes that 0, so a ContentLength
        // of 0 can mean unknown as well as empty.
        curl_off_t length = -1;
        curl_easy_getinfo(Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return TakeResponse(status, length);
    }
    bool TakeResponse(long status, curl_off_t length) {
        // Stored before the status is judged, so a caller can still read 404 after Perform has
        // answered -2.
        Client->StatusCode = static_cast<int>(status);
        Client->ContentLength = length > 0 ? static_cast<int64_t>(length) : 0;
        return status < 400;
    }
    void Begin() {
        Begun = true;
        if (Client->Progress)
            Client->Progress->OnBegin(Client, Client->ContentLength, 0);
    }
};

// Returning the full byte count lets curl go on; the 0 returned at each stop ends the transfer.
// The first call judges the status before anything reaches the sink, so the page sent with a 404
// is not written.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    Fetch& f = *static_cast<Fetch*>(user);
    const size_t bytes = size * count;
    if (!f.Begun) {
        if (!f.ReadResponse()) {
            f.Why = Fetch::Abort::Status;
            return 0;
        }
        if (!f.Sink) {
            f.Why = Fetch::Abort::Enough; // the body is not wanted
            return 0;
        }
        f.Begin();
    }
    // Block by block of the read size, as the progress callback expects.
    const size_t block = static_cast<size_t>(std::max(f.Client->ReadSize, 1));
    for (size_t offset = 0; offset < bytes; offset += block) {
        if (f.Client->Cancelled()) {
            f.Why = Fetch::Abort::Cancelled;
            return 0;
        }
        const uint32_t piece = static_cast<uint32_t>(std::min(block, bytes - offset));
        // Tested before the write, so the sink never gets more than the bound: with a bound of
        // 5000, a first block of 4096 is written and a second full one stops the fetch.
        if (f.Client->MaxBodyBytes > 0 && f.Total + piece > f.Client->MaxBodyBytes) {
            f.Why = Fetch::Abort::TooLarge;
            return 0;
        }
        uint32_t written = 0;
        if (f.Sink->Write(data + offset, piece, &written) == -1) {
            f.Why = Fetch::Abort::Write;
            return 0;
        }
        // Counted before the short-write test below, so the total given to OnEnd includes the part
        // of a piece that was taken.
        f.Total += written;
        if (f.Client->Progress &&
            f.Client->Progress->OnProgress(f.Client, f.Client->ContentLength, f.Total) == 1) {
            f.Why = Fetch::Abort::Cancelled;
            return 0;
        }
        if (written < piece) {
            f.Why = Fetch::Abort::Write;
            return 0;
        }
    }
    return bytes;
}

// Curl calls this also while no data arrives, which is how a cancel gets through during a silent
// wait. A nonzero answer ends the transfer with CURLE_ABORTED_BY_CALLBACK, which Perform turns
// into 1.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const Fetch& f = *static_cast<const Fetch*>(user);
    return f.Client->Cancelled() ? 1 : 0;
}

} // namespace

int CSimpleHttpClient_curl::Perform(CXFileIO* sink) {
    // Cleared ahead of all checks, so an early return does not leave the values of the fetch
    // before.
    StatusCode = 0;
    ContentLength = 0;
    ErrorText.clear();
    const QString url = StripUrlFragment(Url.trimmed());
    int scheme = 0;
    QString host;
    QString path;
    int port = 0;
    if (CrackUrl(url, scheme, host, path, port) != 0 ||
        (scheme != kSchemeHttp && scheme != kSchemeHttps))
        return -2;
    int accessType = 0;
    QString proxy;
    QString agent;
    GetAccessType(accessType, proxy, agent);
    QString verb;
    bool noCache = false;
    GetVerbAndFlags(verb, noCache);
    // Nothing of what the request line and headers carry may add lines of its own.
    if (!IsSafeHeaderText(url) || !IsSafeHeaderText(proxy) || !IsSafeHeaderText(agent) ||
        !IsSafeHeaderText(Referer) || !IsSafeHeaderText(verb) || verb.contains(u' ') ||
        verb.isEmpty())
        return -2;
    // GetAccessType passes unknown connection types through when there is no proxy text: a type of
    // 2 arrives here as 2 and is refused.
    if (accessType != kSimpleConnectionSystem && accessType != kSimpleConnectionDirect &&
        accessType != kSimpleConnectionManual && accessType != kSimpleAccessAutomatic)
        return -2; // no such access type

    // A flag that is already raised ends the fetch before any connection is made.
    if (Cancelled())
        return 1;
    CCurlRequest request;
    request.Url = QUrl(url).toEncoded();
    // Certificates are always checked: what this client fetches is shown to the user.
    request.TrustedCertificates = QFile::encodeName(TrustedCertificates);
    request.UserAgent = agent.toUtf8();
    request.Referer = Referer.toUtf8();
    // Access type 3 can also stem from type 0 with a proxy from the environment, so ConnectionType
    // is asked as well. Only a proxy set by hand is passed on; otherwise ProxyMode keeps the
    // request's default.
    if (accessType == kSimpleConnectionDirect) {
        request.ProxyMode = CCurlRequest::Proxy::None;
    } else if (accessType == kSimpleConnectionManual && ConnectionType == kSimpleConnectionManual) {
        request.ProxyMode = CCurlRequest::Proxy::Manual;
        request.ProxyServer = proxy.toUtf8();
    }
    request.HttpVersion = HttpVersion;
    request.Verb = verb.toLatin1();
    request.NoCache = noCache;
    request.ConnectTimeoutMs = ConnectTimeoutMs;
    // Whole seconds: 30000 ms gives 30, while 500 ms would divide to 0 and is raised to 1.
    request.LowSpeedTimeS = std::max(1, ReceiveTimeoutMs / 1000);
    request.BufferSize = std::max(ReadSize, 1024);

    // The callbacks hold this object's address, so it has to outlive the transfer.
    Fetch fetch;
    fetch.Client = this;
    fetch.Sink = sink;
    request.OnBody = OnBody;
    request.BodyData = &fetch;
    request.OnProgress = OnTransferInfo;
    request.ProgressData = &fetch;
    // The lambda stores the curl handle that ReadResponse queries, so it has to run before the
    // first body bytes arrive.
    const CCurlResult performed =
        PerformCurlRequest(request, [&](CURL* curl) { fetch.Curl = curl; });
    const CURLcode code = performed.Code;
    int result = 0;
    if (code == CURLE_OK) {
        // OnBody never ran, so the status is judged here: a 404 with an empty body still gives -2.
        // With a sink, Begin is called so that progress sees a begin and an end for an empty body
        // too.
        if (!fetch.Begun) {
            // A response without a body (or with one that was not wanted).
            if (!fetch.TakeResponse(performed.Status, performed.ContentLength))
                result = -2;
            else if (sink)
                fetch.Begin();
        }
    } else if (code == CURLE_WRITE_ERROR && fetch.Why == Fetch::Abort::TooLarge) {
        ErrorText = QStringLiteral("the answer is larger than %1 bytes").arg(MaxBodyBytes);
        result = -1;
    } else if (code == CURLE_WRITE_ERROR && fetch.Why != Fetch::Abort::None) {
        // Enough counts as success, because OnBody stops for it only after accepting the status.
        // What remains for -1 is a failed or short write.
        result = fetch.Why == Fetch::Abort::Enough      ? 0
                 : fetch.Why == Fetch::Abort::Cancelled ? 1
                 : fetch.Why == Fetch::Abort::Status    ? -2
                                                        : -1;
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        result = 1;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT ||
               code == CURLE_FAILED_INIT) {
        result = -2;
    } else {
        result = -1; // not connected, a certificate that does not hold, a cut connection
        ErrorText = QString::fromUtf8(curl_easy_strerror(code));
    }
    // Runs after a cancel or a failure too, so an OnBegin is always followed by an OnEnd.
    if (fetch.Begun && Progress)
        Progress->OnEnd(this, ContentLength, fetch.Total);
    return result;
}
