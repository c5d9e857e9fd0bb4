/*
 * Tests the path helpers on the way from a free-text title to a file that can be written: a title
 * becomes a valid name, a number is added if the name is taken, and missing folders are created.
 * Further tests split paths into their parts and cover sizes, temporary names and the documents
 * folder. Splitting works on the text alone, while the search for free names and the folder tests
 * depend on what is on disk, so those prepare a test folder first.
 */
#include "util/PathUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

struct NameCase {
    QString in;
    QString out;
};

class MakeValidFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MakeValidFileNameTest, ReplacesWhatCannotBeInAName) {
    // MakeValidFileName changes the string in place, so the constant test parameter has to be
    // copied first.
    QString name = GetParam().in;
    MakeValidFileName(name);
    EXPECT_EQ(name, GetParam().out);
}

// A double quote becomes two apostrophes, and a backslash directly before it goes into the same
// pair, so the first case has two and not three characters there. A colon becomes a hyphen, angle
// brackets become round ones, and slash, bar, star and question mark become underscores. Each
// control character gives one underscore, so a CR LF pair leaves two. Blanks at both ends go, and
// letters outside ASCII stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeValidFileNameTest,
    ::testing::Values(NameCase{QStringLiteral("a\\\"b:c?d"), QStringLiteral("a''b-c_d")},
                      NameCase{QStringLiteral("<x>"), QStringLiteral("(x)")},
                      NameCase{QStringLiteral("  x  "), QStringLiteral("x")},
                      NameCase{QString(), QString()},
                      NameCase{QStringLiteral("a/b|c*d"), QStringLiteral("a_b_c_d")},
                      NameCase{QStringLiteral("say \"hi\""), QStringLiteral("say ''hi''")},
                      NameCase{QStringLiteral("l1\r\nl2\tx"), QStringLiteral("l1__l2_x")},
                      NameCase{QStringLiteral("bell\x07"), QStringLiteral("bell_")},
                      NameCase{QStringLiteral("Café – 東京"), QStringLiteral("Café – 東京")},
                      // Direction overrides and byte order marks are invisible: they go.
                      NameCase{QStringLiteral("\u202Egnp.\u202Cexe"), QStringLiteral("gnp.exe")},
                      NameCase{QStringLiteral("\uFEFFTitle\u200E"), QStringLiteral("Title")},
                      // The joiner inside an emoji stays.
                      NameCase{QStringLiteral("👩\u200D💻 notes"),
                               QStringLiteral("👩\u200D💻 notes")}));

TEST(MakeValidFileName, KeepsTheFirst260Characters) {
    QString name(300, u'a');
    MakeValidFileName(name);
    // 260 ASCII characters would still be too long for a Linux name with its suffix.
    EXPECT_EQ(name, QString(240, u'a'));
}

TEST(MakeValidFileName, LongNonAsciiTitleStillFitsAFileName) {
    // 200 CJK characters are 600 bytes in UTF-8, more than a file name may hold here.
    QString name(200, QChar(0x6771));
    MakeValidFileName(name);
    // The bound is measured in UTF-8 bytes, not characters: at three bytes each, at most 80 of the
    // 200 characters fit.
    EXPECT_LE(name.toUtf8().size(), 240);
    const QString folder = MakeTestFolder(QStringLiteral("long"));
    // The suffix adds 9 bytes, so even a name of the full 240 comes to 249. Creating the file
    // proves that the file system accepts it.
    WriteBytes(folder + u'/' + name + QStringLiteral(" (12).pdf"), "x");
    EXPECT_TRUE(QFileInfo::exists(folder + u'/' + name + QStringLiteral(" (12).pdf")));
}

TEST(GetUniqueFileTitle, CountsUpPastExistingFiles) {
    const QString folder = MakeTestFolder(QStringLiteral("unique"));
    // Nothing is in the way yet, so the title comes back without a number.
    EXPECT_EQ(GetUniqueFileTitle(folder, QStringLiteral("page"), QStringLiteral(".pdf")),
              QStringLiteral("page"));
    WriteBytes(folder + QStringLiteral("/page.pdf"), "1");
    WriteBytes(folder + QStringLiteral("/page (1).pdf"), "2");
    // Both the plain name and number 1 are taken, so the count goes on to 2. Only the title is
    // returned, and the caller adds the extension.
    EXPECT_EQ(GetUniqueFileTitle(folder, QStringLiteral("page"), QStringLiteral(".pdf")),
              QStringLiteral("page (2)"));
    // A folder occupies a name just as a file does. The extension is passed without its dot this
    // time and must still lead to dir.pdf.
    QDir().mkdir(folder + QStringLiteral("/dir.pdf"));
    EXPECT_EQ(GetUniqueFileTitle(folder, QStringLiteral("dir"), QStringLiteral("pdf")),
              QStringLiteral("dir (1)"));
    // A title is text, never a pattern: "%1" in it stays as it is.
    WriteBytes(folder + QStringLiteral("/50%1 off.pdf"), "3");
    EXPECT_EQ(GetUniqueFileTitle(folder, QStringLiteral("50%1 off"), QStringLiteral("pdf")),
              QStringLiteral("50%1 off (1)"));
}

TEST(GetUniqueFilePath, KeepsFolderAndExtensionAndAsksWhatIsTaken) {
    const QString folder = MakeTestFolder(QStringLiteral("unique-path"));
    const QString all = folder + QStringLiteral("/all.pdf");
    EXPECT_EQ(GetUniqueFilePath(all), all);
    WriteBytes(all, "1");
    EXPECT_EQ(GetUniqueFilePath(all), folder + QStringLiteral("/all (1).pdf"));
    // A name claimed by a page still being written counts as taken too.
    const auto claimed = [&](const QString& path) {
        // The function passed in replaces the built-in test, so it has to ask the disk itself as
        // well as its own claims.
        return PathExists(path) || path == folder + QStringLiteral("/all (1).pdf");
    };
    // The plain name exists on disk and number 1 is only claimed, so number 2 is the first one
    // free.
    EXPECT_EQ(GetUniqueFilePath(all, claimed), folder + QStringLiteral("/all (2).pdf"));
    WriteBytes(folder + QStringLiteral("/notes"), "2");
    // Without an extension the number goes to the very end of the name.
    EXPECT_EQ(GetUniqueFilePath(folder + QStringLiteral("/notes")),
              folder + QStringLiteral("/notes (1)"));
}

TEST(CreateFolderPath, CreatesEveryMissingLevel) {
    const QString base = MakeTestFolder(QStringLiteral("create"));
    // An existing folder gives 1 and a newly created one 0. Both are successes, so callers should
    // test for a negative result, not for anything but 0.
    EXPECT_EQ(CreateFolderPath(base), 1);
    EXPECT_EQ(CreateFolderPath(base + QStringLiteral("/a/b/c")), 0);
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/a/b/c")).isDir());
    EXPECT_EQ(CreateFolderPath(base + QStringLiteral("/a/b")), 1);
    EXPECT_EQ(CreateFolderPath(QString()), -1);
}

TEST(CreateFolderPath, FailsWhereAFileStandsInTheWay) {
    const QString base = MakeTestFolder(QStringLiteral("blocked"));
    WriteBytes(base + QStringLiteral("/file"), "x");
    // A folder cannot be made below a plain file, so this must be reported as an error and not as
    // an existing path.
    EXPECT_EQ(CreateFolderPath(base + QStringLiteral("/file/sub")), -1);
}

struct PathCase {
    QString path;
    QString parent;
    QString name;
    QString title;
    QString extension; // without the dot
};

class PathPartsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathPartsTest, SplitsThePath) {
    const PathCase& c = GetParam();
    EXPECT_EQ(GetParentFolder(c.path), c.parent);
    EXPECT_EQ(GetFileNameFromPath(c.path), c.name);
    EXPECT_EQ(GetFileTitleFromPath(c.path), c.title);
    // The second argument asks for the extension without its dot.
    EXPECT_EQ(GetFileExtension(c.path, true), c.extension);
}

// The root has no parent and is its own name and title, while /top has the root as its parent.
// Only the last dot splits a name, so a.tar.gz has the title a.tar and the extension gz. A dot in
// a folder's name is no extension, as /a.b/c shows. A bare file name has an empty parent.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathPartsTest,
    ::testing::Values(PathCase{"/", "", "/", "/", ""},
                      PathCase{"/out/a.tar.gz", "/out", "a.tar.gz", "a.tar", "gz"},
                      PathCase{"/out/readme", "/out", "readme", "readme", ""},
                      PathCase{"/top", "/", "top", "top", ""},
                      PathCase{"/a/my file.html", "/a", "my file.html", "my file", "html"},
                      PathCase{"/a.b/c", "/a.b", "c", "c", ""},
                      PathCase{"name.pdf", "", "name.pdf", "name", "pdf"}));

TEST(GetFileExtension, KeepsTheDotWhenAsked) {
    // The extension keeps its upper case, so callers that compare it must allow for that.
    EXPECT_EQ(GetFileExtension(QStringLiteral("/x/report.PDF"), false), QStringLiteral(".PDF"));
}

TEST(PathHelpers, SizeAndTemporaryNames) {
    const QString folder = MakeTestFolder(QStringLiteral("size"));
    WriteBytes(folder + QStringLiteral("/f"), QByteArray(1234, 'x'));
    EXPECT_EQ(GetFileSize64(folder + QStringLiteral("/f")), 1234);
    // -1 tells a missing file from an empty one, whose size is 0.
    EXPECT_EQ(GetFileSize64(folder + QStringLiteral("/missing")), -1);
    const QString a = GetTempFilePath();
    EXPECT_TRUE(a.startsWith(QDir::tempPath() + u'/'));
    EXPECT_EQ(GetFileNameFromPath(a).size(), 32);
    // Two calls in a row must differ, so two temporary files in use at once do not share a path.
    EXPECT_NE(a, GetTempFilePath());
}

TEST(PathHelpers, DocumentsFolderIsCreatedInHome) {
    const QString docs = GetMyDocumentsFolder();
    // The home folder has to point into the test root, because the call creates the folder if it
    // is missing and would otherwise do so in the real home.
    EXPECT_TRUE(docs.startsWith(TestRoot()));
    EXPECT_TRUE(QFileInfo(docs).isDir());
}

} // namespace
