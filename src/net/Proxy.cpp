#include "Proxy.h"

#include "HttpClient.h"
#include "UserAgent.h"
#include "app/AppFolders.h"

int ReadSystemProxy(bool& enabled, QString& proxy) {
    enabled = false;
    proxy.clear();
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty()) {
            proxy = value;
            enabled = true;
            break;
        }
    }
    return 0;
}

QString ManualProxyString(const QString& server, int port) {
    if (server.isEmpty() || port < 0)
        return QString();
    return QStringLiteral("%1:%2").arg(server).arg(port);
}

QString ConnectionTestUrl() {
    const QString configured = qEnvironmentVariable("CORVALA_CONNECTION_TEST_URL").trimmed();
    return configured.isEmpty() ? QStringLiteral("https://www.wikipedia.org/") : configured;
}

int TestInternetConnection(int connectionType, const QString& proxyServer, int proxyPort,
                           const std::atomic<int>* cancel) {
    CHttpClientEx client;
    client.CancelFlag = cancel;
    client.ConnectionType = connectionType;
    client.ProxyServer = proxyServer;
    client.ProxyPort = proxyPort;
    client.RetryCount = 1;
    client.RequestTemplate.UserAgent = MakeBrowserUserAgent();
    CXNetQueryInfo info;
    return client.QueryAnyBackEnd(ConnectionTestUrl(), info, kQueryHeaders) == 0 ? 0 : -1;
}

namespace {

// The two tests' texts differ only in their words for the outcome.
QString ConnectionTestText(bool succeeded, const char* success, const char* failure) {
    // The line breaks of a message box here are plain line feeds.
    return succeeded ? QStringLiteral("Internet Connection: %1").arg(QLatin1String(success))
                     : QStringLiteral("Internet Connection: %1\n\nPlease check your "
                                      "firewall/antivirus software settings, and make sure %2 "
                                      "is not blocked.")
                           .arg(QLatin1String(failure), QString::fromLatin1(kProductName));
}

} // namespace

QString PageConnectionTestText(bool succeeded) {
    return ConnectionTestText(succeeded, "succeeded!", "failed!");
}

QString StoredConnectionTestText(bool succeeded) {
    return ConnectionTestText(succeeded, "OK!", "Failed!");
}

QString ProxyStringFor(int connectionType, int manualType, const QString& server, int port) {
    if (connectionType == manualType)
        return ManualProxyString(server, port);
    if (connectionType == kConnectionSystem) {
        bool enabled = false;
        QString text;
        if (ReadSystemProxy(enabled, text) == 0 && enabled)
            return text;
    }
    return QString();
}
