/*
 * Turns a request description into options on a new libcurl easy handle, runs the transfer on the
 * calling thread and copies the outcome into a CCurlResult before the handle is freed. Callbacks
 * and their data pointers pass straight through, so the caller's objects must live until
 * PerformCurlRequest returns. DescribeCurlFailure later makes a sentence of that result; it needs
 * no handle.
 */
#include "CurlRequest.h"

#include <cstring>
#include <mutex>

void InitCurlOnce() {
    // Threads that arrive during the first call wait until it has finished, so none can use
    // libcurl half set up.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CCurlResult PerformCurlRequest(const CCurlRequest& r,
                               const std::function<void(CURL*)>& withHandle) {
    InitCurlOnce();
    CCurlResult result;
    CURL* curl = curl_easy_init();
    // The result still holds its defaults here, so the caller sees CURLE_FAILED_INIT and no
    // status.
    if (!curl)
        return result;
    curl_easy_setopt(curl, CURLOPT_URL, r.Url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Six characters are enough to tell the two apart: "HTTPS:" matches in any case, while
    // "http:/" does not.
    const bool https = r.Url.left(6).compare("https:", Qt::CaseInsensitive) == 0;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    if (!r.TrustedCertificates.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, r.TrustedCertificates.constData());
    if (!r.UserAgent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, r.UserAgent.constData());
    if (!r.Referer.isEmpty())
        curl_easy_setopt(curl, CURLOPT_REFERER, r.Referer.constData());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, r.FollowRedirects ? 1L : 0L);
    if (r.FollowRedirects)
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    switch (r.ProxyMode) {
    case CCurlRequest::Proxy::None:
        curl_easy_setopt(curl, CURLOPT_PROXY, ""); // none, whatever the environment says
        break;
    case CCurlRequest::Proxy::Manual:
        curl_easy_setopt(curl, CURLOPT_PROXY, r.ProxyServer.constData());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, ""); // for every host
        break;
    case CCurlRequest::Proxy::Environment:
        break;
    }
    if (r.HttpVersion.compare(QStringLiteral("HTTP/1.0"), Qt::CaseInsensitive) == 0)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    else if (r.HttpVersion.compare(QStringLiteral("HTTP/1.1"), Qt::CaseInsensitive) == 0)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);

    // A body makes libcurl send a POST, so for another verb, such as PUT, only the word in the
    // request line is replaced. The size is given apart because the body may hold zero bytes, and
    // it is set first so that libcurl does not measure the data with strlen.
    if (!r.Body.isEmpty() || r.Verb == "POST") {
        // An empty body still says so (Content-Length: 0).
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Body.size()));
        // libcurl keeps this pointer and makes no copy; r.Body has to stay unchanged until the
        // transfer is over.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.Body.constData());
        if (r.Verb != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.Verb.constData());
    } else if (r.Verb == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (r.Verb == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); // and no body is waited for
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.Verb.constData());
    }
    // The list is built up piece by piece and stays in use during the transfer, so it is freed
    // only after curl_easy_perform.
    curl_slist* headers = nullptr;
    for (const QByteArray& line : r.Headers)
        headers = curl_slist_append(headers, line.constData());
    if (r.NoCache) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (r.ConnectTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, r.ConnectTimeoutMs);
    if (r.LowSpeedTimeS > 0) {
        // At most 1 byte a second over that time.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, r.LowSpeedTimeS);
    }
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, std::max(r.BufferSize, 1024L));
    if (r.OnHeader) {
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, r.OnHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, r.HeaderData);
    }
    if (r.OnBody) {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, r.OnBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, r.BodyData);
    }
    if (r.OnProgress) {
        // Progress reports are off by default in libcurl; without this the callback would not be
        // called.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, r.OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, r.ProgressData);
    }
    // libcurl writes its message here while the handle lives. It starts out zeroed, so a failure
    // without a message leaves Details empty.
    char failure[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, failure);
    // Runs after the options above, so the caller can still change them.
    if (withHandle)
        withHandle(curl);

    result.Code = curl_easy_perform(curl);
    long osError = 0;
    // These values belong to the handle and must be read before the cleanup below.
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
    result.OsError = static_cast<int>(osError);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.Status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &result.ContentLength);
    result.Details = QString::fromUtf8(failure);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

QString DescribeCurlFailure(const CCurlResult& result, const QString& proxy) {
    QString why =
        result.OsError != 0 ? QString::fromLocal8Bit(std::strerror(result.OsError)) : QString();
    if (!why.isEmpty())
        why[0] = why[0].toLower();
    QString shownProxy = proxy;
    shownProxy.remove(QStringLiteral("http://"));
    if (shownProxy.endsWith(u'/'))
        shownProxy.chop(1);
    // Without a proxy a refused connection falls through to libcurl's message.
    if (result.Code == CURLE_COULDNT_CONNECT && !proxy.isEmpty() && !why.isEmpty())
        return QStringLiteral("could not connect to the proxy %1: %2").arg(shownProxy, why);
    if (result.Code == CURLE_COULDNT_RESOLVE_PROXY)
        return QStringLiteral("the proxy %1 is not known").arg(shownProxy);
    return !result.Details.isEmpty() ? result.Details
                                     : QString::fromUtf8(curl_easy_strerror(result.Code));
}
