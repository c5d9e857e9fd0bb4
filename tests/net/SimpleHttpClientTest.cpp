// The simple client against real servers on 127.0.0.1.
#include "net/SimpleHttpClient.h"
#include "NetTestServers.h"
#include "TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// gtest builds a new fixture, and with it a new Server, for each test. The environment is cleared
// before a request is made, since a proxy set there could catch requests meant for the server.
class SimpleHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProxyEnvironment();
        ASSERT_TRUE(Server.Ok());
    }
    NetServer Server;
};

// A result of 0 is success and -1 a failed transfer, with status 0. -2 covers two cases: an error
// status such as 404, which StatusCode then shows, and an address the client refuses, where the
// status stays 0.
struct FetchCase {
    const char* path; // on the test server, or a whole address when it has a scheme
    int result;
    int status;
    const char* text; // nullptr: not checked
};

class SimpleFetchTest : public SimpleHttpClientTest,
                        public ::testing::WithParamInterface<FetchCase> {};

TEST_P(SimpleFetchTest, GivesTheResultStatusAndText) {
    const FetchCase& c = GetParam();
    const QString path = QLatin1String(c.path);
    // A path with a leading slash gets the server's address in front. "no address" has neither
    // slash nor scheme and goes through unchanged, so that the client itself has to refuse it.
    const QString url =
        path.contains(QStringLiteral("://")) || !path.startsWith(u'/') ? path : Server.Url(path);
    CSimpleHttpClient_curl client;
    QString text;
    EXPECT_EQ(client.GetTextAnsi(url, text), c.result);
    EXPECT_EQ(client.StatusCode, c.status);
    if (c.text) {
        EXPECT_EQ(text, QLatin1String(c.text));
    }
}

// The redirect case expects 200, the status of the final answer and not of the redirect. An empty
// body with status 200 is still a success.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimpleFetchTest,
    ::testing::Values(FetchCase{"/ok", 0, 200, "hello"}, FetchCase{"/ok#fragment", 0, 200, "hello"},
                      FetchCase{"/redirect", 0, 200, "hello"},
                      FetchCase{"/status/404", -2, 404, ""}, FetchCase{"/status/500", -2, 500, ""},
                      FetchCase{"/close", -1, 0, ""}, FetchCase{"/big?size=0", 0, 200, ""},
                      FetchCase{"ftp://127.0.0.1/update.xml", -2, 0, ""},
                      FetchCase{"no address", -2, 0, ""},
                      FetchCase{"http://127.0.0.1:9/nobody-listens", -1, 0, ""}));

TEST_F(SimpleHttpClientTest, SendsNoCacheAndNoUserAgentOfItsOwn) {
    CSimpleHttpClient_curl client;
    client.NoCache = 1;
    QByteArray bytes;
    ASSERT_EQ(client.GetBytes(Server.Url(QStringLiteral("/headers")), bytes), 0);
    EXPECT_TRUE(bytes.contains("Cache-Control: no-cache"));
    EXPECT_TRUE(bytes.contains("Pragma: no-cache"));
    EXPECT_FALSE(bytes.contains("User-Agent"));
    EXPECT_EQ(client.ContentLength, bytes.size());
    // A header text that would add lines of its own is refused before anything is sent.
    client.Referer = QStringLiteral("x\r\nX-Injected: 1");
    EXPECT_EQ(client.GetBytes(Server.Url(QStringLiteral("/ok?injected")), bytes), -2);
    EXPECT_EQ(Server.Hits(QStringLiteral("/ok?injected")), 0);
}

TEST_F(SimpleHttpClientTest, ACancelBeforeTheCallSendsNothing) {
    // The client is given a pointer to this flag, so the flag is declared first and outlives it.
    std::atomic<int> cancel{2};
    CSimpleHttpClient_curl client(nullptr, &cancel);
    QByteArray bytes;
    EXPECT_EQ(client.GetBytes(Server.Url(QStringLiteral("/ok")), bytes), 1);
    EXPECT_TRUE(bytes.isEmpty());
    // A bad address is still judged first.
    EXPECT_EQ(client.GetBytes(QStringLiteral("ftp://127.0.0.1/x"), bytes), -2);
    EXPECT_EQ(Server.Hits(QStringLiteral("/ok")), 0);
}

// Counts what the client tells, and stops the read once `stopAt` bytes have come.
class Recorder : public CSimpleHttpProgress {
public:
    int OnBegin(CSimpleHttpClientBase*, int64_t length, int64_t) override {
        ++Begins;
        Length = length;
        return 0;
    }
    int OnProgress(CSimpleHttpClientBase*, int64_t, int64_t done) override {
        // Once false, Growing stays false, so a single update that repeats or falls back is
        // remembered to the end.
        Growing = Growing && done > Last;
        Last = done;
        ++Updates;
        // A nonzero return stops the read, and a StopAt of 0 lets it run through. With 8192, a
        // total of 4096 goes on and 8192 or more stops.
        return StopAt > 0 && done >= StopAt ? 1 : 0;
    }
    int OnEnd(CSimpleHttpClientBase*, int64_t, int64_t done) override {
        ++Ends;
        EndTotal = done;
        return 0;
    }
    int64_t StopAt = 0;
    int Begins = 0, Updates = 0, Ends = 0;
    // Length and EndTotal start at -1, which no real byte count equals, so a callback that was not
    // called shows up.
    int64_t Length = -1, Last = 0, EndTotal = -1;
    bool Growing = true;
};

TEST_F(SimpleHttpClientTest, TellsTheProgressCallbackAndStopsWhenItSaysSo) {
    Recorder whole;
    CSimpleHttpClient_curl client(&whole);
    QByteArray bytes;
    ASSERT_EQ(client.GetBytes(Server.Url(QStringLiteral("/gzip")), bytes), 0);
    EXPECT_EQ(whole.Begins, 1);
    EXPECT_EQ(whole.Ends, 1);
    EXPECT_GT(whole.Updates, 1); // block by block of 4096 bytes
    EXPECT_TRUE(whole.Growing);
    // The announced length, the last update and the final total must agree, so a progress display
    // can end at exactly 100 percent.
    EXPECT_EQ(whole.Length, client.ContentLength);
    EXPECT_EQ(whole.EndTotal, client.ContentLength);
    EXPECT_EQ(whole.Last, client.ContentLength);

    Recorder stopping;
    stopping.StopAt = 8192;
    CSimpleHttpClient_curl stopped(&stopping);
    EXPECT_EQ(stopped.GetBytes(Server.Url(QStringLiteral("/big?size=100000")), bytes), 1);
    // The buffer still held the body of the first fetch. Being empty now shows that neither the
    // old bytes nor the partial new ones survive a stop.
    EXPECT_TRUE(bytes.isEmpty());
    // OnEnd comes once after a stop too, so cleanup placed there also runs for a read that was
    // broken off.
    EXPECT_EQ(stopping.Ends, 1);
    // Stopped at the first block that reached the mark (the network decides the blocks).
    EXPECT_GE(stopping.EndTotal, 8192);
    // The total before the last block was at most 8191, and a block adds at most 4096, which makes
    // 12287 the highest possible end.
    EXPECT_LT(stopping.EndTotal, 8192 + 4096);
}

TEST_F(SimpleHttpClientTest, ACancelEndsAStalledFetch) {
    std::atomic<int> cancel{0};
    std::thread canceller([&] {
        // The delay gives the fetch time to start and stall, so the flag changes during the wait
        // and not before the call.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancel = 2;
    });
    CSimpleHttpClient_curl client(nullptr, &cancel);
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client.GetBytes(Server.Url(QStringLiteral("/stall")), bytes), 1);
    // Destroying a thread that was not joined ends the program. The check above is an EXPECT for
    // that reason: an ASSERT would return before this line.
    canceller.join();
    EXPECT_LT(clock.elapsed(), 20000); // the server stalls for ten minutes
}

TEST_F(SimpleHttpClientTest, AServerThatStopsSendingIsGivenUp) {
    CSimpleHttpClient_curl client;
    client.ReceiveTimeoutMs = 1000;
    QByteArray bytes;
    // Running out of time counts as a failed transfer, -1, and not as a cancel, which gives 1.
    EXPECT_EQ(client.GetBytes(Server.Url(QStringLiteral("/stall")), bytes), -1);
}

TEST(SimpleHttpsTest, ACertificateThatCannotBeTrustedFails) {
    ClearProxyEnvironment();
    // The argument makes the server speak https. The client is not given its certificate, so the
    // connection fails before a request is sent and the hit count stays 0.
    NetServer server(true);
    ASSERT_TRUE(server.Ok());
    CSimpleHttpClient_curl client;
    QByteArray bytes;
    EXPECT_EQ(client.GetBytes(server.Url(QStringLiteral("/ok")), bytes), -1);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(server.Hits(QStringLiteral("/ok")), 0);
}

// A request begun over https stays on https: a redirect to plain http is not followed.
TEST(SimpleHttpsTest, ARedirectFromHttpsToPlainHttpIsNotFollowed) {
    ClearProxyEnvironment();
    NetServer secure(true);
    NetServer plain;
    ASSERT_TRUE(secure.Ok() && plain.Ok());
    CSimpleHttpClient_curl client;
    // With the certificate accepted, a failure further down comes from the change of scheme and
    // not from missing trust.
    client.TrustedCertificates = secure.Certificate();
    QByteArray bytes;
    EXPECT_EQ(client.GetBytes(secure.Url(QStringLiteral("/redirect")), bytes), 0); // https
    EXPECT_EQ(bytes, "hello") << client.ErrorText.toStdString();
    // The redirect within https above succeeded, so redirects as such work. The exact error is
    // left open here; what counts is that the plain server gets no request.
    EXPECT_NE(client.GetBytes(secure.Url(QStringLiteral("/to?url=") + plain.Url("/ok")), bytes), 0);
    EXPECT_EQ(plain.Hits(QStringLiteral("/ok")), 0);
}

TEST(SimpleProxyTest, ManualDirectAndTheEnvironment) {
    ClearProxyEnvironment();
    NetServer server;
    ASSERT_TRUE(server.Ok());
    Tinyproxy proxy;
    // With a dead proxy in the environment, the manual and direct fetches can succeed only if they
    // ignore it.
    qputenv("http_proxy", "http://127.0.0.1:9"); // nobody listens there
    CSimpleHttpClient_curl client;
    QByteArray bytes;
    client.ConnectionType = kSimpleConnectionManual;
    client.ProxyServer = QStringLiteral("127.0.0.1");
    client.ProxyPort = proxy.Port();
    // Each fetch carries its own query, so the proxy's record tells them apart.
    const QString manual = server.Url(QStringLiteral("/ok?manual"));
    ASSERT_EQ(client.GetBytes(manual, bytes), 0);
    EXPECT_EQ(bytes, "hello");
    EXPECT_TRUE(proxy.Saw(manual));
    client.ConnectionType = kSimpleConnectionDirect;
    const QString direct = server.Url(QStringLiteral("/ok?direct"));
    ASSERT_EQ(client.GetBytes(direct, bytes), 0);
    EXPECT_FALSE(proxy.Saw(direct));
    // The system type takes the environment's proxy: here one that does not answer.
    client.ConnectionType = kSimpleConnectionSystem;
    EXPECT_EQ(client.GetBytes(server.Url(QStringLiteral("/ok?system")), bytes), -1);
    // The same client now gets through, so the environment is read again for a later call and not
    // just when the client is built.
    qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.Port()).toUtf8());
    const QString system = server.Url(QStringLiteral("/ok?system"));
    ASSERT_EQ(client.GetBytes(system, bytes), 0);
    EXPECT_TRUE(proxy.Saw(system));
    // The environment belongs to the whole process, and a proxy left in it would reach the tests
    // that follow.
    ClearProxyEnvironment();
}

struct AccessCase {
    int type;
    const char* server;
    int port;
    int access;
    const char* proxy;
};

class SimpleAccessTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(SimpleAccessTest, ChoosesTheAccessTypeAndProxyText) {
    ClearProxyEnvironment();
    CSimpleHttpClient_curl client;
    client.ConnectionType = GetParam().type;
    client.ProxyServer = QLatin1String(GetParam().server);
    client.ProxyPort = GetParam().port;
    client.UserAgent = QStringLiteral("agent");
    // No case expects -1, so a call that leaves the output unset fails.
    int access = -1;
    QString proxy;
    QString agent;
    client.GetAccessType(access, proxy, agent);
    EXPECT_EQ(access, GetParam().access);
    EXPECT_EQ(proxy, QLatin1String(GetParam().proxy));
    EXPECT_EQ(agent, QStringLiteral("agent"));
}

// Type 3 needs both a server and a usable port: "proxy.test" with 3128 gives "proxy.test:3128",
// while an empty server or port -1 falls back to access type 0. The other types keep their number
// and give no proxy text, even with a server set.
INSTANTIATE_TEST_SUITE_P(Cases, SimpleAccessTest,
                         ::testing::Values(AccessCase{3, "proxy.test", 3128, 3, "proxy.test:3128"},
                                           AccessCase{3, "", 3128, 0, ""},
                                           AccessCase{3, "proxy.test", -1, 0, ""},
                                           AccessCase{0, "proxy.test", 3128, 0, ""},
                                           AccessCase{1, "proxy.test", 3128, 1, ""},
                                           AccessCase{2, "proxy.test", 3128, 2, ""}));

} // namespace
