#pragma once

// libcurl options every request of this program sets the same way.
#include <QString>

#include <cstring>
#include <curl/curl.h>

// No signals (requests run on threads of their own), certificates always verified, and
// only http and https; a request begun over https is never redirected to plain http, where
// anybody on the way could answer it.
inline void SetSafeCurlOptions(CURL* curl, bool https) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
}

// "HTTP/1.0" or "HTTP/1.1" (any case) asks for that version; anything else leaves the choice
// to libcurl.
inline void SetCurlHttpVersion(CURL* curl, const QString& version) {
    if (version.compare(QStringLiteral("HTTP/1.0"), Qt::CaseInsensitive) == 0)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    else if (version.compare(QStringLiteral("HTTP/1.1"), Qt::CaseInsensitive) == 0)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
}

// A failed request in words: what could not be reached, and why ("could not connect to the
// proxy 127.0.0.1:9: connection refused").
inline QString DescribeCurlFailure(CURLcode code, int osError, const char* details,
                                   const QString& proxy) {
    QString why = osError != 0 ? QString::fromLocal8Bit(std::strerror(osError)) : QString();
    if (!why.isEmpty())
        why[0] = why[0].toLower();
    QString shownProxy = proxy;
    shownProxy.remove(QStringLiteral("http://"));
    if (shownProxy.endsWith(u'/'))
        shownProxy.chop(1);
    if (code == CURLE_COULDNT_CONNECT && !proxy.isEmpty() && !why.isEmpty())
        return QStringLiteral("could not connect to the proxy %1: %2").arg(shownProxy, why);
    if (code == CURLE_COULDNT_RESOLVE_PROXY)
        return QStringLiteral("the proxy %1 is not known").arg(shownProxy);
    const QString text = details && *details ? QString::fromUtf8(details)
                                             : QString::fromUtf8(curl_easy_strerror(code));
    return text;
}
