/*
 * Checks whether a web address answers under given connection settings and words the outcome for a
 * message box. The test and the texts are separate: a caller passes the result and the reason from
 * TestInternetConnection to one of the two text functions, which share one template.
 */
#include "ConnectionTest.h"

#include "HttpClient.h"
#include "UserAgent.h"
#include "util/Product.h"

// The variable is read at each call, and one holding only spaces counts as unset.
QString ConnectionTestUrl() {
    const QString configured = qEnvironmentVariable("CORVALA_CONNECTION_TEST_URL").trimmed();
    return configured.isEmpty() ? QStringLiteral("https://www.wikipedia.org/") : configured;
}

int TestInternetConnection(int connectionType, const QString& proxyServer, int proxyPort,
                           const std::atomic<int>* cancel, QString* reason) {
    // A client of this call's own, so the test uses the values passed in.
    CHttpClientEx client;
    client.CancelFlag = cancel;
    client.ConnectionType = connectionType;
    client.ProxyServer = proxyServer;
    client.ProxyPort = proxyPort;
    // One retry after the first attempt makes two in all.
    client.RetryCount = 1;
    client.RequestTemplate.UserAgent = MakeBrowserUserAgent();
    CXNetQueryInfo info;
    const int result = client.QueryAnyBackEnd(ConnectionTestUrl(), info, kQueryHeaders);
    if (reason)
        *reason = result == 0 ? QString() : client.LastError;
    // The client's different failure codes all become -1; only `reason` tells them apart.
    return result == 0 ? 0 : -1;
}

namespace {

// The two tests' texts differ only in their words for the outcome.
QString ConnectionTestText(bool succeeded, const char* success, const char* failure,
                           const QString& reason) {
    // The line breaks of a message box here are plain line feeds.
    if (succeeded)
        return QStringLiteral("Internet Connection: %1").arg(QLatin1String(success));
    QString text = QStringLiteral("Internet Connection: %1\n\nPlease check your "
                                  "firewall/antivirus software settings, and make sure %2 "
                                  "is not blocked.")
                       .arg(QLatin1String(failure), QString::fromLatin1(kProductName));
    // Appended rather than passed through arg(), so a "%1" inside the reason stays as it is.
    if (!reason.isEmpty())
        text += QStringLiteral("\n\nWhat failed: ") + reason + u'.';
    return text;
}

} // namespace

QString PageConnectionTestText(bool succeeded, const QString& reason) {
    return ConnectionTestText(succeeded, "succeeded!", "failed!", reason);
}

QString StoredConnectionTestText(bool succeeded, const QString& reason) {
    return ConnectionTestText(succeeded, "OK!", "Failed!", reason);
}
