#pragma once

#include <QString>

#include <atomic>

// The address the connection test asks for: CORVALA_CONNECTION_TEST_URL when it is set,
// else the front page of a large public web site over HTTPS.
QString ConnectionTestUrl();

// Whether the test address answers with these settings (connection type 0 system, 1 direct,
// 2 manual): its response headers, two attempts a second apart. 0 or -1. Blocks the
// calling thread for the whole test, or until the cancel flag is set (then -1).
// `reason` receives why it failed, when that is known.
int TestInternetConnection(int connectionType, const QString& proxyServer, int proxyPort,
                           const std::atomic<int>* cancel = nullptr, QString* reason = nullptr);

// What the program's own connection test (of the stored settings) says: "Internet
// Connection: OK!", or the failure text naming the product, and the reason when known.
QString StoredConnectionTestText(bool succeeded, const QString& reason = QString());

// What the settings sheet's test of the values on its page says.
QString PageConnectionTestText(bool succeeded, const QString& reason = QString());
