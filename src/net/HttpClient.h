#pragma once

#include "HttpIO.h"

#include <functional>

// What callers use: the proxy settings, a request template and the last response; each
// operation runs through a fresh transfer object, with retries (RetryCount more attempts,
// the pause growing by RetryDelayMs each time: 1 s, 2 s, 3 s...). Results as for a
// transfer: 0, 1 cancelled, -1 failed, -2 failed for good.
class CHttpClient {
public:
    CHttpClient() = default;
    virtual ~CHttpClient() = default;
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    virtual void Reset();
    virtual int Query(const QString& url, CXNetQueryInfo& info, int flags);
    virtual int DownloadToFile(const QString& url, const QString& path);
    virtual int GetBody(const QString& url, CXFileIO& sink);
    virtual int GetText(const QString& url, QByteArray& text);
    // GetText, decoded as UTF-8; -1 when that gives no text.
    virtual int GetTextUtf8(const QString& url, QString& text);
    virtual std::unique_ptr<CHttpIOInstance> CreateTransfer();
    virtual int QueryOnce(const QString& url, CXNetQueryInfo& info, int flags);
    virtual int DownloadToFileOnce(const QString& url, const QString& path);
    virtual int GetBodyOnce(const QString& url, CXFileIO& sink);
    virtual int GetTextOnce(const QString& url, QByteArray& text);
    // GetTextOnce, then decoded: code 0 detects UTF-8 (and receives 21 or -1), 21 forces it,
    // anything else takes the locale's encoding.
    virtual int GetTextDecoded(const QString& url, QString& text, int& code);

    void* Owner = nullptr;
    const std::atomic<int>* CancelFlag = nullptr;
    CXNetProgressSink* ProgressSink = nullptr;
    QString BackEnd = QStringLiteral("curl");
    int ConnectionType = kConnectionSystem;
    QString ProxyServer;
    int ProxyPort = 80;
    CHttpRequest RequestTemplate;
    CHttpResponse LastResponse;
    // Why the last attempt failed, in words, when that is known.
    QString LastError;
    int RetryCount = 0;
    int RetryDelayMs = 1000;
    // Sets a new transfer's own options (a range, a file mode, its time limits) before it
    // runs.
    std::function<void(CHttpIOInstance&)> ConfigureTransfer;

protected:
    bool Cancelled() const { return CancelFlag && CancelFlag->load() != 0; }
    // Sleeps in steps of 100 ms; true when the cancel flag ended it.
    bool SleepUnlessCancelled(int ms) const;
    // One attempt: a transfer with this client's settings and the template's request (and
    // User-Agent, a browser-like one when the template has none) runs `operation`; on
    // success the template keeps that User-Agent and the response is kept.
    int Attempt(const std::function<int(CHttpIOInstance&)>& operation);
    int Retry(const std::function<int()>& once, bool query);
};

class CHttpClientEx : public CHttpClient {
public:
    // Query with this client's back-end, then with "curl" when that is another one, for
    // every pass; the pause after pass n is the retry delay times n + 1. The last result.
    int QueryAnyBackEnd(const QString& url, CXNetQueryInfo& info, int flags);
};
