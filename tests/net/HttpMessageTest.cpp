/*
 * Checks how raw header text turns into response fields, and how the header lists and the request
 * store and copy their values. The table cases each parse one block of text with a fresh response
 * and compare result, status, headers and raw text. The later tests reuse one object over several
 * calls, so what an earlier call left behind matters there. Lists are compared as "name=value"
 * strings, which covers order and count in one step.
 */
#include "net/HttpMessage.h"

#include <gtest/gtest.h>

namespace {

// An entry with an empty value still shows, as "Set-Cookie=", so a header kept without a value
// differs from one that was dropped.
QStringList Pairs(const CParamArray& list) {
    QStringList pairs;
    for (int i = 0; i < list.GetSize(); ++i)
        pairs << list.GetAt(i)->Name + u'=' + list.GetAt(i)->Value;
    return pairs;
}

// Parse gives 0 once it has read lines, 1 for an empty text and -1 for a text of blank lines only.
// An unreadable code is no failure: "HTTP/1.1 abc" still gives 0, with status 0 and its headers
// kept.
struct ParseCase {
    const char* name;
    QString raw;
    // When false, the status stays 0 even if the text starts with "HTTP/1.1 200 OK", and that line
    // does not end up among the headers.
    bool statusLine;
    int result;
    int status;
    QStringList headers;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsTheHeaderBlock) {
    CHttpResponse response;
    EXPECT_EQ(response.Parse(GetParam().raw, GetParam().statusLine, true), GetParam().result);
    EXPECT_EQ(response.StatusCode, GetParam().status);
    EXPECT_EQ(Pairs(response.Headers), GetParam().headers);
    // The raw text is kept whole, also when Parse reports a failure or leaves an interim response
    // out of Headers.
    EXPECT_EQ(response.RawHeaders, GetParam().raw);
}

// The texts end their lines with \r\n, a lone \n or a lone \r, and all three must split alike.
// Space after the colon is optional: "X-A:1" and "X-A: 1" both give "X-A=1". With a 100 block
// before the 200 block, status and headers come from the later one alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        ParseCase{"ordinary",
                  "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-A:1\r\n\r\n",
                  true,
                  0,
                  200,
                  {"Content-Type=text/html", "X-A=1"}},
        ParseCase{"no_status_wanted", "HTTP/1.1 200 OK\r\nX-A: 1\r\n", false, 0, 0, {"X-A=1"}},
        ParseCase{"empty_value_kept_empty_name_dropped",
                  "HTTP/1.1 200 OK\r\nSet-Cookie:\r\n: x\r\nX-B: b\r\n",
                  true,
                  0,
                  200,
                  {"Set-Cookie=", "X-B=b"}},
        ParseCase{"interim_response_left_out",
                  "HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\nHTTP/1.1 200 OK\r\nX-Late: 2\r\n\r\n",
                  true,
                  0,
                  200,
                  {"X-Late=2"}},
        ParseCase{"bad_status_code", "HTTP/1.1 abc\r\nX-A: 1\r\n", true, 0, 0, {"X-A=1"}},
        ParseCase{"status_without_code", "HTTP/1.1 \r\n", true, 0, 0, {}},
        ParseCase{
            "lone_line_feeds", "HTTP/1.0 404 Not Found\nServer: t\n", true, 0, 404, {"Server=t"}},
        ParseCase{"carriage_returns",
                  "http/1.1 302 Found\rLocation: /x\r",
                  true,
                  0,
                  302,
                  {"Location=/x"}},
        ParseCase{"short_lines_passed_over",
                  "HTTP/1.1 204 No Content\r\nab\r\nX: y\r\n",
                  true,
                  0,
                  204,
                  {"X=y"}},
        ParseCase{"empty", "", true, 1, 0, {}},
        ParseCase{"blank_lines_only", "\r\n\r\n \r\n", true, -1, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CHttpResponse, TakesTheNamedFieldsFromTheLastHeaders) {
    CHttpResponse response;
    response.Parse(QStringLiteral("HTTP/1.1 301 Moved\r\nLocation: /first\r\nlocation: /second\r\n"
                                  "Content-Length: 1234abc\r\nContent-Encoding: gzip\r\n"
                                  "Accept-Ranges: Bytes\r\n"),
                   true, true);
    EXPECT_EQ(response.Location, QStringLiteral("/second"));
    // The list keeps both Location lines and its lookup, which ignores case, finds the first. The
    // Location field above took the last, so the two differ on duplicates.
    EXPECT_EQ(response.Headers.GetValue(QStringLiteral("LOCATION")), QStringLiteral("/first"));
    // Reading stops at the first character that is no digit, so "1234abc" counts as 1234.
    EXPECT_EQ(response.ContentLength, 1234);
    EXPECT_EQ(response.ContentEncoding, QStringLiteral("gzip"));
    EXPECT_EQ(response.Resumable, 1);

    // This text has no Content-Length, so the 1234 of the previous call must go back to 0 rather
    // than linger.
    response.Parse(QStringLiteral("HTTP/1.1 200 OK\r\nAccept-Ranges: none\r\n"), true, true);
    EXPECT_EQ(response.Resumable, 0);
    EXPECT_EQ(response.ContentLength, 0);
    // Without the extract flag the fields stay empty.
    response.Parse(QStringLiteral("HTTP/1.1 200 OK\r\nLocation: /x\r\n"), true, false);
    EXPECT_TRUE(response.Location.isEmpty());

    QString value;
    // Starting from 7 shows that a missing header still overwrites the number with 0.
    int64_t number = 7;
    EXPECT_EQ(response.GetHeader(QStringLiteral("X-None"), value), -1);
    EXPECT_EQ(response.GetHeaderInt64(QStringLiteral("X-None"), number), -1);
    EXPECT_EQ(number, 0);
    response.Parse(QStringLiteral("HTTP/1.1 200 OK\r\nContent-Length: none\r\n"), true, true);
    // The 0 says that the header exists, not that it held a number: "none" also leaves 0 in the
    // output.
    EXPECT_EQ(response.GetHeaderInt64(QStringLiteral("content-length"), number), 0);
    EXPECT_EQ(number, 0);
}

// With flag 0, "A" and "a" are two entries; CHttpHeaders treats such names as one.
TEST(CParamArray, KeepsOrderAndComparesNamesAsItsFlagSays) {
    CParamArray exact(0);
    exact.SetValue(QStringLiteral("A"), QStringLiteral("1"));
    exact.SetValue(QStringLiteral("a"), QStringLiteral("2"));
    EXPECT_EQ(Pairs(exact), (QStringList{"A=1", "a=2"}));
    EXPECT_EQ(exact.Remove(QStringLiteral("b")), -1);

    CHttpHeaders headers;
    headers.SetValue(QStringLiteral("Accept"), QStringLiteral("*/*"));
    // Setting a known name again changes the value in place: the entry keeps its position and its
    // first spelling, "Accept".
    headers.SetValue(QStringLiteral("ACCEPT"), QStringLiteral("text/html"));
    // Range is not in the list yet, so it is appended, and the assignment writes through the
    // returned reference into the new entry.
    headers.GetOrAdd(QStringLiteral("Range")) = QStringLiteral("bytes=0-");
    headers.SetValue(QStringLiteral("X-Empty"), QString());
    EXPECT_EQ(Pairs(headers), (QStringList{"Accept=text/html", "Range=bytes=0-", "X-Empty="}));
    EXPECT_TRUE(headers.GetValue(QStringLiteral("x-empty")).isEmpty());
    EXPECT_EQ(headers.Remove(QStringLiteral("accept")), 0);

    CHttpHeaders copy;
    copy.SetValue(QStringLiteral("Old"), QStringLiteral("gone"));
    // Accept was removed, so two entries are left to copy. The old entry must vanish, because
    // copying replaces the list instead of merging into it.
    EXPECT_EQ(copy.CopyFrom(headers), 2);
    EXPECT_EQ(Pairs(copy), Pairs(headers));
}

TEST(CHttpRequest, CopiesEveryFieldAndTheBody) {
    CHttpRequest request(QStringLiteral("POST"), QStringLiteral("HTTP/1.1"));
    request.NoRedirect = 1;
    request.UserAgent = QStringLiteral("agent");
    request.Referer = QStringLiteral("http://r.test/");
    request.Headers.SetValue(QStringLiteral("X-A"), QStringLiteral("1"));
    // BodyText and BodyStream are separate stores; different contents would reveal a copy that
    // mixes them up.
    request.BodyText = "text";
    uint32_t done = 0;
    request.BodyStream.Write("stream", 6, &done);

    CHttpRequest copy;
    copy.Headers.SetValue(QStringLiteral("Stale"), QStringLiteral("x"));
    copy.CopyFrom(request);
    EXPECT_EQ(copy.Verb, QStringLiteral("POST"));
    EXPECT_EQ(copy.Version, QStringLiteral("HTTP/1.1"));
    EXPECT_EQ(copy.NoRedirect, 1);
    EXPECT_EQ(copy.UserAgent, QStringLiteral("agent"));
    EXPECT_EQ(copy.Referer, QStringLiteral("http://r.test/"));
    EXPECT_EQ(Pairs(copy.Headers), QStringList{"X-A=1"});
    EXPECT_EQ(copy.BodyText, "text");
    // The explicit size makes the comparison cover the stream's length and needs no terminating
    // zero in its buffer.
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(copy.BodyStream.Buffer()), copy.BodyStream.Size()),
        "stream");
    copy.Reset();
    EXPECT_TRUE(copy.Verb.isEmpty() && copy.Headers.GetSize() == 0 && copy.BodyStream.Size() == 0);
}

} // namespace
