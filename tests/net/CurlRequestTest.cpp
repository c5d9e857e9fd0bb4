// The one libcurl layer against the Python test server: each verb goes out as that verb,
// with its body, and a HEAD answer ends with its headers.
#include "net/CurlRequest.h"
#include "NetTestServers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

struct VerbCase {
    const char* name;
    QByteArray verb;
    QByteArray body;
    QString logged;        // the request line the server saw
    QString contentLength; // its Content-Length header ("" when there is none)
};

class CurlVerbTest : public ::testing::TestWithParam<VerbCase> {};

TEST_P(CurlVerbTest, GoesOutAsAsked) {
    NetServer server;
    ASSERT_TRUE(server.Ok());
    CCurlRequest request;
    request.Url = server.Url(QStringLiteral("/ok")).toUtf8();
    request.Verb = GetParam().verb;
    request.Body = GetParam().body;
    request.ProxyMode = CCurlRequest::Proxy::None;
    request.LowSpeedTimeS = 30; // a client still waiting for a body it will not get ends
    request.OnBody = Discard;
    const CCurlResult result = PerformCurlRequest(request);
    EXPECT_EQ(result.Code, CURLE_OK) << result.Details.toStdString();
    EXPECT_EQ(result.Status, 200);
    const QString log = server.Log();
    EXPECT_TRUE(log.startsWith(GetParam().logged + u'\n')) << log.toStdString();
    const QString length = QStringLiteral("> Content-Length: ") + GetParam().contentLength;
    EXPECT_EQ(log.contains(length), !GetParam().contentLength.isEmpty()) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, CurlVerbTest,
    ::testing::Values(VerbCase{"get", "GET", {}, "GET /ok", ""},
                      VerbCase{"post_without_body", "POST", {}, "POST /ok", "0"},
                      VerbCase{"post_with_body", "POST", "a=1", "POST /ok", "3"},
                      VerbCase{"head", "HEAD", {}, "HEAD /ok", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
