/*
 * Turns the error text of a failed page load, or the HTTP status of an answer, into a short
 * sentence for the user, and decides from the error whether plain http may be tried. Both
 * functions that take an error text first cut the bare ERR_ code out of it and look that up, so
 * the words around the code do not matter to the lookup. The tables are built on first use and
 * only read afterwards; no other state is kept between calls.
 */
#include "NavigationErrors.h"

#include <QHash>

namespace {

// Cuts from the first "ERR_" up to the next space or the end: "net::ERR_TIMED_OUT at x" gives
// "ERR_TIMED_OUT". Only a space ends the code, so punctuation right behind it would stay attached
// and the lookups would miss. Empty when the text holds no code.
QString CodeOf(const QString& error) {
    const qsizetype at = error.indexOf(QStringLiteral("ERR_"));
    return at < 0 ? QString() : error.mid(at).section(u' ', 0, 0);
}

} // namespace

QString NavigationErrorText(const QString& chromiumError) {
    // The keys stand without "net::", the form CodeOf returns; a key with the prefix would never
    // be found.
    static const QHash<QString, QString> sentences{
        {"ERR_NAME_NOT_RESOLVED", "the host is not known"},
        {"ERR_NAME_RESOLUTION_FAILED", "the host is not known"},
        {"ERR_CONNECTION_REFUSED", "the server refused the connection"},
        {"ERR_CONNECTION_TIMED_OUT", "the server did not answer in time"},
        {"ERR_TIMED_OUT", "the server did not answer in time"},
        {"ERR_CONNECTION_RESET", "the connection was reset"},
        {"ERR_CONNECTION_CLOSED", "the server closed the connection without an answer"},
        {"ERR_EMPTY_RESPONSE", "the server closed the connection without an answer"},
        {"ERR_SSL_PROTOCOL_ERROR", "the server does not speak https"},
        {"ERR_SSL_VERSION_OR_CIPHER_MISMATCH", "the server does not speak https as browsers do"},
        {"ERR_CERT_AUTHORITY_INVALID",
         "the certificate is not trusted: no known authority signed it (a self-signed one?)"},
        {"ERR_CERT_DATE_INVALID",
         "the certificate is not trusted: it has expired or is not valid yet"},
        {"ERR_CERT_COMMON_NAME_INVALID", "the certificate is not trusted: it is for another host"},
        {"ERR_UNSAFE_PORT", "the address is not allowed: browsers do not load pages from its port"},
        {"ERR_ADDRESS_UNREACHABLE", "the network cannot reach the server"},
        {"ERR_INTERNET_DISCONNECTED", "the machine is not connected to a network"},
        {"ERR_TOO_MANY_REDIRECTS", "too many redirects"},
        {"ERR_INVALID_RESPONSE", "the server's answer cannot be read"},
        {"ERR_CONTENT_DECODING_FAILED", "the page's compressed content is damaged"},
        {"ERR_CONTENT_LENGTH_MISMATCH", "the download was cut off"},
        {"ERR_INCOMPLETE_CHUNKED_ENCODING", "the download was cut off"},
        {"ERR_UNEXPECTED_PROXY_AUTH", "the server asked for a proxy's login, but it is no proxy"},
        {"ERR_PROXY_CONNECTION_FAILED", "the proxy cannot be reached"},
        {"ERR_TUNNEL_CONNECTION_FAILED", "the proxy did not connect to the server"},
        {"ERR_PROXY_AUTH_UNSUPPORTED", "the proxy asks for a login of a kind not supported"},
        {"ERR_INVALID_URL", "the address is not a valid web address"},
        {"ERR_ABORTED", "the address is not a page this browser loads"},
    };
    const QString code = CodeOf(chromiumError);
    // This refusal can come without any ERR_ code, as in "Cannot navigate to invalid URL", so it
    // must be tested before the return for an empty code, which would hand out the raw text.
    if (chromiumError.contains(QStringLiteral("invalid URL")))
        return QStringLiteral("the address is not a valid web address");
    // With no code to look up, the caller gets the text unchanged, even an empty one.
    if (code.isEmpty())
        return chromiumError;
    QString sentence = sentences.value(code);
    // Certificate codes missing from the table still say that trust is the problem:
    // ERR_CERT_REVOKED gives "the certificate is not trusted (net::ERR_CERT_REVOKED)".
    if (sentence.isEmpty() && code.startsWith(QStringLiteral("ERR_CERT_")))
        sentence = QStringLiteral("the certificate is not trusted");
    if (sentence.isEmpty())
        sentence = QStringLiteral("the page could not be loaded");
    // CodeOf dropped the "net::", so it is put back here.
    return sentence + QStringLiteral(" (net::") + code + u')';
}

QString HttpStatusText(int status) {
    static const QHash<int, QString> reasons{
        {400, "bad request"},
        {401, "a login is needed"},
        {402, "payment is needed"},
        {403, "forbidden"},
        {404, "not found"},
        {405, "method not allowed"},
        {406, "the server has no version of the page that the browser accepts"},
        {407, "a login to the proxy is needed"},
        {408, "the request took too long"},
        {409, "conflict"},
        {410, "gone"},
        {411, "the server wants a length the request does not have"},
        {413, "the request is too large"},
        {414, "the address is too long"},
        {415, "the server does not take this kind of request"},
        {421, "the server does not serve this address"},
        {425, "too early"},
        {426, "the server wants another protocol"},
        {428, "the server wants a conditional request"},
        {429, "too many requests"},
        {431, "the request's headers are too large"},
        {451, "unavailable for legal reasons"},
        {500, "internal server error"},
        {501, "not implemented"},
        {502, "bad gateway"},
        {503, "service unavailable"},
        {504, "gateway timeout"},
        {505, "the server does not speak this version of HTTP"},
        {507, "the server has no room left"},
        {508, "the server found a loop"},
        {511, "a login to the network is needed"},
    };
    const QString reason = reasons.value(status);
    // A status outside the table keeps its bare number: 418 gives "the server answered 418".
    return reason.isEmpty() ? QStringLiteral("the server answered %1").arg(status)
                            : QStringLiteral("the server answered %1 (%2)").arg(status).arg(reason);
}

bool MayTryPlainHttpAfter(const QString& chromiumError) {
    static const QStringList unreachable{
        "ERR_SSL_PROTOCOL_ERROR",   "ERR_SSL_VERSION_OR_CIPHER_MISMATCH",
        "ERR_CONNECTION_REFUSED",   "ERR_CONNECTION_RESET",
        "ERR_CONNECTION_CLOSED",    "ERR_EMPTY_RESPONSE",
        "ERR_CONNECTION_TIMED_OUT", "ERR_TIMED_OUT"};
    // Compares whole codes, not parts of them. An error without a code gives an empty string,
    // which is not in the list, so the answer is no.
    return unreachable.contains(CodeOf(chromiumError));
}
