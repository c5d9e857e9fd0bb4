/*
 * Exercises how links found on a page are filtered, put into the task list and remembered, and how
 * the list reports changes, sums itself up and names a joined output file. In most tests a runner
 * is built on a list, sources are added, and the pointer returned for a source marks where found
 * links go. Insertion finishes after AddFoundURLs has returned, so the tests wait until
 * PendingInsertions is zero before they read rows. Row numbers shift with each insertion or
 * removal, which is why several tests depend on the order of their calls.
 */
#include "conversion/SiteCrawler.h"
#include "TestSupport.h"
#include "tasks/ListRunner.h"
#include "tasks/TaskList.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The name becomes the suffix of the generated test name, so it must be unique among the cases and
// hold only letters, digits and underscores.
struct FilterCase {
    const char* name;
    QString link;
    bool kept;
};

class FilterFoundLinksTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterFoundLinksTest, KeepsPagesOfTheSameSite) {
    // One link goes in, so the result holds zero or one entry. The page address spells the host
    // with capitals while the links do not, so every kept case also shows that hosts are compared
    // without regard to case.
    const QStringList kept =
        FilterFoundLinks({GetParam().link}, QStringLiteral("https://Docs.Example.test/guide/"));
    // Only whether the link survives is compared, not its text: a kept link may come back in
    // another form, such as without its fragment.
    EXPECT_EQ(kept.size() == 1, GetParam().kept) << GetParam().link.toStdString();
}

// A site is the same host on the default port of the scheme: http and https count as one site and
// a written :443 changes nothing, but :8080 or a subdomain is another site. The file extension is
// read from the path without regard to case, so clip.mp4?t=3 is still refused as a video, while
// view.php?id=1 passes as a page. An @ matters only outside the path of a real address.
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
                      FilterCase{"http_same_host", "http://docs.example.test/a.html", true},
                      FilterCase{"default_port_written", "https://docs.example.test:443/a", true},
                      FilterCase{"other_port", "http://docs.example.test:8080/a.html", false},
                      FilterCase{"other_host", "https://example.test/a.html", false},
                      FilterCase{"sub_domain", "https://www.docs.example.test/", false},
                      FilterCase{"unsplittable", "javascript:void(0)", false},
                      FilterCase{"own_heading", "https://docs.example.test/guide/#setup", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddFoundURLs, InsertsAfterTheTaskWithoutDuplicates) {
    CCorvalaTaskList list(TaskListMode::Site2PDF);
    CTaskListRunner runner(list);
    CCorvalaTask* start = list.AddSource(QStringLiteral("http://h.test/"));
    list.AddSource(QStringLiteral("http://h.test/last.html"));
    // Eight links yield three new rows. The forms without a final slash or with #intro equal the
    // start page, last.html/ equals the row already at the end, a.html comes twice, and b.html#top
    // and b.html#end are one page. The final 0 sets no bound on the list's size.
    runner.AddFoundURLs(start,
                        {"http://h.test/a.html", "http://h.test", "http://h.test/a.html",
                         "http://h.test/b.html?x=1", "http://h.test/b.html#top",
                         "http://h.test/b.html#end", "http://h.test/last.html/",
                         "http://h.test/#intro"},
                        0);
    // Counted as work until the list has them.
    EXPECT_EQ(runner.PendingInsertions(), 1);
    EXPECT_EQ(list.TaskCount(), 2);
    ASSERT_TRUE(WaitFor([&] { return runner.PendingInsertions() == 0; }, 10000));
    QStringList urls;
    for (int row = 0; row < list.TaskCount(); ++row) {
        urls << list.TaskAt(row)->Options().URL();
        EXPECT_EQ(list.TaskAt(row)->Options().Flags, kOptionSiteTask);
    }
    // New rows stand directly after the start task, ahead of last.html, in the order the links
    // were found. A query makes a page of its own, so b.html?x=1 and b.html both stay.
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

// A page with very many links: each page once, in order, with the list's room and what it
// knows applied while the links are read, not afterwards.
TEST(FilterFoundLinks, ManyLinksEachOnceUpToTheRoomLeft) {
    QStringList links;
    // Each of the 50000 pages comes twice, with or without a fragment: page 0 is plain at i = 0
    // and has #x at i = 50000, as 50000 % 3 is 2. Both must fall together into the first one's
    // place.
    for (int i = 0; i < 100000; ++i)
        links << QStringLiteral("http://h.test/p%1.html%2").arg(i % 50000).arg(i % 3 ? "#x" : "");
    links << QStringLiteral("http://h.test/p7.html?"); // an empty query: the same page
    const QStringList all = FilterFoundLinks(links, QStringLiteral("http://h.test/"));
    ASSERT_EQ(all.size(), 50000);
    EXPECT_EQ(all.first(), QStringLiteral("http://h.test/p0.html"));
    EXPECT_EQ(all.last(), QStringLiteral("http://h.test/p49999.html"));
    int asked = 0;
    // The callback returns true for a page that is already known. With room for 3, p0 is taken, p1
    // is known and uses no room, then p2 and p3 fill it. That makes four questions, and a fifth
    // would mean that links are still examined after the room is gone.
    const QStringList some =
        FilterFoundLinks(links, QStringLiteral("http://h.test/"), {}, 3, [&](const QString& link) {
            ++asked;
            return link.endsWith(QStringLiteral("/p1.html"));
        });
    EXPECT_EQ(some, (QStringList{"http://h.test/p0.html", "http://h.test/p2.html",
                                 "http://h.test/p3.html"}));
    EXPECT_EQ(asked, 4);
}

TEST(FilterFoundLinks, UnderTheStartFolderOnly) {
    CCrawlRules rules;
    rules.UnderStartFolder = true;
    rules.StartAddresses = {QStringLiteral("http://h.test/3/tutorial/index.html"),
                            QStringLiteral("http://other.test/x/")};
    // The folder written without its final slash still counts as inside. The form with the slash
    // is then its duplicate, and the spelling met first is the one returned.
    EXPECT_EQ(
        FilterFoundLinks({"http://h.test/3/tutorial/classes.html",
                          "https://h.test/3/tutorial/deep/more.html",
                          "http://h.test/3/library/os.html", "http://h.test/3/tutorial",
                          "http://h.test/3/tutorial/"},
                         QStringLiteral("http://h.test/3/tutorial/index.html"), rules),
        (QStringList{"http://h.test/3/tutorial/classes.html",
                     "https://h.test/3/tutorial/deep/more.html", "http://h.test/3/tutorial"}));
}

// A crawl stopped and started again (its list saved and read back, as by a restart of the
// program) goes on where it was: what it converted is not found again.
TEST(CrawlHistory, ARestartedCrawlSkipsWhatItConverted) {
    {
        // The inner block ends the first list and runner before the second pair exists, so
        // whatever the second pair knows must have come through SaveTaskList and LoadTaskList.
        CCorvalaTaskList list(TaskListMode::Site2PDF);
        CTaskListRunner runner(list);
        CCorvalaTask* start = list.AddSource(QStringLiteral("http://h.test/"));
        list.AddSource(QStringLiteral("http://other.test/")); // another crawl, not begun
        runner.AddFoundURLs(start, {"http://h.test/a.html", "http://h.test/b.html"}, 0);
        ASSERT_TRUE(WaitFor([&] { return runner.PendingInsertions() == 0; }, 10000));
        EXPECT_EQ(list.TaskAt(1)->Depth(), 1);
        // Stands in for a real conversion: the result is stored, the state is set to finished, and
        // the runner is told. Rows 0 and 1 are the start page and a.html, so b.html and the other
        // crawl's page remain to be saved as rows.
        for (int row : {0, 1}) {
            const CTaskPtr done = list.TaskAt(row);
            done->State().Result = kResultCompleted;
            done->SetState(kStateFinished);
            runner.OnTaskConverted(done);
        }
        ASSERT_EQ(runner.SaveTaskList(), 0);
    }
    CCorvalaTaskList list(TaskListMode::Site2PDF);
    CTaskListRunner runner(list);
    runner.LoadTaskList();
    ASSERT_EQ(list.TaskCount(), 2); // the completed pages left the list
    const CTaskPtr b = list.TaskAt(0);
    EXPECT_EQ(b->Options().URL(), QStringLiteral("http://h.test/b.html"));
    EXPECT_EQ(b->Depth(), 1);
    // No row holds a.html any more, so this answer can only come from the saved history. The
    // lookup ignores the fragment.
    EXPECT_TRUE(runner.HasDocument(QStringLiteral("http://h.test/a.html#top")));
    // The start page and a.html are both in the history, so c.html alone is inserted. It goes in
    // right after b.html and gets b's depth plus one, which shows that depth survived the restart
    // too.
    runner.AddFoundURLs(b.get(), {"http://h.test/", "http://h.test/a.html", "http://h.test/c.html"},
                        0);
    ASSERT_TRUE(WaitFor([&] { return runner.PendingInsertions() == 0; }, 10000));
    ASSERT_EQ(list.TaskCount(), 3);
    EXPECT_EQ(list.TaskAt(1)->Options().URL(), QStringLiteral("http://h.test/c.html"));
    EXPECT_EQ(list.TaskAt(1)->Depth(), 2);

    // The crawl's last rows gone, its crawl is over: a new one begins afresh.
    ASSERT_TRUE(list.RemoveTask(1));
    ASSERT_TRUE(list.RemoveTask(0));
    EXPECT_FALSE(runner.HasDocument(QStringLiteral("http://h.test/a.html")));
}

TEST(AddFoundURLs, StopsAtTheListBound) {
    CCorvalaTaskList list(TaskListMode::Site2PDF);
    CTaskListRunner runner(list);
    CCorvalaTask* start = list.AddSource(QStringLiteral("http://h.test/"));
    // The bound counts all rows, the start page included: one row plus two links makes 3, and the
    // third link is dropped.
    runner.AddFoundURLs(start, {"http://h.test/1", "http://h.test/2", "http://h.test/3"}, 3);
    ASSERT_TRUE(WaitFor([&] { return runner.PendingInsertions() == 0; }, 10000));
    EXPECT_EQ(list.TaskCount(), 3);
}

TEST(AddFoundURLs, APageRemovedFromTheListCanBeFoundAgain) {
    CCorvalaTaskList list(TaskListMode::Site2PDF);
    CTaskListRunner runner(list);
    CCorvalaTask* start = list.AddSource(QStringLiteral("http://h.test/"));
    // AddSource accepts an address the list already has, unlike AddFoundURLs, which skips it.
    list.AddSource(QStringLiteral("http://h.test/a.html"));
    list.AddSource(QStringLiteral("http://h.test/a.html")); // typed twice
    EXPECT_TRUE(runner.HasDocument(QStringLiteral("http://h.test/a.html/#x")));
    // Removing row 1 moves the second copy up into row 1, so the same call below removes that one.
    // A page stays known until the last row with its address is gone.
    ASSERT_TRUE(list.RemoveTask(1));
    // One row still has it.
    EXPECT_TRUE(runner.HasDocument(QStringLiteral("http://h.test/a.html")));
    ASSERT_TRUE(list.RemoveTask(1));
    EXPECT_FALSE(runner.HasDocument(QStringLiteral("http://h.test/a.html")));
    // Neither copy was converted, so no history holds a.html back. The start page still has its
    // row and is skipped.
    runner.AddFoundURLs(start, {"http://h.test/a.html", "http://h.test/"}, 0);
    ASSERT_TRUE(WaitFor([&] { return runner.PendingInsertions() == 0; }, 10000));
    ASSERT_EQ(list.TaskCount(), 2);
    EXPECT_EQ(list.TaskAt(1)->Options().URL(), QStringLiteral("http://h.test/a.html"));
}

// The table hears of the rows that changed, where they are now, and not of the whole list.
TEST(CCorvalaTaskList, AChangeNamesTheRowsOfTheTasksThatChanged) {
    CCorvalaTaskList list(TaskListMode::Site2PDF);
    CTaskListRunner runner(list);
    std::vector<CCorvalaTask*> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(list.AddSource(QStringLiteral("http://h.test/%1").arg(i)));
    QList<std::pair<int, int>> seen;
    QObject::connect(&list, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         seen.append({from.row(), to.row()});
                     });
    auto changedRows = [&] {
        // Changes are gathered and announced by a queued call. Sending the list's posted calls
        // here delivers them without an event loop, and the exchange empties the record for the
        // next check.
        QCoreApplication::sendPostedEvents(&list, QEvent::MetaCall);
        return std::exchange(seen, {});
    };
    // Tasks still sit in the rows of their indexes here. Marking 6, 1, 5, 1 must give sorted rows
    // without repeats, with neighbours joined: 1 alone, then 5 to 6.
    for (int i : {6, 1, 5, 1})
        list.OnTaskChanged(tasks[i]);
    EXPECT_EQ(changedRows(), (QList<std::pair<int, int>>{{1, 1}, {5, 6}}));

    // Three rows inserted before it and one removed: task 6 is in row 8 now.
    runner.AddFoundURLs(tasks[0], {"http://h.test/x", "http://h.test/y", "http://h.test/z"}, 0);
    ASSERT_TRUE(WaitFor([&] { return runner.PendingInsertions() == 0; }, 10000));
    // Holding the shared pointer keeps the task alive after its row is removed, so it can still be
    // passed to the list below. RowOf is needed because the three insertions moved this task from
    // row 2 to row 5.
    const CTaskPtr removed = list.TaskAt(list.RowOf(tasks[2]));
    ASSERT_TRUE(list.RemoveTask(list.RowOf(tasks[2])));
    list.OnTaskChanged(tasks[6]);
    // A change to a task that is no longer in the list must be ignored, so only row 8 is
    // announced.
    list.OnTaskChanged(removed.get());
    EXPECT_EQ(changedRows(), (QList<std::pair<int, int>>{{8, 8}}));
    EXPECT_EQ(list.RowOf(tasks[6]), 8);
    EXPECT_EQ(list.RowOf(removed.get()), -1);
}

TEST(CCorvalaTaskList, SummaryAndSingleFileName) {
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    EXPECT_EQ(list.SummaryText(), QString());
    list.AddSource(QStringLiteral("https://Docs.Example.test/a"));
    EXPECT_EQ(list.SummaryText(), QStringLiteral("1 item"));
    // The proposed name is the host of the first source in lower case, with .pdf added.
    EXPECT_EQ(runner.ProposeSingleFileName(false), 0);
    EXPECT_EQ(runner.SingleFileName(), QStringLiteral("docs.example.test.pdf"));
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
    // Row 2, the failed one, must go before row 0; the other way round, row 2 would by then be the
    // page being converted. One completed, one converting and one untouched row remain, and the
    // failed count is still shown as 0.
    EXPECT_TRUE(list.RemoveTask(2) && list.RemoveTask(0));
    EXPECT_EQ(list.SummaryText(), QStringLiteral("3 items: 1 completed, 0 failed, 1 processing"));

    CCorvalaTaskList html(TaskListMode::HTML2PDF);
    CTaskListRunner htmlRunner(html);
    // For a local file the name comes from the folder that holds it. It is set even though the
    // path stays empty for want of an output folder.
    html.AddSource(QStringLiteral("/home/u/manual/intro.html"));
    EXPECT_EQ(htmlRunner.ComputeSingleFilePath({}), QString()); // no output folder
    EXPECT_EQ(htmlRunner.SingleFileName(), QStringLiteral("manual.pdf"));
    EXPECT_EQ(html.TaskAt(0)->Options().Flags, kOptionLocalFile);
}

// Files named by their bytes (names that are not UTF-8): the book saved beside them goes into
// their folder, or to the output folder when no QString names that folder; its name reads.
TEST(CCorvalaTaskList, ABookBesideFilesNamedByTheirBytes) {
    struct Case {
        QString first;
        QString book;
    };
    // A lone %E9 byte is not valid UTF-8. In the first case only the file name has it, so the
    // folder can still be named and the book goes there. In the second the folder itself has it,
    // so the book goes to /out and the byte becomes an underscore in its name.
    const Case cases[] = {
        {"file:///home/u/manual/caf%E9.html", "/home/u/manual/manual.pdf"},
        {"file:///home/u/caf%E9/intro.html", "/out/caf_.pdf"},
    };
    CCorvalaCommonOptions options;
    options.OutputFolder = QStringLiteral("/out");
    options.SaveToSourceFolder = 1;
    for (const Case& c : cases) {
        // Each case needs a fresh list, since the book's name and folder follow from the sources
        // in it.
        CCorvalaTaskList html(TaskListMode::HTML2PDF);
        CTaskListRunner runner(html);
        html.AddSource(c.first);
        EXPECT_EQ(runner.ComputeSingleFilePath(options), c.book) << c.first.toStdString();
    }
}

} // namespace
