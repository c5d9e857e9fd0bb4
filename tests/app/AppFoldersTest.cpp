#include "app/AppFolders.h"
#include "TestSupport.h"
#include "app/MyCommandLine.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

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

TEST(AppFolders, DataFolderIsCreatedUnderXdgDataHome) {
    const QString expected = TestRoot() + QStringLiteral("/home/.local/share/Tarnwell/Corvala");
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
    OpenSettingsStore()->setValue(QStringLiteral("AppFolder"), QString());
    EXPECT_EQ(GetAppFolder(), QCoreApplication::applicationDirPath());
}

} // namespace
