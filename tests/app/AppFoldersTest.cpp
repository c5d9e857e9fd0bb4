#include "app/AppFolders.h"
#include "TestSupport.h"
#include "app/MyCommandLine.h"
#include "browser/BrowserEnvironment.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace {

// `parsed` is what Parse returns: 0 for no arguments, 1 for a line it accepts and -1 for an
// unknown option. The addresses are compared in the failing cases too: in the last one both are
// still collected although `-v` between them is unknown.
struct CommandLineCase {
    QStringList args;
    int parsed;
    int usage;
    QStringList urls;
    QString error;
    bool version = false;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, Parses) {
    const CommandLineCase& c = GetParam();
    CMyCommandLine line;
    EXPECT_EQ(line.Parse(QStringList{"corvala"} + c.args), c.parsed);
    EXPECT_EQ(line.ShowUsage, c.usage);
    EXPECT_EQ(line.ShowVersion, c.version);
    EXPECT_EQ(line.URLs, c.urls);
    // No case here fills the file list: the one HTML path in the table, /home/u/page.html, is
    // expected not to exist and so counts as an address.
    EXPECT_EQ(line.Files, QStringList());
    EXPECT_EQ(line.Error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(CommandLineCase{{}, 0, 0, {}, {}}, CommandLineCase{{"/?"}, 1, 1, {}, {}},
                      CommandLineCase{{"-h"}, 1, 1, {}, {}}, CommandLineCase{{"/h"}, 1, 1, {}, {}},
                      CommandLineCase{{"-?"}, 1, 1, {}, {}},
                      CommandLineCase{{"--help"}, 1, 1, {}, {}},
                      CommandLineCase{{"--version"}, 1, 0, {}, {}, true},
                      // A switch it does not know is an error, never ignored.
                      CommandLineCase{{"-H"}, -1, 0, {}, "unknown option -H"},
                      CommandLineCase{{"-?x"}, -1, 0, {}, "unknown option -?x"},
                      CommandLineCase{{"a", "b"}, 1, 0, {"a", "b"}, {}},
                      CommandLineCase{{"http://x/", "-v", "/home/u/page.html"},
                                      -1,
                                      0,
                                      {"http://x/", "/home/u/page.html"},
                                      "unknown option -v"}));

// An existing local .html/.htm file, named by its path (relative to the current folder or
// not) or by a file: address, goes to the HTML list as an absolute path; everything else
// stays an address, as it always was.
TEST(CommandLine, LocalHtmlFilesGoToTheFileListAndTheRestAreAddresses) {
    const QString root = TestRoot() + QStringLiteral("/args");
    for (const char* name :
         {"page.html", "UPPER.HTM", "odd %1 # \xf0\x9f\x98\x80.html", "notes.txt", "book.pdf"})
        WriteBytes(root + u'/' + QString::fromUtf8(name), "<p>x</p>");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/folder.html")));
    // A Latin-1 name, as a file manager gives it: by its bytes, which are not UTF-8.
    const QByteArray latin1Name = QFile::encodeName(root) + "/caf\xe9.html";
    // Qt's removal of the test's folder cannot see such a name to remove it.
    const auto remove = qScopeGuard([&] { ::unlink(latin1Name.constData()); });
    const int latin1 = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(latin1, 0);
    ::close(latin1);
    const QString latin1Address = QStringLiteral("file://") + root + QStringLiteral("/caf%E9.html");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    const QString odd = root + QString::fromUtf8("/odd %1 # \xf0\x9f\x98\x80.html");
    struct Case {
        QString arg;
        QString file; // "" when it stays an address
    };
    const QList<Case> cases = {
        {QStringLiteral("page.html"), root + QStringLiteral("/page.html")},
        {QStringLiteral("./UPPER.HTM"), root + QStringLiteral("/UPPER.HTM")},
        {root + QStringLiteral("/page.html"), root + QStringLiteral("/page.html")},
        {QUrl::fromLocalFile(odd).toString(QUrl::FullyEncoded), odd},
        {latin1Address, latin1Address},
        {QStringLiteral("file://") + root + QStringLiteral("/page.html"),
         root + QStringLiteral("/page.html")},
        {QStringLiteral("missing.html"), {}},
        {QStringLiteral("file://") + root + QStringLiteral("/missing.html"), {}},
        {QStringLiteral("folder.html"), {}},
        {QStringLiteral("notes.txt"), {}},
        {QUrl::fromLocalFile(root + QStringLiteral("/book.pdf")).toString(), {}},
        // Another machine's file is not one of ours.
        {QStringLiteral("file://server") + root + QStringLiteral("/page.html"), {}},
        {QStringLiteral("http://example.com/page.html"), {}},
        {QStringLiteral("example.com"), {}},
    };
    QStringList args{QStringLiteral("corvala")}, urls, files;
    for (const Case& c : cases) {
        EXPECT_EQ(LocalHtmlFile(c.arg), c.file) << c.arg.toStdString();
        args << c.arg;
        (c.file.isEmpty() ? urls : files) << (c.file.isEmpty() ? c.arg : c.file);
    }
    CMyCommandLine line;
    EXPECT_EQ(line.Parse(args), 1);
    EXPECT_EQ(line.Files, files);
    EXPECT_EQ(line.URLs, urls);
    QDir::setCurrent(cwd);
}

TEST(AppFolders, DataFolderIsCreatedUnderXdgDataHome) {
    const QString expected = TestRoot() + QStringLiteral("/home/.local/share/Tarnwell/Corvala");
    // Holds only while nothing earlier in this process has asked for the data folder, since asking
    // creates it.
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(GetAppDataFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    QDir(expected).removeRecursively();
    GetAppDataFolder();
    EXPECT_TRUE(QFileInfo(expected).isDir()); // created again on every call
}

TEST(AppFolders, AppFolderComesFromTheSettingsWhenSet) {
    EXPECT_EQ(GetAppFolder(), QCoreApplication::applicationDirPath());
    OpenSettingsStore()->setValue(QStringLiteral("AppFolder"), QStringLiteral("/opt/corvala/"));
    EXPECT_EQ(GetAppFolder(), QStringLiteral("/opt/corvala"));
    EXPECT_EQ(GetComponentsFolder(), QStringLiteral("/opt/corvala/Components"));
    EXPECT_TRUE(GetAppDataFolder().startsWith(TestRoot()));
    // An empty value counts as unset, which also puts the default back for later tests in the
    // process.
    OpenSettingsStore()->setValue(QStringLiteral("AppFolder"), QString());
    EXPECT_EQ(GetAppFolder(), QCoreApplication::applicationDirPath());
}

// Chromium's profile and log are a cache: they live in the cache folder, and what an
// earlier version kept in the data folder is moved there once.
TEST(AppFolders, ChromiumsProfileMovesFromTheDataFolderToTheCacheFolderOnce) {
    const QString old = GetAppDataFolder() + QStringLiteral("/Browser");
    WriteBytes(old + QStringLiteral("/User Data/Default/Preferences"), "{}");
    WriteBytes(old + QStringLiteral("/chromium.log"), "an old log\n");
    // This call does the move: the profile and the log beside it are then expected in the cache
    // folder with their contents, and the old folder gone.
    const QString profile = CBrowserEnvironment::UserDataFolder();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    EXPECT_EQ(profile, cache + QStringLiteral("/Tarnwell/Corvala/Browser/User Data"));
    EXPECT_EQ(ReadBytes(profile + QStringLiteral("/Default/Preferences")), "{}");
    EXPECT_EQ(ReadBytes(cache + QStringLiteral("/Tarnwell/Corvala/Browser/chromium.log")),
              "an old log\n");
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(CBrowserEnvironment::UserDataFolder(), profile); // and stays there
}

} // namespace
