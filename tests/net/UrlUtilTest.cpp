#include "net/UrlUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct FileNameCase {
    QString url;
    QString name;
};

// The rows fix the order of work: the path is split first and its last element decoded afterwards.
// "b%2Fc.pdf" therefore gives "b/c.pdf", where decoding first would leave "c.pdf". A trailing
// slash falls back to the element before it ("dir"), an address without a path gives its host, and
// blanks around the address are dropped.
class GetUrlFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(GetUrlFileNameTest, DecodesTheLastElement) {
    EXPECT_EQ(GetUrlFileName(GetParam().url), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetUrlFileNameTest,
    ::testing::Values(FileNameCase{"http://h/dir/My%20Page.html?x=1", "My Page.html"},
                      FileNameCase{"http://h/a/caf%C3%A9.htm", QStringLiteral("café.htm")},
                      FileNameCase{"http://h/a/b%2Fc.pdf", "b/c.pdf"},
                      FileNameCase{"http://h/dir/", "dir"}, FileNameCase{"http://h", "h"},
                      FileNameCase{"  http://h/p.html  ", "p.html"},
                      FileNameCase{"http://h/%E6%9D%B1%E4%BA%AC.html", QStringLiteral("東京.html")},
                      FileNameCase{"http://h/a*b.html", "a"}));

struct EscapeCase {
    QString in;
    QString out;
};

// Malformed escapes ("100%", "%zz", "x%2") must come through unchanged. The bytes of neighbouring
// escapes have to be gathered before they are read as UTF-8: "%C3%A9" is one character, and
// "%F0%9F%98%80" is one code point that fills two QChars.
class DecodeUrlEscapesTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(DecodeUrlEscapesTest, Decodes) {
    EXPECT_EQ(DecodeUrlEscapes(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeUrlEscapesTest,
                         ::testing::Values(EscapeCase{"100%", "100%"}, EscapeCase{"%zz", "%zz"},
                                           EscapeCase{"%0A", "\n"}, EscapeCase{"a%20b%3F", "a b?"},
                                           EscapeCase{"%41", "%41"}, EscapeCase{"%41%42", "A"},
                                           EscapeCase{"%2541", "%2541"}, EscapeCase{"x%2", "x%2"},
                                           EscapeCase{"%F0%9F%98%80", QStringLiteral("😀")},
                                           EscapeCase{"%C3%A9t%C3%A9", QStringLiteral("été")}));

struct DocumentCase {
    QString a;
    QString b;
    bool same;
};

class UrlDocumentKeyTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(UrlDocumentKeyTest, OneKeyPerDocument) {
    const DocumentCase& c = GetParam();
    // Compares two keys with each other and not with a literal, so the spelling of a key may
    // change as long as the same pairs stay equal. Both keys are printed because a failed
    // comparison of two bools would not show them.
    EXPECT_EQ(UrlDocumentKey(c.a) == UrlDocumentKey(c.b), c.same)
        << UrlDocumentKey(c.a).toStdString() << " / " << UrlDocumentKey(c.b).toStdString();
}

// A fragment and an empty query do not make another document, but a query with content does. An
// index page equals its folder in either letter case, matched on the whole name, so "myindex.html"
// stays apart. Host case and the scheme's default port are levelled out (80 for http, 443 for
// https), while case in the path counts. A local path and its file URL share a key.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlDocumentKeyTest,
    ::testing::Values(DocumentCase{"http://h/a.html#top", "http://h/a.html", true},
                      DocumentCase{"http://h/dir/", "http://h/dir", true},
                      DocumentCase{"http://h/page?", "http://h/page", true},
                      DocumentCase{"http://h/page?x=1", "http://h/page", false},
                      DocumentCase{"http://h/page?x=1", "http://h/page?x=1#y", true},
                      DocumentCase{"http://h/dir/index.html", "http://h/dir/", true},
                      DocumentCase{"http://h/dir/INDEX.HTM#a", "http://h/dir", true},
                      DocumentCase{"http://h/dir/index.html?q=1", "http://h/dir/?q=1", true},
                      DocumentCase{"http://h/dir/myindex.html", "http://h/dir/", false},
                      DocumentCase{"HTTP://Example.ORG/a", "http://example.org/a", true},
                      DocumentCase{"http://h:80/a", "http://h/a", true},
                      DocumentCase{"https://h:443/a", "https://h/a", true},
                      DocumentCase{"http://h:8080/a", "http://h/a", false},
                      DocumentCase{"http://h/A.html", "http://h/a.html", false},
                      DocumentCase{"http://h/a b.html", "http://h/a%20b.html", true},
                      DocumentCase{QStringLiteral("http://h/caf\u00e9.html"),
                                   "http://h/caf%C3%A9.html", true},
                      DocumentCase{"/tmp/site/a.html", "file:///tmp/site/a.html#x", true},
                      DocumentCase{"/tmp/site/index.html", "file:///tmp/site/", true}));

TEST(UrlParts, QueryExtensionAndHost) {
    // The question mark comes after the "#" and so belongs to the fragment: there is no query to
    // cut, and just the outer blanks go.
    EXPECT_EQ(StripUrlQuery(QStringLiteral(" http://h/a#b?c ")), QStringLiteral("http://h/a#b"));
    EXPECT_EQ(GetUrlFileExtension(QStringLiteral("http://h/x/report.PDF?dl=1"), false),
              QStringLiteral("PDF"));
    EXPECT_EQ(GetUrlFileExtension(QStringLiteral("http://h/x/report.PDF?dl=1"), true),
              QStringLiteral(".PDF"));
    // QString() compares equal to any empty string, so this accepts a null result as well as an
    // empty one.
    EXPECT_EQ(GetUrlFileExtension(QStringLiteral("http://h/x/"), false), QString());
    EXPECT_EQ(GetUrlHost(QStringLiteral("HTTPS://Example.ORG:8443/a")),
              QStringLiteral("example.org"));
    EXPECT_EQ(GetUrlHost(QStringLiteral("ftp://h/a")), QString());
    EXPECT_EQ(GetUrlHost(QStringLiteral("not a url")), QString());
}

TEST(CrackUrl, SplitsSchemeHostPortAndPath) {
    // Values no successful call would give, so a parameter that CrackUrl failed to write would
    // show up.
    int scheme = -5, port = -5;
    QString host = QStringLiteral("x"), path = QStringLiteral("y");
    ASSERT_EQ(CrackUrl(QStringLiteral("https://user@Host.example:8443/p/q?a=1#frag"), scheme, host,
                       path, port),
              0);
    EXPECT_EQ(scheme, kSchemeHttps);
    // CrackUrl keeps the host's letter case, unlike GetUrlHost above, which lowers it. The user
    // name is left out.
    EXPECT_EQ(host, QStringLiteral("Host.example"));
    EXPECT_EQ(port, 8443);
    // The query stays with the path, and the fragment is dropped.
    EXPECT_EQ(path, QStringLiteral("/p/q?a=1"));

    ASSERT_EQ(CrackUrl(QStringLiteral("http://h"), scheme, host, path, port), 0);
    EXPECT_EQ(port, 80);
    // The path of the previous call must be overwritten even when the new address has none.
    EXPECT_EQ(path, QString());

    ASSERT_EQ(CrackUrl(QStringLiteral("http://[::1]:81/"), scheme, host, path, port), 0);
    EXPECT_EQ(host, QStringLiteral("[::1]"));
    EXPECT_EQ(port, 81);

    // A failure resets all four results. The first round proves it, because the host "[::1]" and
    // port 81 are still there from the call before. 99999 is above 65535, the highest port.
    for (const char* bad : {"", "#only", "mailto:a@b", "http://", "http://h:99999/"}) {
        EXPECT_EQ(CrackUrl(QString::fromLatin1(bad), scheme, host, path, port), -1) << bad;
        EXPECT_EQ(scheme, 0);
        EXPECT_EQ(port, 0);
        EXPECT_TRUE(host.isEmpty());
        EXPECT_TRUE(path.isEmpty());
    }
}

TEST(IsUtf8Text, NeedsWellFormedNonAsciiBytes) {
    // Plain ASCII is valid UTF-8 and still gives false: the question is whether the bytes show
    // that the text is UTF-8.
    EXPECT_FALSE(IsUtf8Text("abc"));
    EXPECT_TRUE(IsUtf8Text("\xC3\xA9"));
    // 0xC3 opens a two-byte sequence and needs a byte from 0x80 to 0xBF after it. 0x41 is not one,
    // and in the next line the text ends too early.
    EXPECT_FALSE(IsUtf8Text("\xC3\x41"));
    EXPECT_FALSE(IsUtf8Text("ab\xC3"));
    EXPECT_FALSE(IsUtf8Text(QByteArray()));
    EXPECT_TRUE(IsUtf8Text("\xE6\x9D\xB1"));
}

TEST(DecodeText, DetectsTheEncodingOnce) {
    QString out;
    int code = 0;
    EXPECT_EQ(DecodeText("caf\xC3\xA9", code, out), 0);
    EXPECT_EQ(code, kCodeUtf8);
    EXPECT_EQ(out, QStringLiteral("café"));
    // The code is both input and result. It goes back to 0 so that the UTF-8 found in the first
    // text cannot decide how the second is read.
    code = 0;
    EXPECT_EQ(DecodeText("plain", code, out), 0);
    // Without a byte above 0x7F there is nothing to detect, so the code becomes -1 although
    // decoding succeeds.
    EXPECT_EQ(code, -1);
    EXPECT_EQ(out, QStringLiteral("plain"));
    EXPECT_EQ(DecodeText(QByteArray(), code, out), -1);
}

} // namespace
