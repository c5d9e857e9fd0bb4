/*
 * Checks which proxy switches Chromium is started with for each connection type. A case sets its
 * own environment variables and then asks for the arguments, with proxy.lan:3128 passed in as the
 * manual proxy throughout. That address may appear only for the manual type, and the environment's
 * proxies only for type 0.
 */
#include "net/Proxy.h"

#include <gtest/gtest.h>

namespace {

struct ProxyCase {
    const char* Name;
    // 0 follows the environment, 1 goes direct and 2 uses the given server and port.
    int ConnectionType;
    QStringList Environment; // "name=value"
    QStringList Arguments;   // what Chromium is told
};

class ChromiumProxy : public ::testing::TestWithParam<ProxyCase> {};

// Chromium is always told the way: without a switch it would take the environment's proxy
// whatever the setting says.
TEST_P(ChromiumProxy, FollowsTheConnectionSettings) {
    // A variable left from the shell or an earlier case would change the expected switches.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        qunsetenv(name);
    // Only the first "=" splits, so a value may contain more of them.
    for (const QString& variable : GetParam().Environment)
        qputenv(variable.section(u'=', 0, 0).toLatin1().constData(),
                variable.section(u'=', 1).toUtf8());
    EXPECT_EQ(ChromiumProxyArguments(GetParam().ConnectionType, QStringLiteral("proxy.lan"), 3128),
              GetParam().Arguments);
}

// A bypass list "intranet.lan, .corp" comes out as "intranet.lan;.corp", and all_proxy fills both
// the http and the https entry.
INSTANTIATE_TEST_SUITE_P(
    Settings, ChromiumProxy,
    ::testing::Values(
        ProxyCase{"EnvironmentWithoutProxy", 0, {}, {"--proxy-server=direct://"}},
        ProxyCase{"EnvironmentProxies",
                  0,
                  {"http_proxy=http://p:8080", "HTTPS_PROXY=http://s:8443",
                   "no_proxy=intranet.lan, .corp"},
                  {"--proxy-server=http=http://p:8080;https=http://s:8443",
                   "--proxy-bypass-list=intranet.lan;.corp"}},
        ProxyCase{"EnvironmentAllProxy",
                  0,
                  {"all_proxy=http://a:1"},
                  {"--proxy-server=http=http://a:1;https=http://a:1"}},
        ProxyCase{"Direct", 1, {"http_proxy=http://p:8080"}, {"--proxy-server=direct://"}},
        ProxyCase{
            "Manual", 2, {"http_proxy=http://p:8080"}, {"--proxy-server=http://proxy.lan:3128"}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
