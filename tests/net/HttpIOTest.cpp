// The transfer engine and its client against real servers on 127.0.0.1: a small Python
// server the test starts (HTTP, or HTTPS with a self-signed certificate) and tinyproxy.
#include "NetTestServers.h"
#include "TestSupport.h"
#include "net/ConnectionTest.h"
#include "net/HttpClient.h"
#include "net/Proxy.h"
#include "net/UserAgent.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

QByteArray Contents(const CMemoryFileIO& file) {
    return QByteArray(reinterpret_cast<const char*>(file.Buffer()), file.Size());
}

// The body the test server compresses for /gzip and /deflate.
QByteArray ServerText() {
    QByteArray text;
    // Has to give the same bytes as the server's own text, so the two change together.
    for (int i = 0; i < 3000; ++i)
        text += "line " + QByteArray::number(i * 7919 % 10007) + " of the body\n";
    return text;
}

// A length of -1 leaves the end open; with a start of 0 or below, that asks for the whole body and
// gives no range.
struct RangeCase {
    int64_t start;
    int64_t length;
    const char* value; // the Range value sent; "" none
};

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, MakesTheRangeHeader) {
    CHttpIOInstance_curl transfer;
    transfer.RangeStart = GetParam().start;
    transfer.RangeLength = GetParam().length;
    // A Range header set by the caller counts only when the two fields give no range; otherwise
    // theirs takes its place. User-Agent is left out of this block, and so is a header with an
    // empty value.
    transfer.Request.Headers.SetValue(QStringLiteral("Range"), QStringLiteral("bytes=5-6"));
    transfer.Request.Headers.SetValue(QStringLiteral("User-Agent"), QStringLiteral("not here"));
    transfer.Request.Headers.SetValue(QStringLiteral("X-Empty"), QString());
    transfer.Request.Headers.SetValue(QStringLiteral("Accept"), QStringLiteral("*/*"));
    const QString value = QString::fromLatin1(GetParam().value);
    EXPECT_EQ(transfer.RangeValue(), value);
    EXPECT_EQ(transfer.BuildHeaders(),
              value.isEmpty()
                  ? QStringLiteral("Range: bytes=5-6\r\nAccept: */*\r\n")
                  : QStringLiteral("Range: ") + value + QStringLiteral("\r\nAccept: */*\r\n"));
}

// The last byte is included in a range: 100 + 50 - 1 = 149.
INSTANTIATE_TEST_SUITE_P(Cases, RangeTest,
                         ::testing::Values(RangeCase{100, 50, "bytes=100-149"},
                                           RangeCase{100, -1, "bytes=100-"},
                                           RangeCase{0, 10, "bytes=0-9"}, RangeCase{0, -1, ""},
                                           RangeCase{-5, -1, ""}));

class HttpIOTest : public ::testing::Test {
protected:
    // Proxies set on the machine would carry these requests elsewhere. googletest makes a new
    // fixture for each test, so the server and its hit counts start anew.
    void SetUp() override {
        ClearProxyEnvironment();
        ASSERT_TRUE(Server.Ok());
    }
    NetServer Server;
};

TEST_F(HttpIOTest, GetsDecodedBodiesAndKeepsOneUserAgent) {
    CHttpClient client;
    for (const char* path : {"/gzip", "/deflate"}) {
        CMemoryFileIO body(1024);
        ASSERT_EQ(client.GetBody(Server.Url(QLatin1String(path)), body), 0) << path;
        EXPECT_EQ(Contents(body), ServerText()) << path;
    }
    QString text;
    ASSERT_EQ(client.GetTextUtf8(Server.Url(QStringLiteral("/gzip")), text), 0);
    EXPECT_EQ(text.toUtf8(), ServerText());
    // Asked for compressed bodies, as a browser-like client; one User-Agent throughout.
    EXPECT_TRUE(Server.Log().contains(QStringLiteral("> Accept-Encoding: gzip,deflate")));
    EXPECT_TRUE(
        client.RequestTemplate.UserAgent.startsWith(QStringLiteral("Mozilla/5.0 (Windows")));
    // Three requests so far, two bodies and one text, all with the agent kept in the template.
    EXPECT_EQ(
        Server.Log().count(QStringLiteral("> User-Agent: ") + client.RequestTemplate.UserAgent), 3);
    // A transfer run without any User-Agent sends the fixed one.
    CHttpIOInstance_curl transfer;
    CMemoryFileIO sink(1024);
    ASSERT_EQ(transfer.PerformToSink(Server.Url(QStringLiteral("/ok")), &sink), 0);
    EXPECT_TRUE(
        Server.Log().contains(QStringLiteral("> User-Agent: ") + QLatin1String(kFixedUserAgent)));
}

TEST_F(HttpIOTest, AddressesHeadersAndAnswersThatEndAnAttempt) {
    CHttpClient client;
    // Two retries make three attempts; the short pause keeps the test quick.
    client.RetryCount = 2;
    client.RetryDelayMs = 100;
    CMemoryFileIO body(1024);
    // Only the part before '#' is asked for.
    ASSERT_EQ(client.GetBody(Server.Url(QStringLiteral("/ok#part")), body), 0);
    EXPECT_EQ(Contents(body), "hello");
    EXPECT_EQ(Server.Hits(QStringLiteral("/ok")), 1);
    // Failures for good: never retried, and nothing sent for a bad address or header.
    EXPECT_EQ(client.GetBody(QStringLiteral("#only-a-fragment"), body), -2);
    // Here -2 is a failure that another try would not mend, -1 one that was retried until the
    // attempts ran out.
    EXPECT_EQ(client.GetBody(QStringLiteral("ftp://127.0.0.1/file"), body), -2);
    EXPECT_EQ(client.GetBody(Server.Url(QStringLiteral("/status/404")), body), -2);
    EXPECT_EQ(Server.Hits(QStringLiteral("/status/404")), 1);
    EXPECT_EQ(client.GetBody(Server.Url(QStringLiteral("/status/500")), body), -2);
    client.RequestTemplate.Headers.SetValue(QStringLiteral("X-Note"),
                                            QStringLiteral("a\r\nX-Injected: 1"));
    EXPECT_EQ(client.GetBody(Server.Url(QStringLiteral("/headers")), body), -2);
    // The bad header goes, so the next refusal is due to the agent alone.
    client.RequestTemplate.Headers.RemoveAll();
    client.RequestTemplate.UserAgent = QStringLiteral("agent\r\nX-Injected: 1");
    EXPECT_EQ(client.GetBody(Server.Url(QStringLiteral("/headers")), body), -2);
    EXPECT_EQ(Server.Hits(QStringLiteral("/headers")), 0);
    EXPECT_FALSE(Server.Log().contains(QStringLiteral("X-Injected")));
    // A connection closed without an answer is worth another try: three attempts in all.
    client.RequestTemplate.UserAgent.clear();
    // The agent had to be cleared first, or the request would be refused with -2 before it left.
    EXPECT_EQ(client.GetBody(Server.Url(QStringLiteral("/close")), body), -1);
    EXPECT_EQ(Server.Hits(QStringLiteral("/close")), 3);
}

TEST_F(HttpIOTest, RedirectsAreFollowedUnlessTheRequestSaysNot) {
    CHttpClient client;
    CMemoryFileIO body(1024);
    ASSERT_EQ(client.GetBody(Server.Url(QStringLiteral("/redirect")), body), 0);
    EXPECT_EQ(Contents(body), "hello");
    // LastResponse describes the final answer, not the redirect on the way.
    EXPECT_EQ(client.LastResponse.StatusCode, 200);
    EXPECT_TRUE(client.LastResponse.Location.isEmpty());

    client.RequestTemplate.NoRedirect = 1;
    // With NoRedirect the 302 itself is the answer: a success with no body, and its Location is
    // left for the caller. The new sink shows that nothing was written.
    CMemoryFileIO none(1024);
    ASSERT_EQ(client.GetBody(Server.Url(QStringLiteral("/redirect")), none), 0);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(client.LastResponse.StatusCode, 302);
    EXPECT_EQ(client.LastResponse.Location, QStringLiteral("/ok"));
    EXPECT_EQ(Server.Hits(QStringLiteral("/ok")), 1);
}

TEST_F(HttpIOTest, ABodyInMemoryStopsAtFourMebibytes) {
    CHttpClient client;
    CMemoryFileIO body(1024);
    // The server offers 5000000 bytes; the body is cut at 4194304 and the call still gives 0.
    ASSERT_EQ(client.GetBody(Server.Url(QStringLiteral("/big?size=5000000")), body), 0);
    ASSERT_EQ(body.Size(), 4u * 1024 * 1024);
    // The server's bytes count up modulo 256, so the last one is 255; a byte lost or repeated
    // before it would shift the value.
    EXPECT_EQ(body.Buffer()[4194303], 4194303 % 256);
}

TEST_F(HttpIOTest, QueryGivesTheHeadersWithoutTheBody) {
    CHttpClient client;
    CXNetQueryInfo info;
    ASSERT_EQ(client.Query(Server.Url(QStringLiteral("/big?size=3000000")), info, kQueryHeaders),
              0);
    EXPECT_EQ(info.ContentLength, 3000000);
    ASSERT_EQ(client.Query(Server.Url(QStringLiteral("/ok")), info, kQueryHeaders), 0);
    EXPECT_EQ(info.Resumable, 1);
    // The flags decide whether anything is sent: 0 gives 1 and 0x1 gives 0, both without a
    // request, and the hit counted below is from kQueryHeaders.
    EXPECT_EQ(client.Query(Server.Url(QStringLiteral("/ok")), info, 0), 1);
    EXPECT_EQ(client.Query(Server.Url(QStringLiteral("/ok")), info, 0x1), 0);
    EXPECT_EQ(Server.Hits(QStringLiteral("/ok")), 1); // the last two ask nothing
}

TEST_F(HttpIOTest, DownloadsRangesIntoFilesByTheirWriteMode) {
    const QString file = MakeTestFolder(QStringLiteral("dl")) + QStringLiteral("/part.bin");
    QByteArray ranged;
    // The pattern repeats only every 251 bytes, so a range from a wrong place shows in the
    // contents.
    for (int i = 0; i < 1000; ++i)
        ranged += char(i % 251);
    struct Step {
        int64_t start, length, offset;
        int openExisting;
        int result;
        QByteArray content; // the file afterwards
    };
    WriteBytes(file, "stale contents that are longer than what comes");
    // Each step works on the file the one before left. Bytes 100 to 149 make a new file, 150 to
    // 159 are added at its end for 60 bytes, then five bytes go over positions 2 to 6, then over 0
    // to 4. Offset 0 starts the file anew when openExisting is 0 but keeps the remaining bytes
    // when it is 1.
    const QList<Step> steps = {
        {100, 50, 0, 0, 0, ranged.mid(100, 50)},                                    // created anew
        {150, 10, -1, 0, 0, ranged.mid(100, 60)},                                   // appended
        {0, 5, 2, 0, 0, ranged.mid(100, 2) + ranged.left(5) + ranged.mid(107, 53)}, // at 2
        {0, 5, 0, 1, 0, ranged.left(5) + ranged.mid(3, 2) + ranged.mid(107, 53)},   // from 0
    };
    for (const Step& step : steps) {
        CHttpClient client;
        // Called on the client's transfer before it runs; the range and write fields belong to the
        // transfer, not to the client.
        client.ConfigureTransfer = [&](CHttpIOInstance& transfer) {
            transfer.RangeStart = step.start;
            transfer.RangeLength = step.length;
            transfer.FileWriteOffset = step.offset;
            transfer.OpenExisting = step.openExisting;
        };
        EXPECT_EQ(client.DownloadToFile(Server.Url(QStringLiteral("/range")), file), step.result);
        EXPECT_EQ(ReadBytes(file).toHex(), step.content.toHex())
            << step.start << " " << step.offset;
    }
    // A file that must exist and does not; a server that ignores the range.
    CHttpClient client;
    client.ConfigureTransfer = [](CHttpIOInstance& transfer) { transfer.OpenExisting = 1; };
    EXPECT_EQ(client.DownloadToFile(Server.Url(QStringLiteral("/range")), file + "-missing"), -2);
    EXPECT_FALSE(QFile::exists(file + "-missing"));
    client.ConfigureTransfer = [](CHttpIOInstance& transfer) {
        transfer.RangeStart = 100;
        transfer.ExpectedFullSize = 1000;
    };
    // The whole body comes where one from byte 100 on was asked for. Written as a part it would
    // spoil the file, so the download fails for good.
    EXPECT_EQ(client.DownloadToFile(Server.Url(QStringLiteral("/norange")), file), -2);
}

TEST_F(HttpIOTest, AStalledOrTooSlowTransferIsStopped) {
    // Nothing moves: the no-progress watchdog stops it (its time shortened here).
    CHttpIOInstance_curl stalled;
    stalled.NoProgressTimeoutMs = 1500;
    CMemoryFileIO sink(1024);
    // 1 says the transfer was stopped; the cancel in the next test gives the same value.
    EXPECT_EQ(stalled.PerformToSink(Server.Url(QStringLiteral("/stall")), &sink), 1);
    // Bytes trickle at 200 a second: the low-speed cut-off stops it.
    CHttpIOInstance_curl slow;
    // The trickle counts as progress, so the watchdog above does not catch it and a second limit
    // is needed.
    slow.LowSpeedTimeMs = 2500;
    EXPECT_EQ(slow.PerformToSink(Server.Url(QStringLiteral("/slow?rate=200")), &sink), 1);
    EXPECT_EQ(slow.Error, kErrorTooSlow);
    // Some bytes came, so this was slowness and not a stall.
    EXPECT_GT(slow.BytesDone, 0);
}

TEST_F(HttpIOTest, ACancelEndsAStuckTransferAndARetryPause) {
    std::atomic<int> cancel{0};
    QElapsedTimer clock;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Started just before the flag is set, so the clock measures how long the stop takes. It
        // is read only after join(), when the thread no longer touches it.
        clock.start();
        cancel = 1;
    });
    CHttpIOInstance_curl transfer;
    // The transfer reads the flag through this pointer while it runs, so the flag has to outlive
    // it.
    transfer.SetCallbacks(nullptr, nullptr, &cancel);
    CMemoryFileIO sink(1024);
    EXPECT_EQ(transfer.PerformToSink(Server.Url(QStringLiteral("/stall")), &sink), 1);
    canceller.join();
    EXPECT_LT(clock.elapsed(), 1500); // libcurl's progress callback runs at least once a second

    // Three attempts, with pauses of 1 and then 2 seconds between them.
    CHttpClient client;
    client.RetryCount = 2;
    QElapsedTimer attempts;
    attempts.start();
    EXPECT_EQ(client.GetBody(Server.Url(QStringLiteral("/close")), sink), -1);
    EXPECT_GE(attempts.elapsed(), 3000);
    EXPECT_EQ(Server.Hits(QStringLiteral("/close")), 3);
    // A cancel during the pause ends the operation at once.
    cancel = 0;
    // The flag was still 1 from the first part; left so, it would end the request at once.
    client.CancelFlag = &cancel;
    std::thread later([&] {
        // 300 ms falls inside the first pause of one second, after the first attempt has failed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clock.start();
        cancel = 1;
    });
    EXPECT_EQ(client.GetBody(Server.Url(QStringLiteral("/close")), sink), 1);
    later.join();
    EXPECT_LT(clock.elapsed(), 1000);
    // Three hits from before and one new: no second attempt followed the cancel.
    EXPECT_EQ(Server.Hits(QStringLiteral("/close")), 4);
}

TEST(HttpsTest, ACertificateThatCannotBeTrustedFailsAndGivesNoBody) {
    ClearProxyEnvironment();
    NetServer server(true);
    ASSERT_TRUE(server.Ok());
    CHttpClient client;
    CMemoryFileIO body(1024);
    // The self-signed certificate gives -1, as a closed connection does, and not the -2 of a bad
    // address.
    EXPECT_EQ(client.GetBody(server.Url(QStringLiteral("/ok")), body), -1);
    EXPECT_EQ(body.Size(), 0u);
    EXPECT_EQ(server.Hits(QStringLiteral("/ok")), 0); // never past the handshake
}

TEST(ProxyTest, ManualProxyDirectAndTheEnvironment) {
    ClearProxyEnvironment();
    NetServer server;
    ASSERT_TRUE(server.Ok());
    Tinyproxy proxy;
    const QString url = server.Url(QStringLiteral("/ok"));
    // A proxy in the environment that nobody listens on.
    qputenv("http_proxy", "http://127.0.0.1:9");
    CHttpClient client;
    CMemoryFileIO body(1024);
    client.ConnectionType = kConnectionManual;
    client.ProxyServer = QStringLiteral("127.0.0.1");
    client.ProxyPort = proxy.Port();
    // Success shows that the manual proxy won over the dead one in the environment.
    ASSERT_EQ(client.GetBody(url, body), 0);
    EXPECT_EQ(Contents(body), "hello");
    EXPECT_TRUE(proxy.Saw(url));
    // Direct: neither the manual proxy nor the environment's.
    client.ConnectionType = kConnectionDirect;
    // Each step has a query of its own, so the proxy's record of earlier requests cannot answer
    // for this one.
    const QString direct = server.Url(QStringLiteral("/ok?direct"));
    // The environment still names the dead port, so this works only if that is ignored too.
    ASSERT_EQ(client.GetBody(direct, body), 0);
    EXPECT_FALSE(proxy.Saw(direct));
    // System: the environment's proxy.
    qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.Port()).toUtf8());
    client.ConnectionType = kConnectionSystem;
    const QString system = server.Url(QStringLiteral("/ok?system"));
    ASSERT_EQ(client.GetBody(system, body), 0);
    EXPECT_TRUE(proxy.Saw(system));
    // A proxy text that would add a header is refused.
    client.ConnectionType = kConnectionManual;
    client.ProxyServer = QStringLiteral("127.0.0.1\r\nX-Injected: 1");
    // Like a bad header, it fails for good and no request reaches the server.
    EXPECT_EQ(client.GetBody(server.Url(QStringLiteral("/ok?injected")), body), -2);
    EXPECT_EQ(server.Hits(QStringLiteral("/ok?injected")), 0);
}

// Type 2 takes the server and port given, 0 the environment, 1 neither.
struct ProxyStringCase {
    int type;
    QString server;
    int port;
    QString environment;
    QString expected;
};

class ProxyStringTest : public ::testing::TestWithParam<ProxyStringCase> {};

TEST_P(ProxyStringTest, SaysWhichProxyATransferUses) {
    ClearProxyEnvironment();
    qputenv("https_proxy", GetParam().environment.toUtf8());
    CHttpIOInstance_curl transfer;
    transfer.ConnectionType = GetParam().type;
    transfer.ProxyServer = GetParam().server;
    transfer.ProxyPort = GetParam().port;
    EXPECT_EQ(transfer.GetProxyString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyStringTest,
    ::testing::Values(ProxyStringCase{2, "proxy.test", 3128, "", "proxy.test:3128"},
                      ProxyStringCase{2, "", 3128, "", ""},
                      ProxyStringCase{2, "proxy.test", -1, "", ""},
                      ProxyStringCase{0, "proxy.test", 3128, "", ""},
                      ProxyStringCase{0, "", 0, "http://env.test:8080", "http://env.test:8080"},
                      ProxyStringCase{1, "proxy.test", 3128, "http://env.test:8080", ""}));

TEST(ConnectionTest, SucceedsDirectlyAndThroughTheProxyAndFailsThroughABrokenOne) {
    ClearProxyEnvironment();
    NetServer server;
    ASSERT_TRUE(server.Ok());
    Tinyproxy proxy;
    // Points the connection test at the local server, so no outside network is needed.
    qputenv("CORVALA_CONNECTION_TEST_URL", server.Url(QStringLiteral("/ok")).toUtf8());
    EXPECT_EQ(TestInternetConnection(kConnectionDirect, QString(), 0), 0);
    EXPECT_EQ(TestInternetConnection(kConnectionManual, QStringLiteral("127.0.0.1"), proxy.Port()),
              0);
    EXPECT_TRUE(proxy.Saw(server.Url(QStringLiteral("/ok"))));
    // One came directly and one was passed on by the proxy.
    EXPECT_EQ(server.Hits(QStringLiteral("/ok")), 2);

    ClosingProxy broken;
    EXPECT_EQ(TestInternetConnection(kConnectionManual, QStringLiteral("127.0.0.1"), broken.Port),
              -1);
    EXPECT_EQ(broken.Connections, 2); // two attempts
}

} // namespace
