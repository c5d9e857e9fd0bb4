/*
 * Checks the version tables behind the browser user agent and the string built from them. The
 * tables come first because the tick cases rely on their order and length: each tick value picks
 * an entry by its remainder. The overload without arguments is checked by its prefix alone, since
 * its versions vary.
 */
#include "net/UserAgent.h"

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(UserAgent, TheTablesHaveTheirShape) {
    // Order matters here, not just content: the position is the index that a tick value selects.
    EXPECT_EQ(WindowsVersions(), (QStringList{"6.1", "6.2", "6.3", "10.0"}));
    const QStringList chrome = ChromeVersions();
    ASSERT_EQ(chrome.size(), 760);
    EXPECT_EQ(chrome.first(), QStringLiteral("127.0.6483.0"));
    EXPECT_EQ(chrome.last(), QStringLiteral("97.0.4692.20"));
    QStringList sorted = chrome;
    // This is a sort by text, not by number, which is why 127 comes first and 97 last: '1' sorts
    // before '9'.
    sorted.sort();
    EXPECT_EQ(sorted, chrome);
    // A set drops duplicates, so an equal size proves that no version occurs twice.
    EXPECT_EQ(QSet<QString>(chrome.begin(), chrome.end()).size(), 760);
    QMap<int, int> perMajor;
    for (const QString& version : chrome) {
        EXPECT_EQ(version.split(u'.').size(), 4) << version.toStdString();
        // A major version not seen before starts at 0 in the map, so the first increment makes it
        // 1.
        ++perMajor[version.section(u'.', 0, 0).toInt()];
    }
    // The counts add up to the table's size: 38 for majors 90 to 97 and 722 for 127 to 130,
    // together 760. Adding a version means changing its count here and the size above.
    EXPECT_EQ(perMajor, (QMap<int, int>{{90, 6},
                                        {91, 7},
                                        {92, 5},
                                        {93, 4},
                                        {94, 6},
                                        {95, 5},
                                        {96, 4},
                                        {97, 1},
                                        {127, 267},
                                        {128, 290},
                                        {129, 145},
                                        {130, 20}}));
    for (const char* quoted :
         {"127.0.6533.99", "128.0.6534.0",  "128.0.6613.96", "129.0.6614.0", "129.0.6668.9",
          "130.0.6669.0",  "130.0.6676.1",  "90.0.4430.212", "90.0.4430.93", "91.0.4472.101",
          "91.0.4472.77",  "92.0.4515.107", "92.0.4515.43",  "93.0.4556.0",  "93.0.4577.82",
          "94.0.4606.41",  "94.0.4606.85",  "95.0.4638.17",  "95.0.4638.74", "96.0.4664.18",
          "96.0.4664.93"})
        EXPECT_TRUE(chrome.contains(QLatin1String(quoted))) << quoted;
}

struct TickCase {
    uint64_t first;
    uint64_t second;
    const char* windows;
    const char* chrome;
};

class UserAgentTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(UserAgentTicks, PickTheVersions) {
    EXPECT_EQ(MakeBrowserUserAgent(GetParam().first, GetParam().second),
              QStringLiteral("Mozilla/5.0 (Windows NT %1; Win64; x64) AppleWebKit/537.36 (KHTML, "
                             "like Gecko) Chrome/%2 Safari/537.36")
                  .arg(QLatin1String(GetParam().windows), QLatin1String(GetParam().chrome)));
}

// The first number is taken modulo 4 and the second modulo 760. In the first row 5 % 4 = 1 gives
// "6.2" and 761 % 760 = 1 gives the second Chrome entry. 759 and 760 test the last entry and the
// wrap back to the first.
INSTANTIATE_TEST_SUITE_P(Cases, UserAgentTicks,
                         ::testing::Values(TickCase{5, 761, "6.2", "127.0.6484.0"},
                                           TickCase{0, 759, "6.1", "97.0.4692.20"},
                                           TickCase{3, 760, "10.0", "127.0.6483.0"},
                                           TickCase{6, 0, "6.3", "127.0.6483.0"}));

TEST(UserAgent, TheFixedOneAndAReadingOfTheClock) {
    EXPECT_STREQ(kFixedUserAgent,
                 "Mozilla/5.0 (Windows NT 10; Win64; x64; rv:92.0) Gecko/20100101 Firefox/92.0");
    EXPECT_TRUE(MakeBrowserUserAgent().startsWith(QStringLiteral("Mozilla/5.0 (Windows NT ")));
}

} // namespace
