#pragma once

// libcurl options every request of this program sets the same way.
#include <QString>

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
