#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <functional>

// One request as this program hands it to libcurl: the one place where a libcurl handle is
// set up, run and cleaned up, for both HTTP clients. Every request goes without signals
// (requests run on threads of their own), with certificates always verified, over http
// and https only; one begun over https is never redirected to plain http, where anybody on
// the way could answer it.
struct CCurlRequest {
    QByteArray Url; // encoded
    // "GET" (the default), "POST", "HEAD" or any other verb.
    QByteArray Verb = "GET";
    QByteArray Body;           // sent as is; a POST without one sends an empty body
    QList<QByteArray> Headers; // "Name: value" lines
    bool NoCache = false;
    QByteArray UserAgent;
    QByteArray Referer;
    bool FollowRedirects = true; // at most 10
    enum class Proxy { Environment, None, Manual };
    Proxy ProxyMode = Proxy::Environment; // Environment: libcurl reads it, no_proxy too
    QByteArray ProxyServer;               // for Manual (every host goes through it)
    // "HTTP/1.0" or "HTTP/1.1" (any case) asks for that version; anything else leaves the
    // choice to libcurl.
    QString HttpVersion;
    QByteArray TrustedCertificates; // a CA file instead of the system's; empty: the system's
    long ConnectTimeoutMs = 0;      // 0: libcurl's
    long LowSpeedTimeS = 0;         // no byte for this long ends it; 0: never
    long BufferSize = 16384;

    curl_write_callback OnHeader = nullptr;
    void* HeaderData = nullptr;
    curl_write_callback OnBody = nullptr;
    void* BodyData = nullptr;
    // Runs at least once a second, also while nothing moves: how a cancel gets in.
    curl_xferinfo_callback OnProgress = nullptr;
    void* ProgressData = nullptr;
};

struct CCurlResult {
    CURLcode Code = CURLE_FAILED_INIT;
    int OsError = 0;
    QString Details;               // libcurl's own words for a failure, when it has any
    long Status = 0;               // the last response's status
    curl_off_t ContentLength = -1; // its announced length, -1 when unknown
};

// Sets libcurl up once for the whole program.
void InitCurlOnce();

// Performs the request. `withHandle`, when given, sees the handle before the transfer
// begins (callbacks that read the response's status keep it).
CCurlResult PerformCurlRequest(const CCurlRequest& request,
                               const std::function<void(CURL*)>& withHandle = {});

// A failed request in words: what could not be reached, and why ("could not connect to the
// proxy 127.0.0.1:9: connection refused").
QString DescribeCurlFailure(const CCurlResult& result, const QString& proxy);
