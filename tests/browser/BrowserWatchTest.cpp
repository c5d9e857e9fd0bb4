#include "browser/BrowserWatch.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using EAsk = CBrowserWatch::EAsk;

// A watch on a clock of the test's own, ticked as the browser environment ticks it.
class BrowserWatchTest : public ::testing::Test {
protected:
    static CBrowserWatch::CLimits Limits() {
        CBrowserWatch::CLimits limits;
        limits.TickMs = 1000;
        limits.AnswerLimitMs = 10000;
        limits.ProbeIntervalMs = 2000;
        limits.TabsInARow = 3;
        return limits;
    }
    CBrowserWatch Watch{Limits()};
    qint64 Now = 0;

    void SetUp() override { Watch.Restart(Now); }
    // Ticks on time for `ms`; what was asked, in order (Nothing left out).
    std::vector<EAsk> Run(qint64 ms, bool busy = true) {
        std::vector<EAsk> asked;
        for (const qint64 end = Now + ms; Now < end;) {
            Now += Limits().TickMs;
            if (const EAsk ask = Watch.Tick(Now, busy); ask != EAsk::Nothing)
                asked.push_back(ask);
        }
        return asked;
    }
};

// A busy browser is asked again and again, and each answer in time keeps it fine; an idle
// one is not asked at all; a question left unanswered for the limit says it hangs.
TEST_F(BrowserWatchTest, AQuestionUnansweredForTheLimitMeansHungAndAnAnsweredOneDoesNot) {
    EXPECT_TRUE(Run(60000, false).empty());
    for (int i = 0; i < 20; ++i) {
        const std::vector<EAsk> asked = Run(2000);
        ASSERT_EQ(asked, std::vector<EAsk>{EAsk::Probe}) << i;
        Run(1000); // answered a while later, well within the limit
        Watch.Answered(EAsk::Probe, true);
    }
    EXPECT_FALSE(Watch.IsHung());
    ASSERT_EQ(Run(2000), std::vector<EAsk>{EAsk::Probe});
    EXPECT_TRUE(Run(8000).empty()); // not yet the limit
    EXPECT_FALSE(Watch.IsHung());
    EXPECT_EQ(Run(2000), std::vector<EAsk>{EAsk::Hung});
    EXPECT_TRUE(Watch.IsHung());
    EXPECT_TRUE(Watch.Why().contains(QStringLiteral("did not answer")))
        << Watch.Why().toStdString();
    EXPECT_TRUE(Run(30000).empty()); // said once
    // A new browser starts with nothing held against it.
    Watch.Restart(Now);
    EXPECT_FALSE(Watch.IsHung());
    EXPECT_EQ(Run(2000), std::vector<EAsk>{EAsk::Probe});
}

// Time during which the watcher itself stood still (its tick came a minute late) is not the
// browser's: the answer may be waiting unread. The limit still holds from then on.
TEST_F(BrowserWatchTest, TimeTheWatcherItselfStoodStillDoesNotCount) {
    ASSERT_EQ(Run(2000), std::vector<EAsk>{EAsk::Probe});
    Now += 60000;
    EXPECT_EQ(Watch.Tick(Now, true), EAsk::Nothing);
    EXPECT_FALSE(Watch.IsHung());
    Watch.Answered(EAsk::Probe, true); // read at last
    ASSERT_EQ(Run(2000), std::vector<EAsk>{EAsk::Probe});
    Now += 60000;
    Watch.Tick(Now, true);
    EXPECT_FALSE(Watch.IsHung());
    EXPECT_EQ(Run(10000), std::vector<EAsk>{EAsk::Hung}); // never answered
}

// Loads and prints given up on in several different tabs in a row have a blank page
// printed: a browser that prints it is fine (the pages were slow), one that does not, or
// not in time, hangs. One tab timing out again and again, or a page printed in between,
// is no such row.
TEST_F(BrowserWatchTest, TimeOutsInSeveralTabsInARowHaveABlankPagePrinted) {
    struct Case {
        const char* Name;
        QStringList GaveUp; // the tabs' targets, in order; "": a page printed
        bool Check;
    };
    const Case cases[] = {
        {"two tabs", {"a", "b"}, false},
        {"one tab again and again", {"a", "a", "a", "a", "a"}, false},
        {"a page printed between", {"a", "b", "", "c"}, false},
        {"three tabs", {"a", "b", "c"}, true},
        {"three tabs, one of them twice", {"a", "a", "b", "a", "c"}, true},
        {"a page printed, then three", {"a", "b", "", "b", "c", "d"}, true},
    };
    for (const Case& test : cases) {
        CBrowserWatch watch(Limits());
        watch.Restart(0);
        for (const QString& tab : test.GaveUp) {
            if (!tab.isEmpty())
                watch.TabGaveUp(tab);
            else
                watch.PagePrinted();
        }
        EXPECT_EQ(watch.Tick(1000, false), test.Check ? EAsk::Check : EAsk::Nothing) << test.Name;
    }
}

TEST_F(BrowserWatchTest, ABlankPageNotPrintedOrNotInTimeMeansHung) {
    auto giveUpInThreeTabs = [&] {
        for (const char* tab : {"a", "b", "c"})
            Watch.TabGaveUp(QString::fromLatin1(tab));
    };
    // Printed: the row is over, and three more tabs are needed for another check.
    giveUpInThreeTabs();
    ASSERT_EQ(Run(1000, false), std::vector<EAsk>{EAsk::Check});
    EXPECT_TRUE(Run(5000, false).empty());
    Watch.Answered(EAsk::Check, true);
    Watch.TabGaveUp(QStringLiteral("a"));
    Watch.TabGaveUp(QStringLiteral("b"));
    EXPECT_TRUE(Run(20000, false).empty());
    EXPECT_FALSE(Watch.IsHung());
    // Refused.
    Watch.TabGaveUp(QStringLiteral("c"));
    ASSERT_EQ(Run(1000, false), std::vector<EAsk>{EAsk::Check});
    Watch.Answered(EAsk::Check, false, QStringLiteral("Printing failed"));
    EXPECT_TRUE(Watch.IsHung());
    EXPECT_TRUE(Watch.Why().contains(QStringLiteral("Printing failed")))
        << Watch.Why().toStdString();
    // Never printed.
    Watch.Restart(Now);
    giveUpInThreeTabs();
    ASSERT_EQ(Run(1000, false), std::vector<EAsk>{EAsk::Check});
    EXPECT_TRUE(Run(9000, false).empty());
    EXPECT_EQ(Run(1000, false), std::vector<EAsk>{EAsk::Hung});
    EXPECT_TRUE(Watch.Why().contains(QStringLiteral("blank page"))) << Watch.Why().toStdString();
}

} // namespace
