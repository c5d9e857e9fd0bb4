#include "conversion/SiteCrawler.h"
#include "TestSupport.h"
#include "tasks/TaskList.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* name;
    QString link;
    bool kept;
};

class FilterFoundLinksTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterFoundLinksTest, KeepsPagesOfTheSameSite) {
    const QStringList kept =
        FilterFoundLinks({GetParam().link}, QStringLiteral("https://Docs.Example.test/guide/"));
    EXPECT_EQ(kept.size() == 1, GetParam().kept) << GetParam().link.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterFoundLinksTest,
    ::testing::Values(FilterCase{"mailto", "mailto:someone@docs.example.test", false},
                      FilterCase{"bare_at", "someone@docs.example.test", false},
                      FilterCase{"at_in_path", "https://docs.example.test/users/@me", true},
                      FilterCase{"zip", "https://docs.example.test/files/all.zip", false},
                      FilterCase{"pdf_capitals", "https://docs.example.test/manual.PDF", false},
                      FilterCase{"video_query", "https://docs.example.test/v/clip.mp4?t=3", false},
                      FilterCase{"script_page", "https://docs.example.test/view.php?id=1", true},
                      FilterCase{"no_extension", "https://docs.example.test/about", true},
                      FilterCase{"http_same_host", "http://docs.example.test:8080/a.html", true},
                      FilterCase{"other_host", "https://example.test/a.html", false},
                      FilterCase{"sub_domain", "https://www.docs.example.test/", false},
                      FilterCase{"unsplittable", "javascript:void(0)", false},
                      FilterCase{"own_heading", "https://docs.example.test/guide/#setup", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddFoundURLs, InsertsAfterTheTaskWithoutDuplicates) {
    CCorvalaTaskList list(TaskListMode::Site2PDF);
    CCorvalaTask* start = list.AddSource(QStringLiteral("http://h.test/"));
    list.AddSource(QStringLiteral("http://h.test/last.html"));
    list.AddFoundURLs(start,
                      {"http://h.test/a.html", "http://h.test", "http://h.test/a.html",
                       "http://h.test/b.html?x=1", "http://h.test/b.html#top",
                       "http://h.test/b.html#end", "http://h.test/last.html/",
                       "http://h.test/#intro"},
                      0);
    // Counted as work until the list has them.
    EXPECT_EQ(list.Snapshot().PendingInsertions, 1);
    EXPECT_EQ(list.TaskCount(), 2);
    ASSERT_TRUE(WaitFor([&] { return list.Snapshot().PendingInsertions == 0; }, 10000));
    QStringList urls;
    for (int row = 0; row < list.TaskCount(); ++row) {
        urls << list.TaskAt(row)->Options().URL();
        EXPECT_EQ(list.TaskAt(row)->Options().Flags, kOptionSiteTask);
    }
    EXPECT_EQ(urls,
              (QStringList{"http://h.test/", "http://h.test/a.html", "http://h.test/b.html?x=1",
                           "http://h.test/b.html", "http://h.test/last.html"}));
}

TEST(FilterFoundLinks, ALinkToAPartOfAPageNamesThatPageOnce) {
    EXPECT_EQ(FilterFoundLinks({"https://h.test/a.html#one", "https://h.test/a.html#two",
                                "https://h.test/a.html", "https://h.test/b.html?x=1#top"},
                               QStringLiteral("https://h.test/")),
              (QStringList{"https://h.test/a.html", "https://h.test/b.html?x=1"}));
}

TEST(AddFoundURLs, StopsAtTheListBound) {
    CCorvalaTaskList list(TaskListMode::Site2PDF);
    CCorvalaTask* start = list.AddSource(QStringLiteral("http://h.test/"));
    list.AddFoundURLs(start, {"http://h.test/1", "http://h.test/2", "http://h.test/3"}, 3);
    ASSERT_TRUE(WaitFor([&] { return list.Snapshot().PendingInsertions == 0; }, 10000));
    EXPECT_EQ(list.TaskCount(), 3);
}

TEST(CCorvalaTaskList, SummaryAndSingleFileName) {
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    EXPECT_EQ(list.SummaryText(), QString());
    list.AddSource(QStringLiteral("https://Docs.Example.test/a"));
    EXPECT_EQ(list.SummaryText(), QStringLiteral("1 item"));
    EXPECT_EQ(list.SingleFileName(), QStringLiteral("docs.example.test.pdf"));
    for (int i = 0; i < 4; ++i)
        list.AddSource(QStringLiteral("https://x.test/%1").arg(i));
    // The counts are those of the rows as they are now.
    auto setRow = [&](int row, int state, int result) {
        list.TaskAt(row)->State().Result = result;
        list.TaskAt(row)->SetState(state);
    };
    setRow(0, kStateFinished, kResultCompleted);
    setRow(1, kStateFinished, kResultCompleted);
    setRow(2, kStateFinished, kResultFailed);
    EXPECT_EQ(list.SummaryText(), QStringLiteral("5 items: 2 completed, 1 failed"));
    setRow(3, kStateConverting, kResultNone);
    EXPECT_EQ(list.SummaryText(), QStringLiteral("5 items: 2 completed, 1 failed, 1 processing"));
    EXPECT_TRUE(list.RemoveTask(2) && list.RemoveTask(0));
    EXPECT_EQ(list.SummaryText(), QStringLiteral("3 items: 1 completed, 0 failed, 1 processing"));

    CCorvalaTaskList html(TaskListMode::HTML2PDF);
    html.AddSource(QStringLiteral("/home/u/manual/intro.html"));
    EXPECT_EQ(html.SingleFileName(), QStringLiteral("manual.pdf"));
    EXPECT_EQ(html.TaskAt(0)->Options().Flags, kOptionLocalFile);
}

} // namespace
