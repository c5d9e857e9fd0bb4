/*
 * Decides which proxy a connection uses, in two forms: an address for the program's own transfers
 * and command-line switches for Chromium. Both start from the connection type and take either the
 * manual server and port or the environment's variables. Having no proxy is an empty string in the
 * first form and an explicit direct switch in the second.
 */
#include "Proxy.h"

#include "UserAgent.h"
#include "util/Product.h"

int ReadSystemProxy(bool& enabled, QString& proxy) {
    enabled = false;
    proxy.clear();
    // The first non-blank variable wins, so the order matters. HTTP_PROXY in capitals is not read,
    // just as libcurl ignores it.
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
    // Port 0 passes: "proxy" with 0 gives "proxy:0".
    if (server.isEmpty() || port < 0)
        return QString();
    return QStringLiteral("%1:%2").arg(server).arg(port);
}

QStringList ChromiumProxyArguments(const QString& proxy) {
    const QString value = proxy.trimmed();
    if (value.isEmpty() || value.compare(QStringLiteral("direct"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("--proxy-server=direct://")};
    return {QStringLiteral("--proxy-server=") + value};
}

QStringList ChromiumProxyArguments(int connectionType, const QString& server, int port) {
    if (connectionType == 2) {
        const QString manual = ManualProxyString(server.trimmed(), port);
        return ChromiumProxyArguments(manual.isEmpty() ? QString()
                                                       : QStringLiteral("http://") + manual);
    }
    // Type 1 and unknown values all go direct.
    if (connectionType != 0)
        return ChromiumProxyArguments(QString());
    // The environment's: each scheme its own proxy, and the hosts no proxy is for.
    auto variable = [](const char* lower, const char* upper) {
        const QString value = qEnvironmentVariable(lower).trimmed();
        return value.isEmpty() ? qEnvironmentVariable(upper).trimmed() : value;
    };
    const QString all = variable("all_proxy", "ALL_PROXY");
    QString http = variable("http_proxy", "HTTP_PROXY");
    QString https = variable("https_proxy", "HTTPS_PROXY");
    // all_proxy fills in for a scheme without its own: all_proxy=a:1 with https_proxy=b:2 gives
    // "http=a:1;https=b:2".
    if (http.isEmpty())
        http = all;
    if (https.isEmpty())
        https = all;
    QStringList rules;
    if (!http.isEmpty())
        rules << QStringLiteral("http=") + http;
    if (!https.isEmpty())
        rules << QStringLiteral("https=") + https;
    if (rules.isEmpty())
        return ChromiumProxyArguments(QString());
    QStringList args{QStringLiteral("--proxy-server=") + rules.join(u';')};
    QStringList bypass;
    // The variable separates hosts with commas, Chromium's switch with semicolons.
    for (const QString& host : variable("no_proxy", "NO_PROXY").split(u',', Qt::SkipEmptyParts))
        bypass << host.trimmed();
    if (!bypass.isEmpty())
        args << QStringLiteral("--proxy-bypass-list=") + bypass.join(u';');
    return args;
}

QString ProxyStringFor(int connectionType, int manualType, const QString& server, int port) {
    // Tested first because callers number the manual type differently; with manualType 3, a
    // connection type of 2 yields an empty string.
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
