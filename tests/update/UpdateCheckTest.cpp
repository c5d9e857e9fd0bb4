// The update check's rules, and the check itself against a server on 127.0.0.1.
#include "update/UpdateCheck.h"
#include "NetTestServers.h"
#include "TestSupport.h"
#include "settings/SettingsStore.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The order field is the expected sign, seen from the published version: 1 when it is newer than
// the installed one, 0 when both count as equal, -1 when it is older.
struct VersionCase {
    const char* published;
    const char* installed;
    int order;
};

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, ComparesThreeNumbers) {
    // The result is reduced to its sign before the comparison, so CompareVersions may return any
    // positive or negative number, not just 1 and -1.
    const int order =
        CompareVersions(QLatin1String(GetParam().published), QLatin1String(GetParam().installed));
    EXPECT_EQ(order < 0   ? -1
              : order > 0 ? 1
                          : 0,
              GetParam().order)
        << GetParam().published << " against " << GetParam().installed;
}

// Parts are compared as numbers from left to right, so 3.0.10 beats 3.0.2 although it sorts lower
// as text. A missing part counts as 0, a fourth part is ignored, and blanks around a part are
// skipped. Letters end a number: 3.0.2beta equals 3.0.2, abc equals 0.0.0, and 3.x reads as 3.0.0,
// which is older than 3.0.2.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTest,
    ::testing::Values(VersionCase{"3.0.10", "3.0.2", 1}, VersionCase{"3.0", "3.0.0", 0},
                      VersionCase{"3.0.2.1", "3.0.2", 0}, VersionCase{"4", "3.9.9", 1},
                      VersionCase{"3.x", "3.0.2", -1}, VersionCase{" 3 . 1 . 0 ", "3.0.9", 1},
                      VersionCase{"3.0.2beta", "3.0.2", 0}, VersionCase{"abc", "0.0.0", 0},
                      VersionCase{"2.99.99", "3.0.2", -1}));

// QDateTime takes date and time as local time here, so the calendar day cases below hold in the
// time zone the test runs in. The result is in seconds, the unit the update check works with.
qint64 LocalTime(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toSecsSinceEpoch();
}

struct DueCase {
    qint64 last;
    qint64 now;
    int interval;
    bool due;
};

class DueTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(DueTest, FollowsTheInterval) {
    // The function takes now before last, while DueCase lists last first. Both are qint64, so a
    // swap would compile without a warning.
    EXPECT_EQ(IsUpdateCheckDue(GetParam().now, GetParam().last, GetParam().interval),
              GetParam().due);
}

// Seven days are 604800 seconds: an hour less is not yet due, exactly that many is. Interval 0 is
// due even when no time has passed. Interval -1 is not due even with the last check at 0, where
// interval 30 is.
INSTANTIATE_TEST_SUITE_P(
    Cases, DueTest,
    ::testing::Values(
        // Interval 1 goes by the calendar day, not by 24 hours.
        DueCase{LocalTime(2026, 3, 9, 23, 59), LocalTime(2026, 3, 10, 0, 1), 1, true},
        DueCase{LocalTime(2026, 3, 10, 0, 1), LocalTime(2026, 3, 10, 23, 59), 1, false},
        // 2 and more: whole days.
        DueCase{LocalTime(2026, 3, 1, 12, 0), LocalTime(2026, 3, 1, 12, 0) + 7 * 86400 - 3600, 7,
                false},
        DueCase{LocalTime(2026, 3, 1, 12, 0), LocalTime(2026, 3, 1, 12, 0) + 7 * 86400, 7, true},
        DueCase{LocalTime(2026, 3, 1, 12, 0), LocalTime(2026, 3, 1, 12, 0), 0, true},
        DueCase{0, LocalTime(2026, 3, 1, 12, 0), -1, false},
        DueCase{0, LocalTime(2026, 3, 1, 12, 0), 30, true}));

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. Version and description are compared only in rows whose result is 0.
struct FileCase {
    const char* name;
    const char* text;
    int result;
    const char* version;
    const char* description;
};

class UpdateFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(UpdateFileTest, ReadsTheFileOrRefusesIt) {
    // ReadUpdateFile gets the text itself, so parsing is tested with neither Run nor a server.
    CUpdateCheck check(QString(), QStringLiteral("3.0.2"), 1, false);
    EXPECT_EQ(check.ReadUpdateFile(QString::fromUtf8(GetParam().text)), GetParam().result);
    if (GetParam().result == 0) {
        EXPECT_EQ(check.PublishedVersion, QString::fromUtf8(GetParam().version));
        EXPECT_EQ(check.Description, QString::fromUtf8(GetParam().description));
    }
}

// A file is accepted only with the root Updates, a version that is not empty and a download
// address, under either DownloadURL or URL. Level and Description may be absent. The version is
// kept as written: 3.1 is not filled up to 3.1.0. The description holds a backslash and an n,
// which the reader turns into a real line break. The damaged file breaks off after a complete
// version, so having read a version is not enough for success.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateFileTest,
    ::testing::Values(
        FileCase{"Whole",
                 "<Updates><Application><Version>3.1.0</Version><Level>2</Level>"
                 "<DownloadURL>https://x/</DownloadURL><Description>New:\\nfaster</Description>"
                 "</Application></Updates>",
                 0, "3.1.0", "New:\nfaster"},
        FileCase{"UrlInsteadOfDownloadUrl",
                 "<?xml version=\"1.0\"?><Updates><Application><Version>3.1</Version>"
                 "<URL>https://x/</URL></Application></Updates>",
                 0, "3.1", ""},
        FileCase{"NoDownloadAddress",
                 "<Updates><Application><Version>3.1</Version></Application></Updates>", -1, "",
                 ""},
        FileCase{"EmptyVersion",
                 "<Updates><Application><Version></Version><URL>u</URL></Application></Updates>",
                 -1, "", ""},
        FileCase{"OtherRoot",
                 "<Update><Application><Version>3.1</Version><URL>u</URL></Application></Update>",
                 -1, "", ""},
        FileCase{"Damaged", "<Updates><Application><Version>3.1</Version><URL>", -1, "", ""},
        FileCase{"NotXml", "%PDF-1.7 binary", -1, "", ""}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(UpdateAddress, HttpsOrThisMachineOnly) {
    EXPECT_TRUE(IsAcceptedUpdateUrl(QStringLiteral("https://update.example/corvala/update.xml")));
    EXPECT_TRUE(IsAcceptedUpdateUrl(QStringLiteral("http://127.0.0.1:8080/update.xml")));
    EXPECT_TRUE(IsAcceptedUpdateUrl(QStringLiteral("http://[::1]/update.xml")));
    EXPECT_TRUE(IsAcceptedUpdateUrl(QStringLiteral("http://localhost/update.xml")));
    // Plain HTTP is refused for a remote host, though the same kind of address passes with https.
    EXPECT_FALSE(IsAcceptedUpdateUrl(QStringLiteral("http://update.example/corvala/update.xml")));
    // The host only begins with the loopback address and is really a name in another domain, so
    // the whole host must be compared, not its start.
    EXPECT_FALSE(IsAcceptedUpdateUrl(QStringLiteral("http://127.0.0.1.example/update.xml")));
    // A loopback host does not help a scheme other than http or https.
    EXPECT_FALSE(IsAcceptedUpdateUrl(QStringLiteral("ftp://127.0.0.1/update.xml")));
    EXPECT_FALSE(IsAcceptedUpdateUrl(QStringLiteral("file:///etc/passwd")));
}

TEST(UpdateCheckStart, TheTimeIsStoredBeforeAnythingIsFetchedAndOnlyWhenDue) {
    // The time is passed in rather than read from the clock, so the intervals below can be tested
    // without waiting.
    const qint64 now = LocalTime(2026, 5, 20, 10, 0);
    // Manual checks always run, and are recorded.
    EXPECT_EQ(BeginUpdateCheck(0, false, now), 0);
    EXPECT_EQ(ReadLastUpdateCheck(), now);
    // An automatic one a day later is due with interval 1, not with interval 7.
    EXPECT_EQ(BeginUpdateCheck(7, true, now + 86400), 1);
    // A refused check must leave the stored time alone. If each refused start moved it on, a
    // program started daily would never reach an interval of 7 days.
    EXPECT_EQ(ReadLastUpdateCheck(), now);
    EXPECT_EQ(BeginUpdateCheck(1, true, now + 86400), 0);
    EXPECT_EQ(ReadLastUpdateCheck(), now + 86400);
    // -1 switches automatic checks off, even 400 days later.
    EXPECT_EQ(BeginUpdateCheck(-1, true, now + 400 * 86400), 1);
    // The setting keeps its name and section.
    const auto store = OpenSettingsStore();
    // The value is read by its literal key, since a renamed key would lose the time users already
    // have stored. It is still one day after the start, because the 400-day attempt was refused.
    EXPECT_EQ(store->value(QStringLiteral("Settings/LastUpdateCheck")).toLongLong(), now + 86400);
}

// Builds a complete update file around the given version. The version is inserted without XML
// escaping, which is enough for the plain numbers used here.
QByteArray UpdateFile(const char* version) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Updates><Application>"
                      "<Version>") +
           version +
           "</Version><DownloadURL>https://x/</DownloadURL>"
           "<Description>Line one\\nLine two</Description></Application></Updates>";
}

class UpdateFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Proxy variables in the environment could send the requests meant for the local server
        // elsewhere, so they go before a check runs.
        ClearProxyEnvironment();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // working server.
        ASSERT_TRUE(Server.Ok());
    }
    // Runs a check of the file published as `name` against the installed 3.0.2.
    void Check(const QString& name, int outcome, int error) {
        // Each file gets a new object, so no outcome or error is carried over from the check
        // before.
        CUpdateCheck check(Server.Url(QStringLiteral("/files/") + name), QStringLiteral("3.0.2"), 1,
                           false);
        check.Run();
        EXPECT_EQ(check.Outcome, outcome) << name.toStdString();
        EXPECT_EQ(check.Error, error) << name.toStdString();
    }
    NetServer Server;
};

TEST_F(UpdateFetchTest, TellsNewerSameOlderAndFailures) {
    Server.Publish(QStringLiteral("newer.xml"), UpdateFile("3.0.10"));
    Server.Publish(QStringLiteral("same.xml"), UpdateFile("3.0.2"));
    Server.Publish(QStringLiteral("older.xml"), UpdateFile("3.0.1"));
    // The first 60 bytes end inside the Application start tag, just before its closing bracket, so
    // not even the version has arrived.
    Server.Publish(QStringLiteral("damaged.xml"), UpdateFile("3.1").left(60));
    Server.Publish(QStringLiteral("nourl.xml"), "<Updates><Application><Version>4</Version>"
                                                "</Application></Updates>");
    Check(QStringLiteral("newer.xml"), kUpdateNewerPublished, 0);
    Check(QStringLiteral("same.xml"), kUpdateSameVersion, 0);
    Check(QStringLiteral("older.xml"), kUpdateInstalledNewer, 0);
    // A failure leaves Outcome at 0 and sets Error to -1, so a damaged file is not mistaken for
    // one of the three version results.
    Check(QStringLiteral("damaged.xml"), 0, -1);
    Check(QStringLiteral("nourl.xml"), 0, -1);
    Check(QStringLiteral("missing.xml"), 0, -1); // 404
    // Asked past any cache.
    EXPECT_TRUE(Server.Log().contains(QStringLiteral("> Cache-Control: no-cache")));
}

TEST_F(UpdateFetchTest, ACancelledCheckEndsWithoutAnOutcome) {
    CUpdateCheck check(Server.Url(QStringLiteral("/stall")), QStringLiteral("3.0.2"), 1, false);
    // Run blocks the thread that calls it, so the cancel has to come from a second one.
    std::thread canceller([&] {
        // The pause lets Run get into its request first, so that a check under way is cancelled
        // and not one that has yet to start.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        check.Cancel = 2;
    });
    check.Run();
    // The thread must be joined before check goes out of scope, because it writes to it by
    // reference, and because destroying a joinable std::thread ends the program.
    canceller.join();
    EXPECT_EQ(check.Outcome, 0);
    EXPECT_EQ(check.Error, -1);
}

// An answer far longer than an update file is given up at the bound, not read whole.
TEST_F(UpdateFetchTest, AnAnswerLongerThanAnUpdateFileIsRefused) {
    CUpdateCheck check(Server.Url(QStringLiteral("/big?size=%1").arg(4 * kMaxUpdateFileBytes)),
                       QStringLiteral("3.0.2"), 1, false);
    check.Run();
    EXPECT_EQ(check.Error, -1);
    // Other failures give Error -1 too. Only the message shows that the size bound stopped this
    // one.
    EXPECT_TRUE(check.ErrorText.Get().contains(QStringLiteral("larger than 1048576 bytes")))
        << check.ErrorText.Get().toStdString();
}

TEST(UpdateFetchOverHttps, AnUntrustedCertificateIsAnError) {
    ClearProxyEnvironment();
    NetServer server(true);
    ASSERT_TRUE(server.Ok());
    // 9.0.0 is newer than the installed version, so an accepted certificate would show up as a
    // published version below.
    server.Publish(QStringLiteral("newer.xml"), UpdateFile("9.0.0"));
    CUpdateCheck check(server.Url(QStringLiteral("/files/newer.xml")), QStringLiteral("3.0.2"), 1,
                       false);
    check.Run();
    EXPECT_EQ(check.Error, -1);
    // The empty version shows that the check ended before the file's content was taken over.
    EXPECT_TRUE(check.PublishedVersion.isEmpty());
    // Plain HTTP from elsewhere is not even asked.
    CUpdateCheck plain(QStringLiteral("http://192.0.2.1/corvala/update.xml"),
                       QStringLiteral("3.0.2"), 1, false);
    plain.Run();
    EXPECT_EQ(plain.Error, -1);
}

} // namespace
