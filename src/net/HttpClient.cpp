/*
 * Runs HTTP operations with retries on top of single-use transfers. A call such as GetBody passes
 * through Retry to its "Once" form, and from there to Attempt, which creates a transfer, fills it
 * from this client's settings, runs it and keeps the response when it succeeds. QueryAnyBackEnd
 * has a loop of its own instead of Retry, because it changes the back-end between attempts. The
 * template and the last response are shared by these calls without a lock.
 */
#include "HttpClient.h"

#include "UrlUtil.h"
#include "UserAgent.h"

#include <thread>

// The back-end, the callbacks, LastError and ConfigureTransfer stay as they were.
void CHttpClient::Reset() {
    ConnectionType = kConnectionSystem;
    ProxyServer.clear();
    ProxyPort = 0;
    RequestTemplate.Reset();
    LastResponse.Reset();
    RetryCount = 0;
    RetryDelayMs = 1000;
}

// For 250 ms it sleeps 100, 100 and 50, with the flag read before each step and once more at the
// end, so a cancel is noticed within about 100 ms.
bool CHttpClient::SleepUnlessCancelled(int ms) const {
    for (int slept = 0; slept < ms; slept += 100) {
        if (Cancelled())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, ms - slept)));
    }
    return Cancelled();
}

std::unique_ptr<CHttpIOInstance> CHttpClient::CreateTransfer() {
    std::unique_ptr<CHttpIOInstance> transfer = CXNetIOManager::Instance().CreateInstance(BackEnd);
    if (transfer)
        transfer->SetCallbacks(Owner, ProgressSink, CancelFlag);
    return transfer;
}

// An unknown back-end gives no transfer and -2, which Retry does not repeat.
int CHttpClient::Attempt(const std::function<int(CHttpIOInstance&)>& operation) {
    const CAutoDeleteNetIOInstance owner(CreateTransfer());
    CHttpIOInstance* transfer = owner.Get();
    if (!transfer)
        return -2;
    const QString agent =
        RequestTemplate.UserAgent.isEmpty() ? MakeBrowserUserAgent() : RequestTemplate.UserAgent;
    transfer->ConnectionType = ConnectionType;
    transfer->ProxyServer = ProxyServer;
    transfer->ProxyPort = ProxyPort;
    transfer->Request.CopyFrom(RequestTemplate);
    transfer->Request.UserAgent = agent;
    // Comes after the template and proxy are copied, so the hook can override them for this
    // transfer alone.
    if (ConfigureTransfer)
        ConfigureTransfer(*transfer);
    const int result = operation(*transfer);
    // Taken after success as well, so an older failure's words do not linger.
    LastError = transfer->ErrorText.Get();
    if (result == 0) {
        RequestTemplate.UserAgent = agent; // one client keeps one User-Agent
        LastResponse.CopyFrom(transfer->Response);
    }
    return result;
}

// With RetryCount 2 and RetryDelayMs 1000 there are up to three attempts, with pauses of 1000 and
// 2000 ms. A transfer also answers 1 when its own watch stopped it, so 1 is final only for
// queries; other operations try again.
int CHttpClient::Retry(const std::function<int()>& once, bool query) {
    int delay = RetryDelayMs;
    for (int attempt = 0; attempt <= RetryCount; ++attempt) {
        if (Cancelled())
            return 1;
        const int result = once();
        if (result == 0 || result == -2 || (query && result == 1))
            return result;
        if (attempt == RetryCount)
            break;
        if (SleepUnlessCancelled(delay))
            return 1;
        delay += RetryDelayMs;
    }
    return -1;
}

int CHttpClient::QueryOnce(const QString& url, CXNetQueryInfo& info, int flags) {
    // Nothing was asked for, so no transfer is made; the 1 ends Retry at once.
    if (flags == 0) {
        info = {};
        return 1;
    }
    return Attempt([&](CHttpIOInstance& transfer) { return transfer.Query(url, info, flags); });
}

int CHttpClient::DownloadToFileOnce(const QString& url, const QString& path) {
    if (url.isEmpty())
        return -2;
    return Attempt([&](CHttpIOInstance& transfer) { return transfer.DownloadToFile(url, path); });
}

int CHttpClient::GetBodyOnce(const QString& url, CXFileIO& sink) {
    if (url.isEmpty())
        return -2;
    return Attempt([&](CHttpIOInstance& transfer) { return transfer.GetBody(url, sink); });
}

int CHttpClient::GetTextOnce(const QString& url, QByteArray& text) {
    if (url.isEmpty())
        return -2;
    return Attempt([&](CHttpIOInstance& transfer) { return transfer.GetText(url, text); });
}

int CHttpClient::Query(const QString& url, CXNetQueryInfo& info, int flags) {
    if (url.isEmpty())
        return flags == 0 ? 1 : -2;
    return Retry([&] { return QueryOnce(url, info, flags); }, true);
}

int CHttpClient::DownloadToFile(const QString& url, const QString& path) {
    if (url.isEmpty())
        return -2;
    return Retry([&] { return DownloadToFileOnce(url, path); }, false);
}

int CHttpClient::GetBody(const QString& url, CXFileIO& sink) {
    if (url.isEmpty())
        return -2;
    // A retry starts the body again.
    return Retry(
        [&] {
            // A failed attempt may have left part of a body. This runs before the first attempt
            // too, so whatever the sink held earlier is lost.
            sink.SetSize(0);
            sink.SeekTo(0);
            return GetBodyOnce(url, sink);
        },
        false);
}

int CHttpClient::GetText(const QString& url, QByteArray& text) {
    if (url.isEmpty())
        return -2;
    return Retry([&] { return GetTextOnce(url, text); }, false);
}

int CHttpClient::GetTextUtf8(const QString& url, QString& text) {
    text.clear();
    QByteArray bytes;
    const int result = GetText(url, bytes);
    if (result != 0)
        return result;
    int code = kCodeUtf8;
    // An empty page counts as a failure here, while GetTextDecoded accepts it.
    return DecodeText(bytes, code, text) == 0 && !text.isEmpty() ? 0 : -1;
}

// Makes a single attempt, without the retries of GetTextUtf8.
int CHttpClient::GetTextDecoded(const QString& url, QString& text, int& code) {
    text.clear();
    QByteArray bytes;
    const int result = GetTextOnce(url, bytes);
    if (result != 0)
        return result;
    return DecodeText(bytes, code, text) == 0 ? 0 : -1;
}

// A -2 does not end the passes, since the other back-end may still succeed. BackEnd is left at the
// last name tried, so after a success later calls use the one that worked.
int CHttpClientEx::QueryAnyBackEnd(const QString& url, CXNetQueryInfo& info, int flags) {
    QStringList names;
    if (!BackEnd.isEmpty())
        names << BackEnd;
    // With "curl" in any case already listed, it is not tried twice in a pass.
    if (BackEnd.compare(QStringLiteral("curl"), Qt::CaseInsensitive) != 0)
        names << QStringLiteral("curl");
    int last = -1;
    for (int pass = 0; pass <= RetryCount; ++pass) {
        for (const QString& name : names) {
            if (Cancelled())
                return 1;
            BackEnd = name;
            const int result = QueryOnce(url, info, flags);
            if (result == 0)
                return 0;
            last = result;
        }
        if (pass == RetryCount)
            break;
        if (SleepUnlessCancelled(RetryDelayMs * (pass + 1)))
            return 1;
    }
    return last;
}
