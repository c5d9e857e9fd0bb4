#pragma once

#include "util/FileIO.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

class CSimpleHttpClientBase;

// Told of a simple client's body as it arrives, on the calling thread.
class CSimpleHttpProgress {
public:
    virtual ~CSimpleHttpProgress() = default;
    // The answer is not used.
    virtual int OnBegin(CSimpleHttpClientBase*, int64_t /*contentLength*/, int64_t /*done*/) {
        return 0;
    }
    // 1 stops the read (the fetch then gives 1).
    virtual int OnProgress(CSimpleHttpClientBase*, int64_t /*contentLength*/, int64_t /*done*/) {
        return 0;
    }
    virtual int OnEnd(CSimpleHttpClientBase*, int64_t /*contentLength*/, int64_t /*done*/) {
        return 0;
    }
};

// Connection types of the simple client: 0 the proxy of the process's environment,
// 3 the manual proxy below; any other value is an access type (1 no proxy, 4 the
// environment's proxy too).
constexpr int kSimpleConnectionSystem = 0;
constexpr int kSimpleConnectionDirect = 1;
constexpr int kSimpleConnectionManual = 3;
constexpr int kSimpleAccessAutomatic = 4;

// Fetches one address on the calling thread, with a cancel flag and an optional progress
// callback. Results: 0 done; 1 cancelled (the flag, or the callback answered 1); -1 failed
// while connecting, sending, receiving or reading (worth another try); -2 failed for good
// (a bad address, a scheme other than http and https, an HTTP status of 400 or more).
class CSimpleHttpClientBase {
public:
    explicit CSimpleHttpClientBase(CSimpleHttpProgress* progress = nullptr,
                                   const std::atomic<int>* cancel = nullptr);
    virtual ~CSimpleHttpClientBase() = default;
    CSimpleHttpClientBase(const CSimpleHttpClientBase&) = delete;
    CSimpleHttpClientBase& operator=(const CSimpleHttpClientBase&) = delete;

    // Every field but the callback and the cancel flag back to its default.
    virtual void Reset();
    // GET of the address into memory; on success the bytes up to the first zero byte.
    virtual int GetBytes(const QString& url, QByteArray& out);
    // GetBytes decoded in the locale's encoding; out stays empty when that fails.
    virtual int GetTextAnsi(const QString& url, QString& out);
    // The request of the fields; the body goes to the sink (none: not read).
    virtual int Perform(CXFileIO* sink) = 0;
    virtual int CrackUrl(const QString& url, int& scheme, QString& host, QString& path,
                         int& port) const;
    // The proxy text, and the access type: 3 with a proxy text, else the connection type
    // with 3 turned into 0; the User-Agent of the field.
    virtual void GetAccessType(int& accessType, QString& proxy, QString& userAgent) const;
    // The verb: the field's, else POST when there is a body, else GET; and whether the
    // request asks caches to fetch again.
    virtual void GetVerbAndFlags(QString& verb, bool& noCache) const;
    // No headers of its own: 0.
    virtual int BuildHeaders(QString& headers) const;
    // The manual proxy "server:port" for type 3; for type 0 the environment's proxy;
    // otherwise empty.
    virtual QString GetProxyString() const;

    bool Cancelled() const { return CancelFlag && CancelFlag->load() != 0; }

    CSimpleHttpProgress* Progress = nullptr;
    const std::atomic<int>* CancelFlag = nullptr;
    int ReadSize = 4096;
    int ConnectionType = kSimpleConnectionSystem;
    QString ProxyServer;
    int ProxyPort = 80;
    QString Verb;
    QString Url;
    QString HttpVersion;
    QString UserAgent;
    QString Referer;
    QString Body; // makes POST the default verb; never sent
    int NoCache = 0;
    // A body longer than this fails the fetch (-1) as soon as it goes past it; 0: no bound.
    int64_t MaxBodyBytes = 0;
    // The certificates to trust (a PEM file); empty: the system's.
    QString TrustedCertificates;
    // Why the last fetch failed, when that is known.
    QString ErrorText;
    int StatusCode = 0;
    int64_t ContentLength = 0;
};

// The simple client on libcurl. Certificates are always verified. Without progress it
// gives up after 60 s of connecting or 30 s without a byte; a cancel is seen within about
// a second, also while nothing moves.
class CSimpleHttpClient_curl : public CSimpleHttpClientBase {
public:
    using CSimpleHttpClientBase::CSimpleHttpClientBase;
    int Perform(CXFileIO* sink) override;

    int ConnectTimeoutMs = 60000;
    int ReceiveTimeoutMs = 30000;
};
