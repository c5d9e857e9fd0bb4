#pragma once

#include "util/LockedValue.h"

#include "HttpMessage.h"
#include "Proxy.h"
#include "util/FileIO.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

// What a transfer tells its progress sink.
struct CXNetProgress {
    int State = 0; // 30 begun, 35 update, 50 ended
    int Resumable = 0;
    int64_t TotalSize = 0; // the response's content length
    int64_t BytesDone = 0;
    int Speed = 0; // bytes per second
};

constexpr int kProgressBegun = 30;
constexpr int kProgressUpdate = 35;
constexpr int kProgressEnded = 50;

// Told of a transfer's progress, from the transfer's worker thread.
class CXNetProgressSink {
public:
    virtual ~CXNetProgressSink() = default;
    // Non-zero cancels the transfer.
    virtual int IsCancelled() { return 0; }
    virtual int OnBegin(const CXNetProgress&) { return 0; }
    // 100 ends the body early, as a success.
    virtual int OnUpdate(const CXNetProgress&) { return 0; }
    virtual int OnEnd(const CXNetProgress&) { return 0; }
};

// The error codes a transfer keeps.
constexpr int kErrorBadUrl = -1000;
constexpr int kErrorBadScheme = -1001;
constexpr int kErrorOpen = -1020;
constexpr int kErrorConnect = -1021;
constexpr int kErrorOpenRequest = -1030;
constexpr int kErrorSend = -1031;
constexpr int kErrorReceive = -1032;
constexpr int kErrorHttpStatus = -1033;
constexpr int kErrorRangeIgnored = -1100;
constexpr int kErrorRead = -1110;
constexpr int kErrorWrite = -1120;
constexpr int kErrorTooSlow = -1130;

// What Query learns of a resource.
struct CXNetQueryInfo {
    int Resumable = 0;
    int64_t ContentLength = 0;
};
// Query's flag: ask for the response headers (without it Query does nothing).
constexpr int kQueryHeaders = 0x100;

// One transfer: its options, progress and cancellation. Results of the operations:
// 0 done; 1 cancelled, or stopped by the transfer itself; -1 failed, worth another try;
// -2 failed for good.
class CXNetIOInstance {
public:
    CXNetIOInstance() = default;
    virtual ~CXNetIOInstance() = default;
    CXNetIOInstance(const CXNetIOInstance&) = delete;
    CXNetIOInstance& operator=(const CXNetIOInstance&) = delete;

    virtual void SetCallbacks(void* owner, CXNetProgressSink* sink, const std::atomic<int>* cancel);
    virtual void Reset();
    virtual int Query(const QString& url, CXNetQueryInfo& info, int flags);
    virtual int DownloadToFile(const QString& url, const QString& path);
    virtual int IsCancelled();
    virtual int NotifyBegin();
    virtual int NotifyUpdate();
    virtual int NotifyEnd();
    virtual int Prepare();
    virtual void Cleanup();
    virtual int PerformToSink(const QString& url, CXFileIO* sink);
    virtual int PerformToFile(const QString& url, const QString& path);
    virtual int Perform();
    virtual int Transfer() = 0;
    // The proxy this transfer goes through ("server:port"), or empty.
    virtual QString GetProxyString() const;

    bool IsCancelledOrStopped() { return Stop != 0 || IsCancelled() != 0; }

    void* Owner = nullptr;
    CXNetProgressSink* ProgressSink = nullptr;
    const std::atomic<int>* CancelFlag = nullptr;
    std::atomic<int> Stop{0};
    int NoProgressTimeoutMs = 60000;
    int ReadBufferSize = 4096;
    int LowSpeedLimit = 1000; // bytes per second
    int LowSpeedTimeMs = 15000;
    int ConnectionType = kConnectionSystem;
    QString ProxyServer;
    int ProxyPort = 0;
    QString Url;
    int64_t RangeStart = 0;
    QString FilePath;
    CXFileIO* Sink = nullptr;    // none: the body is not read
    int64_t FileWriteOffset = 0; // 0 create or truncate, -1 append, > 0 write from there
    int OpenExisting = 0;
    int64_t RangeLength = -1;      // -1: to the end
    int64_t MaxBodyBytes = -1;     // -1: no limit
    int64_t ExpectedFullSize = -1; // to notice a server that ignores a range
    CXNetProgress Progress;
    std::atomic<int64_t> BytesDone{0};
    std::atomic<int> Speed{0};
    std::atomic<int> State{0};
    std::atomic<int> Error{0};
    // Why the last transfer failed, in words, when libcurl said ("could not connect to the
    // proxy 127.0.0.1:9: connection refused").
    CLockedValue<QString> ErrorText;
};

// The request and the response of an HTTP transfer.
class CHttpHandler {
public:
    virtual ~CHttpHandler() = default;
    virtual void ResetHandler();
    // Resets the response; an empty User-Agent becomes the fixed one.
    virtual void ApplyDefaults();
    virtual int GetText(const QString& url, QByteArray& text) = 0;
    virtual int GetBody(const QString& url, CXFileIO& sink) = 0;

    CHttpRequest Request;
    CHttpResponse Response;
};

class CHttpIOInstance : public CXNetIOInstance, public CHttpHandler {
public:
    void Reset() override;
    int64_t MemoryBodyLimit = 4 * 1024 * 1024;
};

// A transfer with libcurl: the request runs on a worker thread, the calling thread
// watches it (no progress for the no-progress time, or a speed at or below the low-speed
// limit for the low-speed time, stops it). A stop or a cancel ends the worker through
// libcurl's progress callback, which runs at least once a second; the worker is always
// waited for.
class CHttpIOInstance_curl : public CHttpIOInstance {
public:
    CHttpIOInstance_curl();
    ~CHttpIOInstance_curl() override;

    void Reset() override;
    int Query(const QString& url, CXNetQueryInfo& info, int flags) override;
    int DownloadToFile(const QString& url, const QString& path) override;
    // Opens the file as the write offset says (0 create or truncate, -1 append, above 0
    // an existing file from that offset; the open-existing flag never creates), then
    // transfers into it. -2 when it cannot be opened or the offset cannot be reached.
    int PerformToFile(const QString& url, const QString& path) override;
    int Prepare() override;
    int Transfer() override;
    int GetText(const QString& url, QByteArray& text) override;
    int GetBody(const QString& url, CXFileIO& sink) override;

    // The verb: the request's, else POST with a body, else GET.
    QString Verb() const;
    // The Range value for the range options, or empty.
    QString RangeValue() const;
    // The header lines sent besides User-Agent and Referer: "Name: value\r\n"...
    QString BuildHeaders() const;

    std::atomic<int64_t> Counter{0}; // moves with every sign of network activity

    struct Worker;

private:
    int RunRequest(Worker& worker);
};

// Makes transfer objects by back-end name: only "curl" (in any case).
class CXNetIOManager {
public:
    static CXNetIOManager& Instance();
    std::unique_ptr<CHttpIOInstance> CreateInstance(const QString& backEnd) const;
};

// Owns a transfer object for one attempt.
class CAutoDeleteNetIOInstance {
public:
    explicit CAutoDeleteNetIOInstance(std::unique_ptr<CHttpIOInstance> instance)
        : m_instance(std::move(instance)) {}
    CHttpIOInstance* Get() const { return m_instance.get(); }

private:
    std::unique_ptr<CHttpIOInstance> m_instance;
};

// Whether a text may go into a request line or header as it stands: no CR, LF or NUL
// (which would let it add headers or requests of its own).
bool IsSafeHeaderText(const QString& text);
