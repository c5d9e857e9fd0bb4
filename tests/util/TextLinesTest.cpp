/*
 * Checks how a list of addresses is cut into lines, from a file's raw bytes through ReadTextLines
 * and from pasted text through SplitTextLines. Both give a CTextLines that holds either the lines
 * or an error. The cases expect blank lines and comment lines to vanish, outer blanks to be
 * trimmed, and a refused list to give no lines at all, even when its first ones were good.
 */
#include "util/TextLines.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Puts the byte order mark first, then each UTF-16 unit as two bytes: U+00E9 becomes E9 00 in
// little endian and 00 E9 in big endian. A character outside the basic plane is two units, and
// each is swapped on its own.
QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

// Name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. A plain literal given for Bytes ends at its first NUL; a case that needs the bytes
// after one must pass a QByteArray with its length.
struct ListCase {
    const char* Name;
    QByteArray Bytes;
    QStringList Lines;
    QString Error; // empty: the list reads
};

class ListFiles : public ::testing::TestWithParam<ListCase> {};

// Every way a list file comes from an editor, a shell or another system: no two lines ever
// become one address, and a file that is not text loses nothing unseen.
TEST_P(ListFiles, ReadLineByLineOrRefusedNamingTheLine) {
    const ListCase& c = GetParam();
    const QString path = MakeTestFolder(QStringLiteral("lists")) + QStringLiteral("/list.txt");
    WriteBytes(path, c.Bytes);
    const CTextLines read = ReadTextLines(path);
    EXPECT_EQ(read.Lines, c.Lines);
    EXPECT_EQ(read.Error, c.Error);
}

// Four bytes in UTF-8 and two units in UTF-16, so it exercises the longest form of both encodings.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x93\x84");

INSTANTIATE_TEST_SUITE_P(
    TextLines, ListFiles,
    ::testing::Values(
        ListCase{"LineFeeds",
                 "http://a/p1\nhttp://a/p2\nhttp://a/p3\n",
                 {"http://a/p1", "http://a/p2", "http://a/p3"},
                 {}},
        ListCase{"CrLfBlankLinesAndBlanks", "a\r\n\r\n   b  \r\nc\r\n", {"a", "b", "c"}, {}},
        // One CR LF among line feeds once made CR the only separator: "p1\np2" was one input.
        ListCase{"OneCrLfAmongLineFeeds", "p1\np2\r\np3\n", {"p1", "p2", "p3"}, {}},
        ListCase{"LoneCarriageReturns", "a\rb\r\rc", {"a", "b", "c"}, {}},
        ListCase{"CommentsAndFragments",
                 "# my list\n  # indented\nhttp://a/#s\n#\nb # not\n",
                 {"http://a/#s", "b # not"},
                 {}},
        ListCase{"Utf8WithByteOrderMark",
                 "\xEF\xBB\xBFhttp://a/%1\nhttp://a/\xF0\x9F\x93\x84\n",
                 {"http://a/%1", "http://a/" + kEmoji},
                 {}},
        ListCase{"Utf16LittleEndian",
                 Utf16(QString::fromLatin1("http://a/\xe9\r\n#x\r\nhttp://b/\r\n"), false),
                 {QString::fromLatin1("http://a/\xe9"), "http://b/"},
                 {}},
        ListCase{"Utf16BigEndian",
                 Utf16("http://a/\nhttp://b/" + kEmoji, true),
                 {"http://a/", "http://b/" + kEmoji},
                 {}},
        ListCase{"NoFinalLineEnd", "single", {"single"}, {}}, ListCase{"Empty", "", {}, {}},
        // A NUL byte once ended the list there, and the rest was lost without a word.
        ListCase{"NulByte",
                 QByteArray("a\nb\nc\0d\ne\n", 10),
                 {},
                 "line 3 holds a NUL byte; a list must be plain text"},
        ListCase{"Utf16WithoutByteOrderMark",
                 QByteArray("h\0t\0\n\0", 6),
                 {},
                 "line 1 holds a NUL byte; a list must be plain text"},
        ListCase{"Latin1", "a\ncaf\xe9\n", {}, "line 2 is not UTF-8 text (save the list as UTF-8)"},
        ListCase{"Utf16OddLength",
                 "\xFF\xFEh\0t",
                 {},
                 "the list is not UTF-16 text: it ends in half a character"}),
    [](const auto& info) { return std::string(info.param.Name); });

// CR LF, a lone CR and LF each end a line here, even mixed within one text.
TEST(TextLines, PastedTextFollowsTheSameRules) {
    const CTextLines pasted = SplitTextLines(QStringLiteral("  a \r\n# note\rb\n\nc"));
    EXPECT_EQ(pasted.Lines, (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(pasted.Ok());
    const CTextLines nul = SplitTextLines(QStringLiteral("a\nb") + QChar(0));
    EXPECT_EQ(nul.Error, QStringLiteral("line 2 holds a NUL byte; a list must be plain text"));
    EXPECT_TRUE(nul.Lines.isEmpty());
}

// A folder given as the file must fail just as a missing file does; only the start of the message
// is fixed.
TEST(TextLines, AFileThatCannotBeReadSaysWhy) {
    const QString folder = MakeTestFolder(QStringLiteral("unreadable"));
    EXPECT_TRUE(ReadTextLines(folder + QStringLiteral("/missing.txt"))
                    .Error.startsWith(QStringLiteral("cannot be read: ")));
    EXPECT_TRUE(ReadTextLines(folder).Error.startsWith(QStringLiteral("cannot be read: ")));
}

} // namespace
