/*
 * Checks how settings pass between the stored file and a CAppSettings object. Most tests plant raw
 * values in the store, call Load and look at the corrected members, or call Save and read the raw
 * values back. Going around the class this way shows the two directions separately, so a mistake
 * in Load cannot be hidden by a matching one in Save. The first test expects that no settings file
 * exists when it starts.
 */
#include "settings/AppSettings.h"
#include "TestSupport.h"
#include "record/TaskRecord.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QString ConfigFile() {
    return TestRoot() + QStringLiteral("/home/.config/Tarnwell/Corvala.conf");
}

// Writes past CAppSettings, so a test can plant values that Save would not produce, such as a flag
// of 7 or text in place of a number.
void StoreRaw(const QString& key, const QVariant& value) {
    auto store = OpenSettingsStore();
    store->setValue(QStringLiteral("Settings/") + key, value);
}

// An absent key comes back as an invalid QVariant, which lets a test tell "never stored" from a
// stored 0.
QVariant StoredRaw(const QString& key) {
    return OpenSettingsStore()->value(QStringLiteral("Settings/") + key);
}

TEST(CAppSettings, FirstStartHasEveryDefaultAndSaveCreatesTheSection) {
    EXPECT_FALSE(QFile::exists(ConfigFile()));
    CAppSettings s;
    // A missing file is no error: Load returns 0 and leaves the defaults in place.
    EXPECT_EQ(s.Load(), 0);
    EXPECT_EQ(s.AutoCheckUpdate, 1);
    EXPECT_EQ(s.MainWindowLeft, -1);
    EXPECT_EQ(s.MainWindowWidth, 0);
    EXPECT_EQ(s.ProxyPort, 80);
    EXPECT_EQ(s.MaxSimultaneousTasks, 5);
    EXPECT_EQ(s.Overwrite, EExistingFile::Ask);
    EXPECT_EQ(s.ColumnWidth[2], 320);
    EXPECT_EQ(s.ColumnWidth[5], 120);
    EXPECT_EQ(s.ThumbnailHeight, 77);
    EXPECT_EQ(s.PageLoadTimeout, 60);
    EXPECT_TRUE(s.ProxyServer.isEmpty());
    s.Save();
    EXPECT_TRUE(QFile::exists(ConfigFile()));
    EXPECT_EQ(StoredRaw(QStringLiteral("ShowOptionsBar")).toInt(), 1);
    // A column's width is stored once the user has set one.
    EXPECT_FALSE(StoredRaw(QStringLiteral("ColumnWidth.4")).isValid());
    // The save above left this column out, so the key must appear now that the width has been
    // changed.
    s.ColumnWidth[4] = 95;
    s.Save();
    EXPECT_EQ(StoredRaw(QStringLiteral("ColumnWidth.4")).toInt(), 95);
}

struct RangeCase {
    const char* key;
    QVariant stored;
    int expected;
};

// A value outside its range falls back to the default and is not moved to the nearest limit: 33
// tasks read as 5, not 32, and 0 reads as 5, not 1.
class RangeCorrectionTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeCorrectionTest, ReadsAs) {
    StoreRaw(QString::fromLatin1(GetParam().key), GetParam().stored);
    CAppSettings s;
    s.Load();
    const QString key = QString::fromLatin1(GetParam().key);
    // Any key not named here is checked against MaxSimultaneousTasks, so rows for another setting
    // need a branch of their own. Overwrite is atomic and an enum, hence the load and the cast.
    const int value = key == QStringLiteral("ConnectionType") ? s.ConnectionType
                      : key == QStringLiteral("Overwrite")    ? static_cast<int>(s.Overwrite.load())
                                                              : s.MaxSimultaneousTasks;
    EXPECT_EQ(value, GetParam().expected);
}

// The task limits are tested on both sides: 1 and 32 are kept, 0 and 33 are not. 4294967295 does
// not fit a signed 32-bit int and must not slip through as some other number.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeCorrectionTest,
    ::testing::Values(RangeCase{"MaxSimultaneousTasks", 0, 5},
                      RangeCase{"MaxSimultaneousTasks", -3, 5},
                      RangeCase{"MaxSimultaneousTasks", 33, 5},
                      RangeCase{"MaxSimultaneousTasks", 32, 32},
                      RangeCase{"MaxSimultaneousTasks", 1, 1},
                      RangeCase{"MaxSimultaneousTasks", QStringLiteral("lots"), 5},
                      RangeCase{"ConnectionType", 3, 0}, RangeCase{"ConnectionType", -1, 0},
                      RangeCase{"ConnectionType", QStringLiteral("4294967295"), 0},
                      RangeCase{"ConnectionType", 2, 2},
                      // A value that is no policy (a damaged file, an answer "once") asks
                      // instead of leaving a page to look for a name for ever.
                      RangeCase{"Overwrite", 5, 0}, RangeCase{"Overwrite", 2, 0},
                      RangeCase{"Overwrite", 12, 12}, RangeCase{"Overwrite", 13, 13}));

TEST(CAppSettings, FlagStoredAsSevenIsSetAndWrittenBackAsOne) {
    StoreRaw(QStringLiteral("AutoCloseApp"), 7);
    StoreRaw(QStringLiteral("ShowStatusBar"), 0);
    CAppSettings s;
    s.Load();
    EXPECT_TRUE(s.AutoCloseApp);
    EXPECT_FALSE(s.ShowStatusBar);
    s.Save();
    // Compared as text, because a stored "true" or "7" would also count as set.
    EXPECT_EQ(StoredRaw(QStringLiteral("AutoCloseApp")).toString(), QStringLiteral("1"));
    EXPECT_EQ(StoredRaw(QStringLiteral("ShowStatusBar")).toString(), QStringLiteral("0"));
}

TEST(CAppSettings, ValuesOfTheWrongTypeGiveTheDefault) {
    StoreRaw(QStringLiteral("Proxy.Port"), QStringLiteral("eighty"));
    // Too large for an int: the default has to come back, not the low bits of the number.
    StoreRaw(QStringLiteral("MainWindow.Left"), QStringLiteral("99999999999"));
    StoreRaw(QStringLiteral("Proxy.Server"), QStringList{"a", "b"});
    // A negative position is a proper value, so it must survive beside the rejected ones.
    StoreRaw(QStringLiteral("MainWindow.Top"), -40);
    CAppSettings s;
    s.Load();
    EXPECT_EQ(s.ProxyPort, 80);
    EXPECT_EQ(s.MainWindowLeft, -1);
    EXPECT_TRUE(s.ProxyServer.isEmpty());
    EXPECT_EQ(s.MainWindowTop, -40);
}

// Save must not clear the section before writing, or keys that the program does not use would be
// lost.
TEST(CAppSettings, UnusedValuesAreKeptAsTheyWere) {
    StoreRaw(QStringLiteral("DefaultOutputFolder"), QStringLiteral("/srv/pdf"));
    StoreRaw(QStringLiteral("AlwaysOnTopTaskDlg"), 1);
    CAppSettings s;
    s.Load();
    s.Save();
    EXPECT_EQ(StoredRaw(QStringLiteral("DefaultOutputFolder")).toString(),
              QStringLiteral("/srv/pdf"));
    EXPECT_EQ(StoredRaw(QStringLiteral("AlwaysOnTopTaskDlg")).toInt(), 1);
}

TEST(CAppSettings, ChangedValuesSurviveARestart) {
    {
        // The inner block ends this object before the second one loads, so the values can have
        // travelled through the store alone.
        CAppSettings s;
        s.Load();
        // For the width and height -1 differs from the default of 0, so this also shows that it is
        // stored and not taken for "unset".
        s.MainWindowLeft = s.MainWindowTop = s.MainWindowWidth = s.MainWindowHeight = -1;
        s.Overwrite = EExistingFile::Skip;
        s.ColumnWidth[3] = 450;
        s.LastInputFolder = QStringLiteral("/home/u/Sites");
        s.AutoShutdown = 1;
        s.Save();
    }
    CAppSettings s;
    s.Load();
    EXPECT_EQ(s.MainWindowLeft, -1);
    EXPECT_EQ(s.MainWindowWidth, -1);
    EXPECT_EQ(s.Overwrite, EExistingFile::Skip);
    EXPECT_EQ(s.ColumnWidth[3], 450);
    EXPECT_EQ(s.LastInputFolder, QStringLiteral("/home/u/Sites"));
    EXPECT_EQ(s.AutoShutdown, 0); // never stored
}

TEST(CAppSettings, DamagedSettingsFileGivesTheDefaults) {
    // The length is given because the data contains a zero byte, at which a QByteArray made from a
    // plain C string would end.
    QByteArray garbage("[Settings\n\xff\xfe\x00\x01=MaxSimultaneousTasks\n=\n[[[", 32);
    WriteBytes(ConfigFile(), garbage);
    CAppSettings s;
    EXPECT_EQ(s.Load(), 0);
    EXPECT_EQ(s.MaxSimultaneousTasks, 5);
    EXPECT_EQ(s.AutoCheckUpdate, 1);
    // Nothing is expected of the result: saving over a damaged file just has to come back.
    s.Save();
}

} // namespace
