#pragma once

#include <QString>
#include <QStringList>

// Connection types of the engine and of the stored setting.
constexpr int kConnectionSystem = 0; // the proxy environment of the process
constexpr int kConnectionDirect = 1;
constexpr int kConnectionManual = 2;

// The proxy of the process's environment, as libcurl reads it: https_proxy (or
// HTTPS_PROXY), else http_proxy, else all_proxy (or ALL_PROXY). Both outputs are cleared
// first; `enabled` is true when one is set. Always 0.
int ReadSystemProxy(bool& enabled, QString& proxy);

// "server:port" for a manual proxy, or empty when the server is empty or the port negative.
QString ManualProxyString(const QString& server, int port);

// The proxy a connection of this type goes through: for the manual type (2 for the
// transfer engine, 3 for the simple client) "server:port"; for type 0 the environment's
// proxy; otherwise, or without one, empty.
QString ProxyStringFor(int connectionType, int manualType, const QString& server, int port);

// What Chromium is told so that pages go the way the program's own requests go (connection
// type 0 the proxy of the environment, 1 direct, 2 the manual proxy): "--proxy-server=..."
// and, for the environment's no_proxy, "--proxy-bypass-list=...". Without a switch Chromium
// would take the environment's proxy whatever the setting. Loopback addresses go direct
// through a proxy too, as in browsers.
QStringList ChromiumProxyArguments(int connectionType, const QString& server, int port);
// The same for a proxy given as one address ("http://proxy:3128"); "direct" for none.
QStringList ChromiumProxyArguments(const QString& proxy);
