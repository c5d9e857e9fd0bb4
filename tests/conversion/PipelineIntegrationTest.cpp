// Lists, sites and merges converted end to end by the real Chromium and Poppler, against
// pages this test serves on 127.0.0.1.
#include "NetTestServers.h"
#include "PdfInspect.h"
#include "ProcessTree.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "app/AppFolders.h"
#include "batch/BatchReport.h"
#include "batch/BatchRunSupport.h"
#include "browser/BrowserEnvironment.h"
#include "conversion/ExternalTools.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "tasks/ListRunner.h"
#include "tasks/TaskList.h"
#include "util/LogFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A list with its runner, as a view holds them.
struct CRunList : CCorvalaTaskList {
    explicit CRunList(TaskListMode mode) : CCorvalaTaskList(mode) {}
    CTaskListRunner Runner{*this};
};

constexpr int kLimit = 180000; // a safety net for a broken test, not a speed check

using batch_test::BrowserOf;
using batch_test::CompletedPaths;
using batch_test::FilesUnder;
using batch_test::Page;

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocateComponents();
        Out = MakeTestFolder(QStringLiteral("out"));
        ASSERT_TRUE(Env.Create()) << Env.FailureText().toStdString();
        ASSERT_EQ(Pool.Create(2, &Env), 0);
    }

    std::unique_ptr<CRunList> MakeList(TaskListMode mode) {
        auto list = std::make_unique<CRunList>(mode);
        Config.Pacing = {2};
        Config.Job.Limits.SettleMs = 0;
        Config.Job.ExistingFilePolicy = EExistingFile::NewName;
        Config.Pool = &Pool;
        return list;
    }

    bool RunToEnd(CRunList& list, bool single = false) {
        bool ended = false;
        // Connected for this run only: a later run's end must not write to `ended` here.
        QObject receiver;
        QObject::connect(&list.Runner, &CTaskListRunner::runEnded, &receiver,
                         [&] { ended = true; });
        CRunConfig config = Config;
        config.Options.OutputFolder = Out;
        config.Options.SaveAsSingle = single;
        if (list.Runner.StartTasks(config) != 0)
            return false;
        return WaitFor([&] { return ended; }, kLimit);
    }

    TestHttpServer Server;
    CBrowserEnvironment Env;
    CPrintToPDFBrowserManager Pool;
    CRunConfig Config; // the run's settings; MakeList sets those of a test run
    QString Out;
};

TEST_F(PipelineTest, ListBecomesNamedPdfsWithThumbnails) {
    Server.ServeHtml("/guide/intro.html", Page("Introduction", "<p>Welcome.</p>"));
    Server.ServeHtml("/report.php", Page("Report", "<p>Numbers.</p>"));
    Server.ServeHtml("/", Page("Home", "<p>Home page.</p>"));
    auto list = MakeList(TaskListMode::Page2PDF);
    for (const char* path : {"/guide/intro.html", "/report.php?year=2026", "/", "/missing.html"})
        list->AddSource(Server.Url(QString::fromLatin1(path)));
    ASSERT_TRUE(RunToEnd(*list));
    EXPECT_EQ(FilesUnder(Out), (QStringList{"127.0.0.1.pdf", "intro.pdf", "report.php.pdf"}));
    for (int row = 0; row < 3; ++row) {
        const CTaskPtr task = list->TaskAt(row);
        EXPECT_EQ(task->State().StatusText(), QStringLiteral("Completed")) << row;
        EXPECT_EQ(task->Destination().Thumbnail().Height, 77) << row;
        EXPECT_GT(task->Destination().FileSize, 0) << row;
    }
    EXPECT_EQ(list->TaskAt(3)->State().StatusText(), QStringLiteral("Failed to convert"));
    EXPECT_EQ(list->SummaryText(), QStringLiteral("4 items: 3 completed, 1 failed"));
}

TEST_F(PipelineTest, SiteModeFollowsTheSitesOwnLinks) {
    Server.ServeHtml(
        "/index.html",
        Page("Home", "<a href='/docs/guide.html'>guide</a> <a href='/docs/deep/api.html'>api</a>"
                     "<a href='mailto:me@example.test'>mail</a> <a href='/files/all.zip'>zip</a>"
                     "<a href='http://other.test/x.html'>elsewhere</a>"));
    Server.ServeHtml(
        "/docs/guide.html",
        Page("Guide", "<a href='/index.html'>home</a> <a href='/docs/faq.html'>faq</a>"));
    Server.ServeHtml("/docs/deep/api.html", Page("API", "<p>calls</p>"));
    Server.ServeHtml("/docs/faq.html", Page("FAQ", "<a href='/docs/guide.html/'>guide again</a>"));
    auto list = MakeList(TaskListMode::Site2PDF);
    list->AddSource(Server.Url("/index.html"));
    ASSERT_TRUE(RunToEnd(*list));
    // The site's folder is named after its host and, as it is not 80, its port.
    const QString site = QStringLiteral("127.0.0.1_%1/").arg(Server.Port());
    EXPECT_EQ(FilesUnder(Out), (QStringList{site + "docs/deep/api.pdf", site + "docs/faq.pdf",
                                            site + "docs/guide.pdf", site + "index.pdf"}));
    EXPECT_EQ(list->TaskCount(), 4);
    for (const QString& path : Server.Requests())
        EXPECT_FALSE(path.contains(QStringLiteral("zip"))) << path.toStdString();
}

// A documentation site hides its navigation in print, and a link may lie outside the pages
// printed: the crawl follows the links of the page as loaded all the same.
TEST_F(PipelineTest, ACrawlFollowsTheLinksItsPrintHides) {
    Server.ServeHtml("/index.html",
                     Page("Home", "<style>@media print { nav { display: none } }</style>"
                                  "<nav><a href='/chapter.html'>next chapter</a></nav>"
                                  "<p>The first page.</p><div style='height:3000px'></div>"
                                  "<a href='/appendix.html'>appendix, on a later page</a>"));
    Server.ServeHtml("/chapter.html", Page("Chapter", "<p>a chapter</p>"));
    Server.ServeHtml("/appendix.html", Page("Appendix", "<p>an appendix</p>"));
    auto list = MakeList(TaskListMode::Site2PDF);
    Config.Job.Pdf.PageRanges = QStringLiteral("1"); // the first page only
    list->AddSource(Server.Url("/index.html"));
    ASSERT_TRUE(RunToEnd(*list));
    QStringList converted;
    for (int row = 0; row < list->TaskCount(); ++row)
        converted << list->TaskAt(row)->Options().URL().section(u'/', 3);
    converted.sort();
    EXPECT_EQ(converted, (QStringList{"appendix.html", "chapter.html", "index.html"}));
}

TEST_F(PipelineTest, SinglePdfHasEveryPageAndNoTemporaryFileStays) {
    QByteArray longBody;
    for (int i = 0; i < 120; ++i)
        longBody += "<p>Line " + QByteArray::number(i) + "</p>";
    Server.ServeHtml("/one.html", Page("One", "<p>short</p>"));
    Server.ServeHtml("/two.html", Page("Two", longBody));
    auto list = MakeList(TaskListMode::Page2PDF);
    list->AddSource(Server.Url("/one.html"));
    list->AddSource(Server.Url("/two.html"));
    list->AddSource(Server.Url("/one.html#again")); // the same page twice is in it once
    list->Runner.SetSingleFileName(QStringLiteral("all.pdf"));
    ASSERT_TRUE(RunToEnd(*list, true));
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(list->TaskAt(row)->IsCompleted());
    // The pages' own PDFs were temporary: only the merged file stays.
    EXPECT_EQ(FilesUnder(Out), QStringList{"all.pdf"});
    // A name the user gave titles the book.
    EXPECT_EQ(PdfInfoValue(Out + QStringLiteral("/all.pdf"), "Title"), QStringLiteral("all"));
    const int merged = PdfPages(Out + QStringLiteral("/all.pdf"));
    EXPECT_GE(merged, 3); // one page, and 120 lines that need at least two

    // The same pages printed one by one have as many pages in all.
    auto again = MakeList(TaskListMode::Page2PDF);
    again->AddSource(Server.Url("/one.html"));
    again->AddSource(Server.Url("/two.html"));
    ASSERT_TRUE(RunToEnd(*again));
    EXPECT_EQ(PdfPages(Out + QStringLiteral("/one.pdf")) +
                  PdfPages(Out + QStringLiteral("/two.pdf")),
              merged);
}

TEST_F(PipelineTest, AMergedPdfNamedLikeAPageIsWrittenAndKept) {
    // The usual proposal: the merged file and the front page both take the host's name.
    Server.ServeHtml("/", Page("Home", "<p>front</p>"));
    Server.ServeHtml("/about.html", Page("About", "<p>about</p>"));
    auto list = MakeList(TaskListMode::Page2PDF);
    list->AddSource(Server.Url("/"));
    list->AddSource(Server.Url("/about.html"));
    list->Runner.ProposeSingleFileName(true);
    ASSERT_EQ(list->Runner.SingleFileName(), QStringLiteral("127.0.0.1.pdf"));
    ASSERT_TRUE(RunToEnd(*list, true));
    EXPECT_EQ(FilesUnder(Out), QStringList{"127.0.0.1.pdf"});
    EXPECT_EQ(list->Runner.SingleFilePath(), Out + QStringLiteral("/127.0.0.1.pdf"));
    const QString text = PdfText(list->Runner.SingleFilePath());
    EXPECT_TRUE(text.contains(QStringLiteral("front")) && text.contains(QStringLiteral("about")))
        << text.toStdString();
    // The name was the program's proposal: the book is titled after its first page.
    EXPECT_EQ(PdfInfoValue(list->Runner.SingleFilePath(), "Title"), QStringLiteral("Home"));
}

TEST_F(PipelineTest, ACrawlPrintsEachPageOnceHoweverManyOfItsHeadingsAreLinked) {
    // 30 pages, each linking to 10 of its own headings and to the next 3 pages.
    constexpr int kPages = 30;
    for (int i = 0; i < kPages; ++i) {
        QByteArray body;
        for (int h = 0; h < 10; ++h)
            body +=
                "<a href='#s" + QByteArray::number(h) + "'>part " + QByteArray::number(h) + "</a> ";
        for (int next = 1; next <= 3; ++next)
            body += "<a href='/doc/p" + QByteArray::number((i + next) % kPages) +
                    ".html#top'>next</a> ";
        for (int h = 0; h < 10; ++h)
            body +=
                "<h2 id='s" + QByteArray::number(h) + "'>Part " + QByteArray::number(h) + "</h2>";
        Server.ServeHtml(QStringLiteral("/doc/p%1.html").arg(i),
                         Page("Page " + QByteArray::number(i), body));
    }
    auto list = MakeList(TaskListMode::Site2PDF);
    Config.Pacing = {4};
    list->AddSource(Server.Url("/doc/p0.html#intro")); // typed with a fragment
    ASSERT_TRUE(RunToEnd(*list));
    EXPECT_EQ(list->TaskCount(), kPages);
    const QStringList files = FilesUnder(Out);
    EXPECT_EQ(files.size(), kPages) << files.join(u' ').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("127.0.0.1_%1/doc/p0.pdf").arg(Server.Port())));
    for (const QString& file : files)
        EXPECT_FALSE(file.contains(u'#')) << file.toStdString();
}

// A crawl stopped, its list saved and read back (as Corvala closed and started again), then
// started again: it goes on where it was and converts every page exactly once.
TEST_F(PipelineTest, AResumedCrawlConvertsEachPageOnce) {
    const QByteArray links = "<a href='/'>home</a> <a href='/a.html'>a</a> <a href='/b.html'>b</a> "
                             "<a href='/slow.html'>slow</a> <a href='/c.html'>c</a>";
    for (const char* name : {"a", "b", "c"})
        Server.ServeHtml(QStringLiteral("/%1.html").arg(QLatin1String(name)), Page(name, links));
    Server.ServeHtml("/", Page("Home", links));
    TestHttpServer::Reply hang;
    hang.Hang = true;
    Server.Serve("/slow.html", hang); // still loading when the crawl is stopped
    const QString list = QStringLiteral("Site2PDF");
    {
        auto first = MakeList(TaskListMode::Site2PDF);
        first->AddSource(Server.Url("/"));
        CRunConfig config = Config;
        config.Options.OutputFolder = Out;
        config.Pacing = {1};
        ASSERT_EQ(first->Runner.StartTasks(config), 0);
        ASSERT_TRUE(WaitFor(
            [&] { return Server.Requests().contains(QStringLiteral("/slow.html")); }, kLimit));
        EXPECT_EQ(StopAndWait(first->Runner), 0);
        ASSERT_EQ(first->Runner.SaveTaskList(), 0);
    }
    Server.ServeHtml("/slow.html", Page("Slow", links));
    auto second = MakeList(TaskListMode::Site2PDF);
    second->Runner.LoadTaskList();
    ASSERT_TRUE(RunToEnd(*second));
    // Each page printed once, by one run or the other: no page's PDF twice.
    const QString site = QStringLiteral("127.0.0.1_%1/").arg(Server.Port());
    EXPECT_EQ(FilesUnder(Out), (QStringList{site + "127.0.0.1.pdf", site + "a.pdf", site + "b.pdf",
                                            site + "c.pdf", site + "slow.pdf"}));
    for (const char* page : {"/", "/a.html", "/b.html", "/c.html"})
        EXPECT_EQ(Server.Requests().count(QString::fromLatin1(page)), 1) << page;
}

// A site that makes pages without end (a calendar whose every day links to the next)
// ends at the crawl's page limit, which says how many links it left; two sites of one host
// on different ports get folders of their own.
TEST_F(PipelineTest, ACrawlWithoutEndStopsAtItsLimitAndEachPortHasItsFolder) {
    TestHttpServer other;
    const QByteArray day = Page("Day", "<script>const d = +new URLSearchParams(location.search)"
                                       ".get('d'); document.write(`<a href='/cal?d=${d + 1}'>` +"
                                       " `next</a>`);</script>");
    Server.ServeHtml("/cal", day);
    other.ServeHtml("/cal", day);
    auto list = MakeList(TaskListMode::Site2PDF);
    list->AddSource(Server.Url("/cal?d=0"));
    list->AddSource(other.Url("/cal?d=0"));
    Config.MaxTasks = 6;
    ASSERT_TRUE(RunToEnd(*list));
    EXPECT_EQ(list->TaskCount(), 6);
    EXPECT_EQ(list->CountRows().Completed, 6);
    // The last day of each site found its next one and had no room for it.
    EXPECT_EQ(list->Runner.PageLimitText(),
              QStringLiteral("stopped at the limit of 6 pages; 2 links not followed"));
    QSet<QString> folders;
    for (const QString& file : FilesUnder(Out))
        folders.insert(file.section(u'/', 0, 0));
    EXPECT_EQ(folders, (QSet<QString>{QStringLiteral("127.0.0.1_%1").arg(Server.Port()),
                                      QStringLiteral("127.0.0.1_%1").arg(other.Port())}));
}

// A page that sends the browser elsewhere once it has loaded is printed as it was, and the
// other address is never asked for; a redirect before the load, or a refresh at once (a
// "page moved" stub), is followed; a page that changes only its address bar still prints.
TEST_F(PipelineTest, APageThatGoesElsewhereAfterItsLoadIsPrintedAsItWas) {
    Server.ServeHtml("/elsewhere.html", Page("Elsewhere", "<p>not this page</p>"));
    Server.ServeHtml("/target.html", Page("Target", "<p>the page moved here</p>"));
    struct Case {
        const char* Path;
        QByteArray Head;
        QByteArray Body;
        QString Text; // the printed page's
    };
    const Case cases[] = {
        {"/script.html", "",
         "<p>stays</p><script>addEventListener('load', () => setTimeout(() =>"
         " { location.href = '/elsewhere.html'; }, 100));</script>",
         "Script"},
        {"/refresh-later.html", "<meta http-equiv='refresh' content='1; url=/elsewhere.html'>",
         "<p>stays</p>", "Refresh"},
        {"/refresh-now.html", "<meta http-equiv='refresh' content='0; url=/target.html'>",
         "<p>moved</p>", "Target"},
        {"/early.html", "<script>location.href = '/target.html';</script>", "", "Target"},
        {"/push.html", "",
         "<p>stays</p><script>addEventListener('load', () => setTimeout(() =>"
         " history.pushState({}, '', '/pushed.html'), 100));</script>",
         "Push"},
    };
    auto list = MakeList(TaskListMode::Page2PDF);
    Config.Job.Limits.SettleMs = 1500; // time for the pages to try before they are printed
    for (const Case& c : cases) {
        const QByteArray title =
            QString::fromLatin1(c.Path).mid(1).section(u'-', 0, 0).section(u'.', 0, 0).toLatin1();
        Server.ServeHtml(QString::fromLatin1(c.Path), "<html><head><title>" + title + "</title>" +
                                                          c.Head + "</head><body><h1>" + title +
                                                          "</h1>" + c.Body + "</body></html>");
        list->AddSource(Server.Url(QString::fromLatin1(c.Path)));
    }
    ASSERT_TRUE(RunToEnd(*list));
    for (int row = 0; row < list->TaskCount(); ++row) {
        const CTaskPtr task = list->TaskAt(row);
        SCOPED_TRACE(task->Options().URL().toStdString());
        ASSERT_TRUE(task->IsCompleted()) << task->FailureReason().toStdString();
        const QString text = PdfText(task->Destination().FilePath());
        EXPECT_TRUE(text.contains(cases[row].Text, Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("not this page"))) << text.toStdString();
    }
    EXPECT_FALSE(Server.Requests().contains(QStringLiteral("/elsewhere.html")));
}

// A page that never stops growing is ended at the memory limit and fails, saying so; the
// pages after it convert in fresh renderers, and a renderer a page left large is not kept
// for the next page.
TEST_F(PipelineTest, APageThatTakesAllTheMemoryIsEndedAtItsLimit) {
    Env.SetMaxPageMemory(300);
    const int tabs =
        Pool.GetAt(0)->Browser.TargetsCreated() + Pool.GetAt(1)->Browser.TargetsCreated();
    Server.ServeHtml("/grow.html",
                     Page("Grow", "<p>growing</p><script>const kept = []; setInterval(() => {"
                                  " for (let i = 0; i < 4; ++i) kept.push(new Array(1 << 20)"
                                  ".fill(i)); }, 20);</script>"));
    Server.ServeHtml("/big.html", Page("Big", "<p>big</p><script>window.kept = []; for (let i = "
                                              "0; i < 30; ++i) kept.push(new Array(1 << 20)"
                                              ".fill(i));</script>"));
    for (const char* name : {"a", "b", "c"})
        Server.ServeHtml(QStringLiteral("/%1.html").arg(QLatin1String(name)), Page(name, name));
    auto list = MakeList(TaskListMode::Page2PDF);
    Config.Job.Limits.SettleMs = 2000; // the growing page grows while it waits to be printed
    for (const char* path : {"/grow.html", "/big.html", "/a.html", "/b.html", "/c.html"})
        list->AddSource(Server.Url(QString::fromLatin1(path)));
    ASSERT_TRUE(RunToEnd(*list));
    const CTaskPtr grow = list->TaskAt(0);
    EXPECT_TRUE(grow->IsFailed());
    EXPECT_EQ(grow->FailureReason(), QStringLiteral("the page used more than 300 MiB"));
    for (int row = 1; row < list->TaskCount(); ++row)
        EXPECT_TRUE(list->TaskAt(row)->IsCompleted())
            << list->TaskAt(row)->FailureReason().toStdString();
    // A fresh tab after the page that was ended, and after the one that stayed large.
    EXPECT_GE(Pool.GetAt(0)->Browser.TargetsCreated() + Pool.GetAt(1)->Browser.TargetsCreated(),
              tabs + 2);
    EXPECT_EQ(Env.LossCount(), 0); // Chromium itself stayed
}

// A crawl into one PDF, stopped, its list saved and read back (as Corvala closed and
// started again), then started again: one book, made again with every page, under its
// name; the pages' PDFs wait hidden beside it meanwhile and go once the crawl is over.
TEST_F(PipelineTest, ACrawlIntoOnePdfStoppedAndResumedIsOneBook) {
    const QByteArray links = "<a href='/'>home</a> <a href='/a.html'>a</a> <a href='/b.html'>b</a> "
                             "<a href='/slow.html'>slow</a> <a href='/c.html'>c</a>";
    for (const char* name : {"a", "b", "c"})
        Server.ServeHtml(QStringLiteral("/%1.html").arg(QLatin1String(name)),
                         Page(QByteArray("Page-") + name, links));
    Server.ServeHtml("/", Page("Page-home", links));
    TestHttpServer::Reply hang;
    hang.Hang = true;
    Server.Serve("/slow.html", hang); // still loading when the crawl is stopped
    const QString book = Out + QStringLiteral("/site.pdf");
    const QString pages = Out + QStringLiteral("/.site.pdf.pages");
    {
        auto first = MakeList(TaskListMode::Site2PDF);
        first->AddSource(Server.Url("/"));
        first->Runner.SetSingleFileName(QStringLiteral("site.pdf"));
        CRunConfig config = Config;
        config.Options.OutputFolder = Out;
        config.Options.SaveAsSingle = 1;
        config.Pacing = {1};
        bool ended = false;
        QObject receiver;
        QObject::connect(&first->Runner, &CTaskListRunner::runEnded, &receiver,
                         [&] { ended = true; });
        ASSERT_EQ(first->Runner.StartTasks(config), 0);
        ASSERT_TRUE(WaitFor(
            [&] { return Server.Requests().contains(QStringLiteral("/slow.html")); }, kLimit));
        EXPECT_EQ(StopAndWait(first->Runner), 0);
        ASSERT_TRUE(ended);
        // The book of the pages so far, and the pages kept for the next run.
        EXPECT_GE(PdfPages(book), 2);
        EXPECT_TRUE(QFileInfo(pages).isDir());
        ASSERT_EQ(first->Runner.SaveTaskList(), 0);
    }
    Server.ServeHtml("/slow.html", Page("Page-slow", links));
    auto second = MakeList(TaskListMode::Site2PDF);
    second->Runner.LoadTaskList();
    EXPECT_EQ(second->Runner.KeptBookPath(), book); // the bar shows it after a restart
    second->Runner.SetSingleFileName(QStringLiteral("site.pdf"));
    ASSERT_TRUE(RunToEnd(*second, true));
    EXPECT_EQ(FilesUnder(Out), QStringList{"site.pdf"});
    EXPECT_FALSE(QFileInfo::exists(pages));
    EXPECT_EQ(PdfPages(book), 5);
    const QString text = PdfText(book);
    for (const char* page : {"Page-home", "Page-a", "Page-b", "Page-c", "Page-slow"})
        EXPECT_EQ(text.count(QLatin1String(page)), 1) << page;
    for (const char* page : {"/", "/a.html", "/b.html", "/c.html"})
        EXPECT_EQ(Server.Requests().count(QString::fromLatin1(page)), 1) << page;
    EXPECT_TRUE(second->Runner.KeptBookPath().isEmpty()); // the crawl is over
}

TEST_F(PipelineTest, StopDuringAConversionCancelsAndLeavesNoFile) {
    Server.ServeHtml("/slow.html", Page("Slow", "<img src='/never.png'>"));
    TestHttpServer::Reply hang;
    hang.Hang = true;
    Server.Serve("/never.png", hang);
    auto list = MakeList(TaskListMode::Page2PDF);
    list->AddSource(Server.Url("/slow.html"));
    CRunConfig config = Config;
    config.Options.OutputFolder = Out;
    ASSERT_EQ(list->Runner.StartTasks(config), 0);
    ASSERT_TRUE(WaitFor([&] { return list->TaskAt(0)->IsConverting(); }, kLimit));
    ASSERT_TRUE(
        WaitFor([&] { return Server.Requests().contains(QStringLiteral("/never.png")); }, kLimit));
    EXPECT_EQ(StopAndWait(list->Runner), 0);
    EXPECT_EQ(list->TaskAt(0)->State().StatusText(), QStringLiteral("Canceled"));
    EXPECT_EQ(FilesUnder(Out), QStringList());
}

TEST_F(PipelineTest, PageThatNeverFinishesIsHandledByTheTimeLimit) {
    Server.ServeHtml("/stuck.html",
                     Page("Stuck", "<p>Text before the image.</p><img src='/never.png'>"));
    TestHttpServer::Reply hang;
    hang.Hang = true;
    Server.Serve("/never.png", hang);
    Server.Serve("/silent.html", hang);
    // The limit is for the pages: a Chromium slow to start on a busy machine must not use
    // it up before they are even asked for.
    for (int i = 0; i < Pool.GetCount(); ++i)
        ASSERT_TRUE(WaitFor([&] { return Pool.GetAt(i)->Browser.HasTarget(); }, kLimit));
    auto list = MakeList(TaskListMode::Page2PDF);
    Config.Job.Limits.PageLoadTimeoutMs = 5000;
    list->AddSource(Server.Url("/stuck.html"));
    list->AddSource(Server.Url("/silent.html"));
    ASSERT_TRUE(RunToEnd(*list));
    EXPECT_EQ(list->TaskAt(0)->State().StatusText(), QStringLiteral("Uncompleted"));
    EXPECT_TRUE(list->TaskAt(0)->IsCompleted());
    EXPECT_GT(PdfPages(Out + QStringLiteral("/stuck.pdf")), 0);
    EXPECT_TRUE(list->TaskAt(1)->IsFailed());
    EXPECT_EQ(FilesUnder(Out), QStringList{"stuck.pdf"});
}

class BusyPageTest : public PipelineTest, public ::testing::WithParamInterface<int> {};

// Pages whose script never yields, before their load, after it and in a frame, each
// followed by a good page: every good page converts, each busy page's tab is replaced, and
// no renderer is left busy.
TEST_P(BusyPageTest, AReplacedTabLetsTheNextPageConvert) {
    const QByteArray loop = "<script>for (;;) {}</script>";
    Server.ServeHtml("/before.html", Page("Before", "<p>before the loop</p>" + loop));
    Server.ServeHtml("/after.html",
                     Page("After", "<script>addEventListener('load', () => setTimeout(() => "
                                   "{ for (;;) {} }, 0));</script>"));
    Server.ServeHtml("/frame.html", Page("Frame", "<iframe src='/loop.html'></iframe>"));
    Server.ServeHtml("/loop.html", loop);
    auto list = MakeList(TaskListMode::Page2PDF);
    Config.Pacing.MaxConverting = GetParam();
    Config.Job.Limits.PageLoadTimeoutMs = 3000;
    Config.Job.Limits.PrintTimeoutMs = 5000;
    QStringList good;
    for (const char* busy : {"/before.html", "/after.html", "/frame.html"}) {
        list->AddSource(Server.Url(QString::fromLatin1(busy)));
        const QString page = QStringLiteral("/good-%1.html").arg(good.size());
        Server.ServeHtml(page, Page("Good", "<p>" + page.toUtf8() + "</p>"));
        list->AddSource(Server.Url(page));
        good << page;
    }
    for (int i = 0; i < Pool.GetCount(); ++i)
        ASSERT_TRUE(WaitFor([&] { return Pool.GetAt(i)->Browser.HasTarget(); }, kLimit));
    ASSERT_TRUE(RunToEnd(*list));
    for (int row = 0; row < list->TaskCount(); ++row) {
        const CTaskPtr task = list->TaskAt(row);
        if (row % 2 == 1) {
            EXPECT_TRUE(task->IsCompleted()) << task->Options().URL().toStdString() << ": "
                                             << task->FailureReason().toStdString();
            EXPECT_TRUE(PdfText(task->Destination().FilePath()).contains(good[row / 2]));
        } else {
            EXPECT_TRUE(task->IsFailed()) << task->Options().URL().toStdString();
            // A page still busy before its load ended never loaded; one busy after it did.
            EXPECT_EQ(task->FailureReason(),
                      row == 2 ? QStringLiteral("printing took longer than 5 s")
                               : QStringLiteral("the page did not load within 3 s"))
                << task->Options().URL().toStdString();
        }
    }
    int targets = 0;
    for (int i = 0; i < Pool.GetCount(); ++i)
        targets += Pool.GetAt(i)->Browser.TargetsCreated();
    EXPECT_EQ(targets, Pool.GetCount() + 3); // one fresh tab for each busy page
    // The busy pages' renderers went with their tabs.
    const double before = TreeCpuSeconds(static_cast<pid_t>(Env.ProcessId()));
    WaitFor([] { return false; }, 2000);
    EXPECT_LT(TreeCpuSeconds(static_cast<pid_t>(Env.ProcessId())) - before, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Jobs, BusyPageTest, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param); });

// "/slow.html", which never finishes loading (its image never comes), and "/quick.html".
void ServeSlowAndQuick(TestHttpServer& server) {
    server.ServeHtml("/slow.html", Page("Slow", "<img src='/never.png'>"));
    TestHttpServer::Reply hang;
    hang.Hang = true;
    server.Serve("/never.png", hang);
    server.ServeHtml("/quick.html", Page("Quick", "<p>quick</p>"));
}

// `count` pages at `path` ("%1" their number), each headed `heading` ("%1" its number), so
// that a PDF tells which page it holds; their addresses, in order.
QStringList ServeNumberedPages(TestHttpServer& server, const QString& path, const QString& heading,
                               int count) {
    QStringList urls;
    for (int i = 0; i < count; ++i) {
        const QByteArray word = heading.arg(i).toUtf8();
        server.ServeHtml(path.arg(i), Page(word, "<p>" + word + "</p>"));
        urls << server.Url(path.arg(i));
    }
    return urls;
}

// corvala-batch as a user runs it.
class BatchTest : public ::testing::Test {
protected:
    // A temporary folder of the test's own for the runs it starts from now on, whose
    // folders it counts: other tests' runs make and remove theirs in the shared one.
    QString UseOwnTemp() { return m_temp.Use(); }
    int RunBatch(const QStringList& args, QString* err = nullptr, const QByteArray& input = {}) {
        QProcess batch;
        batch.start(QStringLiteral(CORVALA_BATCH), args);
        batch.write(input);
        batch.closeWriteChannel();
        WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit);
        if (err)
            *err = QString::fromUtf8(batch.readAllStandardError());
        Out = QString::fromUtf8(batch.readAllStandardOutput());
        return batch.exitStatus() == QProcess::NormalExit ? batch.exitCode() : -1;
    }
    QString Out;

private:
    batch_test::COwnTemp m_temp;
};

TEST_F(BatchTest, HelpAndUsageErrors) {
    EXPECT_EQ(RunBatch({QStringLiteral("--help")}), 0);
    EXPECT_TRUE(Out.startsWith(QStringLiteral("Usage: corvala-batch")));
    QString err;
    EXPECT_EQ(RunBatch({QStringLiteral("--jobs"), QStringLiteral("0"), QStringLiteral("http://x/")},
                       &err),
              2);
    EXPECT_EQ(err, QStringLiteral("corvala-batch: --jobs takes a number from 1 to 32\n"
                                  "Try 'corvala-batch --help' for more information.\n"));
    EXPECT_EQ(RunBatch({}, &err), 2);
    EXPECT_EQ(RunBatch({QStringLiteral("--version")}), 0);
    const QStringList lines = Out.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << Out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("corvala-batch ") + QString::fromLatin1(kProgramVersion));
    // The headless shell when it is there, and which Chromium it is.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Chromium: ")) &&
                lines[1].contains(QStringLiteral("chromium-headless-shell (Chromium ")))
        << lines[1].toStdString();
}

// For a machine without a display: the desktop program's stored connection settings.
TEST_F(BatchTest, TestConnectionUsesTheStoredSettings) {
    TestHttpServer server;
    server.ServeHtml("/", "<title>up</title>");
    qputenv("CORVALA_CONNECTION_TEST_URL", server.Url("/").toUtf8());
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/Tarnwell");
    QDir().mkpath(config);
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const int closedPort = closed.serverPort();
    closed.close();
    WriteBytes(config + QStringLiteral("/Corvala.conf"),
               QStringLiteral("[Settings]\nConnectionType=2\nProxy.Server=127.0.0.1\n"
                              "Proxy.Port=%1\n")
                   .arg(closedPort)
                   .toUtf8());
    EXPECT_EQ(RunBatch({QStringLiteral("--test-connection")}), 1);
    EXPECT_TRUE(Out.startsWith(QStringLiteral("Internet Connection: Failed!")))
        << Out.toStdString();
    EXPECT_TRUE(Out.contains(QStringLiteral("What failed: could not connect to the proxy "
                                            "127.0.0.1:%1: connection refused.")
                                 .arg(closedPort)))
        << Out.toStdString();
    EXPECT_TRUE(server.Requests().isEmpty());
    WriteBytes(config + QStringLiteral("/Corvala.conf"), "[Settings]\nConnectionType=1\n");
    EXPECT_EQ(RunBatch({QStringLiteral("--test-connection")}), 0);
    EXPECT_EQ(Out, QStringLiteral("Internet Connection: OK!\n"));
    EXPECT_EQ(server.Requests(), QStringList{"/"});
}

TEST_F(BatchTest, TheFullBrowserStillConvertsWhereItIsTheOneChosen) {
    // Every other test runs on the headless shell; this one keeps the fallback working.
    TestHttpServer server;
    server.ServeHtml("/page.html", Page("Page", "<p>printed by the full browser</p>"));
    server.Serve(
        "/report.pdf",
        {200, "application/pdf", ReadBytes(QStringLiteral(CORVALA_FIXTURES "/links.pdf")), {}});
    const QString out = MakeTestFolder(QStringLiteral("full"));
    QProcess batch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVALA_CHROMIUM"), QStringLiteral("chromium"));
    batch.setProcessEnvironment(env);
    batch.start(
        QStringLiteral(CORVALA_BATCH),
        {"--header-footer", "-o", out, server.Url("/page.html"), server.Url("/report.pdf")});
    // The full browser's own user interface (its address box's pop-up, its toolbar) would be
    // a page of its own, rendered in a process of its own, for a window nobody sees.
    QStringList browserUi;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (batch.state() == QProcess::NotRunning)
                return true;
            if (const auto root = static_cast<pid_t>(batch.processId()); root > 0) {
                for (const pid_t pid : ProcessTree(root)) {
                    if (const QString line = ProcessCommandLine(pid);
                        line.contains(QStringLiteral("--top-chrome-webui")))
                        browserUi << line.left(200);
                }
            }
            return false;
        },
        kLimit));
    EXPECT_TRUE(browserUi.isEmpty()) << browserUi.first().toStdString();
    EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().constData();
    const QString text = PdfText(out + QStringLiteral("/page.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("printed by the full browser"))) << text.toStdString();
    EXPECT_TRUE(text.contains(server.Url("/page.html"))); // the footer
    EXPECT_EQ(ReadBytes(out + QStringLiteral("/report.pdf")),
              ReadBytes(QStringLiteral(CORVALA_FIXTURES "/links.pdf")));
}

TEST_F(BatchTest, ConvertsPagesAndReportsEach) {
    TestHttpServer server;
    server.ServeHtml("/a.html", Page("A", "<p>a</p>"));
    const QString out = MakeTestFolder(QStringLiteral("batch"));
    WriteBytes(out + QStringLiteral("/a.pdf"), "existing");
    QString err;
    EXPECT_EQ(
        RunBatch({QStringLiteral("-o"), out, QStringLiteral("--paper"), QStringLiteral("a4"),
                  QStringLiteral("--portrait"), server.Url("/a.html"), server.Url("/gone.html")},
                 &err),
        1);
    EXPECT_TRUE(err.contains(QStringLiteral("Completed  ") + out + QStringLiteral("/a (1).pdf")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Failed: ") + server.Url("/gone.html")))
        << err.toStdString();
    EXPECT_EQ(ReadBytes(out + QStringLiteral("/a.pdf")),
              "existing"); // never overwritten unless asked
    EXPECT_TRUE(PdfInfo(out + QStringLiteral("/a (1).pdf")).contains(QStringLiteral("(A4)")));
}

// A list as editors and other systems write it: each line is one page, whatever ends it; a
// list that is not text converts nothing and says which line is wrong.
TEST_F(BatchTest, EachLineOfAListIsOnePageAndAListThatIsNotTextConvertsNothing) {
    TestHttpServer server;
    for (const char* name : {"p1", "p2", "p3"})
        server.ServeHtml(QStringLiteral("/%1.html").arg(QLatin1String(name)), Page(name, name));
    const QString out = MakeTestFolder(QStringLiteral("lists"));
    const QByteArray list = "# pages\n" + server.Url("/p1.html").toUtf8() + "\n" +
                            server.Url("/p2.html").toUtf8() + "\r\n" +
                            server.Url("/p3.html").toUtf8() + "\n";
    const QString file = out + QStringLiteral("/list.txt");
    WriteBytes(file, list);
    QString err;
    EXPECT_EQ(RunBatch({"--settle", "0", "-o", out + "/file", "--list", file}, &err), 0)
        << err.toStdString();
    EXPECT_EQ(QDir(out + "/file").entryList(QDir::Files),
              (QStringList{"p1.pdf", "p2.pdf", "p3.pdf"}));
    EXPECT_EQ(RunBatch({"--settle", "0", "-o", out + "/stdin", "--list", "-"}, &err, list), 0)
        << err.toStdString();
    EXPECT_EQ(QDir(out + "/stdin").entryList(QDir::Files),
              (QStringList{"p1.pdf", "p2.pdf", "p3.pdf"}));

    WriteBytes(file, list.left(list.indexOf("p2")) + '\0' + list.mid(list.indexOf("p2")));
    const int requests = int(server.Requests().size());
    EXPECT_EQ(RunBatch({"-o", out + "/nul", "--list", file}, &err), 2);
    EXPECT_EQ(err.trimmed(),
              QStringLiteral("corvala-batch: the list %1: line 3 holds a NUL byte; a "
                             "list must be plain text")
                  .arg(file));
    EXPECT_EQ(server.Requests().size(), requests);
    EXPECT_FALSE(QFileInfo::exists(out + "/nul"));
}

TEST_F(BatchTest, PagesThatWantOneNameEachGetAFileOfTheirOwn) {
    TestHttpServer server;
    QStringList urls;
    for (const char* dir : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        const QByteArray word = QByteArray("Folder-") + dir;
        const QString path = QStringLiteral("/%1/index.html").arg(QLatin1String(dir));
        server.ServeHtml(path, Page(word, "<p>" + word + "</p>"));
        urls << server.Url(path);
    }
    const QString out = MakeTestFolder(QStringLiteral("collide"));
    QString err;
    EXPECT_EQ(RunBatch(QStringList{"--jobs", "4", "--settle", "0", "-o", out} + urls, &err), 0)
        << err.toStdString();
    const QStringList paths = CompletedPaths(err);
    ASSERT_EQ(paths.size(), urls.size()) << err.toStdString();
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), paths.size());
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), urls.size());
    // Each file holds a page of its own: all eight headings are there, once each.
    QStringList words;
    for (const QString& path : paths) {
        const QString text = PdfText(path);
        const qsizetype at = text.indexOf(QStringLiteral("Folder-"));
        ASSERT_GE(at, 0) << path.toStdString();
        words << text.mid(at, 8);
    }
    words.sort();
    EXPECT_EQ(words, (QStringList{"Folder-a", "Folder-b", "Folder-c", "Folder-d", "Folder-e",
                                  "Folder-f", "Folder-g", "Folder-h"}));
}

// Each common failure says why in words, one line a page, with Chromium's code at the end
// for whoever searches for it.
TEST_F(BatchTest, EachFailedPageSaysWhyInPlainWords) {
    TestHttpServer server;
    TestHttpServer::Reply reset;
    reset.Reset = true;
    server.Serve("/reset.html", reset);
    TestHttpServer::Reply download;
    download.Body = Page("Saved", "saved");
    download.ExtraHeaders = "Content-Disposition: attachment; filename=x.html\r\n";
    server.Serve("/download.html", download);
    NetServer tls(true);
    ASSERT_TRUE(tls.Ok());
    // Certificates of an authority Chromium trusts here: for another host, and expired.
    TestCertificateAuthority authority;
    ASSERT_TRUE(authority.Ok());
    NetServer otherHost(authority.Certificate(TestCertificateAuthority::OtherHost),
                        authority.Key(TestCertificateAuthority::OtherHost));
    NetServer expired(authority.Certificate(TestCertificateAuthority::Expired),
                      authority.Key(TestCertificateAuthority::Expired));
    NetServer good(authority.Certificate(TestCertificateAuthority::Good),
                   authority.Key(TestCertificateAuthority::Good));
    ASSERT_TRUE(otherHost.Ok() && expired.Ok() && good.Ok());
    QTcpServer closed; // a port that was open and is no longer listened on
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 refused = closed.serverPort();
    closed.close();
    const QList<std::pair<QString, QString>> cases = {
        {"http://nohost.invalid/", "the host is not known (net::ERR_NAME_NOT_RESOLVED)"},
        {QStringLiteral("http://127.0.0.1:%1/").arg(refused),
         "the server refused the connection (net::ERR_CONNECTION_REFUSED)"},
        {server.Url("/reset.html"), "the connection was reset (net::ERR_CONNECTION_RESET)"},
        {QStringLiteral("https://127.0.0.1:%1/").arg(server.Port()),
         "the server does not speak https (net::ERR_SSL_PROTOCOL_ERROR)"},
        {tls.Url("/"), "the certificate is not trusted: no known authority signed it (a "
                       "self-signed one?) (net::ERR_CERT_AUTHORITY_INVALID)"},
        // Typed without its scheme: tried as https, and a certificate that is not trusted
        // never makes it plain http.
        {QStringLiteral("127.0.0.1:%1/").arg(tls.Port()),
         "the certificate is not trusted: no known authority signed it (a self-signed one?) "
         "(net::ERR_CERT_AUTHORITY_INVALID)"},
        {otherHost.Url("/"), "the certificate is not trusted: it is for another host "
                             "(net::ERR_CERT_COMMON_NAME_INVALID)"},
        {expired.Url("/"), "the certificate is not trusted: it has expired or is not valid yet "
                           "(net::ERR_CERT_DATE_INVALID)"},
        {"http://127.0.0.1:6000/",
         "the address is not allowed: browsers do not load pages from its port "
         "(net::ERR_UNSAFE_PORT)"},
        {server.Url("/download.html"),
         "the page is a download (a file of type text/html to be saved, not shown)"},
        {server.Url("/gone.html"), "the server answered 404 (not found)"},
    };
    QStringList inputs;
    for (const auto& [address, reason] : cases)
        inputs << address;
    QString err;
    EXPECT_EQ(RunBatch(QStringList{"-q", "-o", MakeTestFolder(QStringLiteral("failures"))} + inputs,
                       &err),
              1);
    for (const auto& [address, reason] : cases) {
        const QString line = QStringLiteral("Failed: %1: %2").arg(address, reason);
        EXPECT_EQ(err.count(line + u'\n'), 1) << line.toStdString() << "\n" << err.toStdString();
    }
    // The authority is trusted indeed: its good certificate's page converts.
    EXPECT_EQ(
        RunBatch({"-q", "-o", MakeTestFolder(QStringLiteral("trusted")), good.Url("/ok")}, &err), 0)
        << err.toStdString();
}

// An address typed without its scheme, whose server speaks no https, is loaded as plain
// http, and the row shows the address that was used.
TEST_F(PipelineTest, AnAddressTypedWithoutItsSchemeFallsBackToPlainHttp) {
    Server.ServeHtml("/library/re.html", Page("Regular expressions", "<p>re</p>"));
    auto list = MakeList(TaskListMode::Page2PDF);
    const QString typed = QStringLiteral("127.0.0.1:%1/library/re.html").arg(Server.Port());
    list->AddSource(typed);
    ASSERT_TRUE(RunToEnd(*list));
    const CTaskPtr task = list->TaskAt(0);
    ASSERT_TRUE(task->IsCompleted()) << task->FailureReason().toStdString();
    EXPECT_EQ(task->UsedAddress(), QStringLiteral("http://") + typed);
    EXPECT_EQ(list->data(list->index(0, CCorvalaTaskList::ColSource)).toString(),
              typed + QStringLiteral(" \u2192 http://") + typed);
    EXPECT_TRUE(Server.Requests().contains(QStringLiteral("<tls>"))); // https was tried first
}

// Pages go the way the connection settings say: through the proxy of the environment by
// default, through the one --proxy names, and directly when the settings say so. The host
// asked for exists only behind the proxy (a proxy of the test's own, which answers for it).
TEST_F(BatchTest, PagesGoThroughTheProxyTheSettingsName) {
    TestHttpServer proxy;
    proxy.ServeHtml("http://behind-the-proxy.test/page.html", Page("Proxied", "<p>proxied</p>"));
    const QString page = QStringLiteral("http://behind-the-proxy.test/page.html");
    const QString out = MakeTestFolder(QStringLiteral("proxied"));
    auto run = [&](const QStringList& args, const QStringList& environment) {
        QProcess batch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env.remove(QString::fromLatin1(name));
        for (const QString& variable : environment)
            env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        batch.setProcessEnvironment(env);
        batch.start(QStringLiteral(CORVALA_BATCH),
                    QStringList{"-q", "--settle", "0", "-o", out} + args + QStringList{page});
        WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit);
        return QString::fromUtf8(batch.readAllStandardError());
    };
    const QString proxyUrl = QStringLiteral("http://127.0.0.1:%1").arg(proxy.Port());
    EXPECT_TRUE(run({}, {"http_proxy=" + proxyUrl}).contains(QStringLiteral("1 of 1 converted")));
    EXPECT_TRUE(run({"--proxy", proxyUrl}, {}).contains(QStringLiteral("1 of 1 converted")));
    EXPECT_EQ(proxy.Requests().count(page), 2);
    // "Direct connection" in the settings: the environment's proxy is not used.
    WriteBytes(QDir::homePath() + QStringLiteral("/.config/Tarnwell/Corvala.conf"),
               "[Settings]\nConnectionType=1\n");
    EXPECT_TRUE(run({}, {"http_proxy=" + proxyUrl})
                    .contains(QStringLiteral("Failed: %1: the host is not known").arg(page)));
    EXPECT_EQ(proxy.Requests().count(page), 2);
}

void KillBrowserOf(qint64 batch) {
    if (const pid_t browser = BrowserOf(batch); browser > 0)
        ::kill(browser, SIGKILL);
}

// Chromium is killed twice while pages are in it: the pages it held go back to the queue
// and the next Chromium converts them. Every page ends in a file of its own, and the run
// reports no failure.
TEST_F(BatchTest, PagesInChromiumWhenItIsKilledAreConvertedByTheNextOne) {
    TestHttpServer server;
    const QStringList urls = ServeNumberedPages(server, "/p%1.html", "Page-%1", 30);
    const QString out = MakeTestFolder(QStringLiteral("killed"));
    QProcess batch;
    int kills = 0;
    server.OnRequest = [&](const QString&) {
        const qsizetype served = server.Requests().size();
        if (served == 8 || served == 20) {
            if (const pid_t browser = BrowserOf(batch.processId()); browser > 0) {
                ::kill(browser, SIGKILL);
                ++kills;
            }
        }
    };
    batch.start(QStringLiteral(CORVALA_BATCH), QStringList{"--settle", "200", "-o", out} + urls);
    ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(kills, 2);
    EXPECT_EQ(batch.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(
        QStringLiteral("30 of 30 converted; Chromium went away 2 times and was started again")))
        << err.toStdString();
    const QStringList paths = CompletedPaths(err);
    EXPECT_EQ(paths.size(), 30) << err.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 30);
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).completeBaseName(); // "p7"
        EXPECT_TRUE(PdfText(path).contains(QStringLiteral("Page-") + name.mid(1)))
            << path.toStdString();
    }
}

// A page whose every load takes Chromium down: the pages beside it still convert, and it
// alone fails, tried last alone in Chromium, with that reason.
TEST_F(BatchTest, APageThatTakesChromiumDownEachTimeFailsAloneAndTheRestConvert) {
    TestHttpServer server;
    QStringList urls;
    for (int i = 0; i < 6; ++i) {
        const QString path = QStringLiteral("/p%1.html").arg(i);
        server.ServeHtml(path, Page("Page", "<p>page</p>"));
        urls << server.Url(path);
    }
    server.ServeHtml("/fatal.html", Page("Fatal", "<p>fatal</p>"));
    urls.insert(2, server.Url("/fatal.html"));
    QProcess batch;
    server.OnRequest = [&](const QString& path) {
        if (path == QStringLiteral("/fatal.html"))
            KillBrowserOf(batch.processId());
    };
    const QString out = MakeTestFolder(QStringLiteral("fatal"));
    batch.start(QStringLiteral(CORVALA_BATCH), QStringList{"--settle", "200", "-o", out} + urls);
    ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(batch.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(CompletedPaths(err).size(), 6) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Failed: ") + server.Url("/fatal.html") +
                             QStringLiteral(": Chromium closed while this page was open")))
        << err.toStdString();
    EXPECT_EQ(server.Requests().count(QStringLiteral("/fatal.html")), 3);
}

// A list split three ways, as three machines of a cluster would run it (each told its
// shard differently): every input is converted by exactly one of them, and their reports
// say what each wrote.
TEST_F(BatchTest, ThreeShardsOfAListConvertEachInputOnceAndReportIt) {
    TestHttpServer server;
    QStringList inputs = ServeNumberedPages(server, "/p/%1.html", "Shard-page-%1", 30);
    inputs << server.Url("/gone.html"); // nothing there
    const QString work = MakeTestFolder(QStringLiteral("shards"));
    const QString out = work + QStringLiteral("/pdf");
    WriteBytes(work + QStringLiteral("/list.txt"), inputs.join(u'\n').toUtf8());

    const QList<QStringList> ways = {
        {"--shard", "0/3"},
        {"--shards", "3", "JOB_COMPLETION_INDEX=1"},
        {"--shards", "3", "--shard-base", "1", "SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=1",
         "SLURM_ARRAY_TASK_MAX=3"},
    };
    std::vector<std::unique_ptr<QProcess>> shards;
    for (int k = 0; k < 3; ++k) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"JOB_COMPLETION_INDEX", "SLURM_ARRAY_TASK_ID",
                                     "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX"})
            env.remove(QString::fromLatin1(variable));
        QStringList args = {
            "--settle", "0", "--list",   work + QStringLiteral("/list.txt"),
            "-o",       out, "--report", work + QStringLiteral("/report-%1.jsonl").arg(k)};
        for (const QString& word : ways[k]) {
            if (word.contains(u'='))
                env.insert(word.section(u'=', 0, 0), word.section(u'=', 1));
            else
                args << word;
        }
        auto batch = std::make_unique<QProcess>();
        batch->setProcessEnvironment(env);
        batch->start(QStringLiteral(CORVALA_BATCH), args);
        shards.push_back(std::move(batch));
    }
    QSet<QString> seen;
    QSet<QString> outputs;
    for (int k = 0; k < 3; ++k) {
        QProcess& batch = *shards[k];
        ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
        const QString err = QString::fromUtf8(batch.readAllStandardError());
        const QByteArray report = ReadBytes(work + QStringLiteral("/report-%1.jsonl").arg(k));
        bool hasGone = false;
        for (const QByteArray& line : report.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError parse;
            const QJsonObject entry = QJsonDocument::fromJson(line, &parse).object();
            ASSERT_EQ(parse.error, QJsonParseError::NoError) << line.constData();
            const QString input = entry.value("input").toString();
            EXPECT_TRUE(inputs.contains(input)) << line.constData();
            EXPECT_FALSE(seen.contains(input)) << "in two shards: " << line.constData();
            seen.insert(input);
            if (input.endsWith(QStringLiteral("/gone.html"))) {
                hasGone = true;
                EXPECT_EQ(entry.value("status").toString(), QStringLiteral("failed"));
                EXPECT_TRUE(entry.value("output").isNull());
                EXPECT_FALSE(entry.value("error").toString().isEmpty());
                continue;
            }
            EXPECT_EQ(entry.value("status").toString(), QStringLiteral("completed"))
                << line.constData();
            const QString output = entry.value("output").toString();
            outputs.insert(output);
            EXPECT_EQ(entry.value("bytes").toInteger(), QFileInfo(output).size());
            EXPECT_EQ(entry.value("pages").toInt(), 1);
            EXPECT_GE(entry.value("seconds").toDouble(), 0.0);
            // The file holds that input's page.
            const QString page = input.section(u'/', -1).section(u'.', 0, 0);
            EXPECT_TRUE(PdfText(output).contains(QStringLiteral("Shard-page-") + page))
                << output.toStdString();
        }
        EXPECT_EQ(batch.exitCode(), hasGone ? 1 : 0) << err.toStdString();
    }
    EXPECT_EQ(seen, QSet<QString>(inputs.begin(), inputs.end()));
    QSet<QString> written;
    for (const QString& name : QDir(out).entryList(QDir::Files))
        written.insert(out + u'/' + name);
    EXPECT_EQ(outputs, written);
}

// Running a list again with its reports as --done converts what is left and nothing else:
// a page that failed and was then served, and none of those completed before.
TEST_F(BatchTest, DoneReportsLeaveOutWhatCompletedBefore) {
    TestHttpServer server;
    QStringList inputs;
    for (const char* name : {"a", "b", "c"}) {
        const QString path = QStringLiteral("/%1.html").arg(QLatin1String(name));
        server.ServeHtml(path, Page(name, name));
        inputs << server.Url(path);
    }
    inputs << server.Url("/late.html"); // not there at first
    const QString work = MakeTestFolder(QStringLiteral("again"));
    const QString list = work + QStringLiteral("/list.txt");
    WriteBytes(list, inputs.join(u'\n').toUtf8());
    const QString report = work + QStringLiteral("/r.jsonl");
    QString err;
    EXPECT_EQ(RunBatch({"--settle", "0", "--list", list, "-o", work, "--report", report, "--done",
                        report},
                       &err),
              1)
        << err.toStdString();
    server.ServeHtml("/late.html", Page("Late", "late"));
    const qsizetype before = server.Requests().size();
    EXPECT_EQ(RunBatch({"--settle", "0", "--list", list, "-o", work, "--report", report, "--done",
                        report},
                       &err),
              0)
        << err.toStdString();
    EXPECT_EQ(server.Requests().mid(before), QStringList{"/late.html"});
    EXPECT_TRUE(err.contains(QStringLiteral("1 of 1 converted (3 left out: completed before)")))
        << err.toStdString();
    // The report kept every earlier line: each input's last one now says completed.
    QSet<QString> done;
    QString error;
    ASSERT_TRUE(ReadCompletedInputs({report}, done, error));
    EXPECT_EQ(done, QSet<QString>(inputs.begin(), inputs.end()));
    EXPECT_EQ(RunBatch({"--list", list, "-o", work, "--done", report}, &err), 0);
    EXPECT_TRUE(
        err.contains(QStringLiteral("0 of 0 converted (the 4 inputs left completed before)")))
        << err.toStdString();
}

// Pages that share their renderer with a page that takes all the memory (Chromium told to
// keep one renderer for every tab): when it is ended, the pages beside it are converted
// again, and the page that grows fails, found out alone in a renderer. The settling pause is
// long enough for the page to outgrow the limit on a busy machine, where its script runs
// seldom.
TEST_F(BatchTest, PagesSharingARendererWithAPageThatTakesAllTheMemoryConvertAgain) {
    const QString tools = MakeTestFolder(QStringLiteral("one-renderer"));
    const QString shell = tools + QStringLiteral("/chromium-headless-shell-one-renderer");
    WriteBytes(shell,
               "#!/bin/sh\nexec chromium-headless-shell --renderer-process-limit=1 \"$@\"\n");
    QFile::setPermissions(shell, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                     QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    TestHttpServer server;
    server.ServeHtml("/grow.html",
                     Page("Grow", "<p>growing</p><script>const kept = []; setInterval(() => {"
                                  " for (let i = 0; i < 4; ++i) kept.push(new Array(1 << 20)"
                                  ".fill(i)); }, 20);</script>"));
    QStringList urls{server.Url("/grow.html")};
    for (int i = 0; i < 4; ++i) {
        const QString path = QStringLiteral("/p%1.html").arg(i);
        server.ServeHtml(path, Page("Beside", "<p>beside</p>"));
        urls << server.Url(path);
    }
    QProcess batch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVALA_CHROMIUM"), shell);
    batch.setProcessEnvironment(env);
    const QString out = MakeTestFolder(QStringLiteral("shared"));
    batch.start(QStringLiteral(CORVALA_BATCH),
                QStringList{"--max-page-memory", "300", "--settle", "4000", "-o", out} + urls);
    ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(batch.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(CompletedPaths(err).size(), 4) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Failed: ") + server.Url("/grow.html") +
                             QStringLiteral(": the page used more than 300 MiB")))
        << err.toStdString();
}

// Two shards convert a list without merging; a merge step of its own makes one book of
// their reports: the list's order, an entry for each page, and a link from one shard's
// page to another's that jumps inside the book.
TEST_F(BatchTest, AMergeStepMakesOneBookOfTwoShardsReports) {
    TestHttpServer server;
    QStringList inputs;
    for (int i = 0; i < 6; ++i) {
        const QString path = QStringLiteral("/m%1.html").arg(i);
        const QByteArray link = i == 0 ? "<a href='/m5.html'>to the last page</a>" : "";
        server.ServeHtml(path, Page("Merged-" + QByteArray::number(i), link));
        inputs << server.Url(path);
    }
    const QString work = MakeTestFolder(QStringLiteral("merge"));
    const QString list = work + QStringLiteral("/list.txt");
    WriteBytes(list, inputs.join(u'\n').toUtf8());
    QStringList reports;
    std::vector<std::unique_ptr<QProcess>> shards;
    for (int k = 0; k < 2; ++k) {
        reports << work + QStringLiteral("/r%1.jsonl").arg(k);
        auto batch = std::make_unique<QProcess>();
        batch->start(QStringLiteral(CORVALA_BATCH),
                     {"--settle", "0", "--shard", QStringLiteral("%1/2").arg(k), "--list", list,
                      "-o", work + QStringLiteral("/pages"), "--report", reports.last()});
        shards.push_back(std::move(batch));
    }
    for (auto& batch : shards)
        ASSERT_TRUE(WaitFor([&] { return batch->state() == QProcess::NotRunning; }, kLimit));
    QString err;
    ASSERT_EQ(RunBatch(QStringList{"--merge", "--single", "book.pdf", "--list", list, "-o", work} +
                           reports,
                       &err),
              0)
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("6 of 6 inputs merged into %1/book.pdf").arg(work)))
        << err.toStdString();
    const QString book = work + QStringLiteral("/book.pdf");
    EXPECT_EQ(PdfOutline(book), (QStringList{"Merged-0@1", "Merged-1@2", "Merged-2@3", "Merged-3@4",
                                             "Merged-4@5", "Merged-5@6"}));
    bool jumps = false;
    for (const CPdfLink& link : PdfLinks(book))
        jumps = jumps || (link.Page == 1 && link.TargetPage == 6);
    EXPECT_TRUE(jumps);
    // A report that is not there is an error, not an empty book.
    EXPECT_EQ(RunBatch({"--merge", "--single", "b.pdf", "-o", work, work + "/none.jsonl"}, &err),
              2);
}

// Shards of one list that share a folder and may overwrite: each page wants "index.pdf".
// No shard replaces a page another wrote, whenever it wrote it: every "completed" line
// names a file that holds its own page once all have ended, run after run; a second run
// replaces the first one's files instead of adding new ones beside them.
class SharedFolderShards : public BatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(SharedFolderShards, NeverReplaceEachOthersPages) {
    const int count = GetParam();
    TestHttpServer server;
    const QStringList inputs = ServeNumberedPages(server, "/d%1/index.html", "Folder-%1-end", 12);
    const QString work = MakeTestFolder(QStringLiteral("shared"));
    const QString out = work + QStringLiteral("/pdf");
    WriteBytes(work + QStringLiteral("/list.txt"), inputs.join(u'\n').toUtf8());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<QProcess>> shards;
        for (int k = 0; k < count; ++k) {
            auto batch = std::make_unique<QProcess>();
            batch->start(QStringLiteral(CORVALA_BATCH),
                         {"--settle", "0", "--if-exists", "overwrite", "--shard",
                          QStringLiteral("%1/%2").arg(k).arg(count), "--list",
                          work + QStringLiteral("/list.txt"), "-o", out, "--report",
                          work + QStringLiteral("/report-%1-%2.jsonl").arg(round).arg(k)});
            shards.push_back(std::move(batch));
        }
        for (auto& batch : shards)
            ASSERT_TRUE(WaitFor([&] { return batch->state() == QProcess::NotRunning; }, kLimit));
        QSet<QString> outputs;
        int completed = 0;
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(shards[k]->exitCode(), 0) << shards[k]->readAllStandardError().constData();
            const QByteArray report =
                ReadBytes(work + QStringLiteral("/report-%1-%2.jsonl").arg(round).arg(k));
            for (const QByteArray& line : report.split('\n')) {
                if (line.isEmpty())
                    continue;
                const QJsonObject entry = QJsonDocument::fromJson(line).object();
                ASSERT_EQ(entry.value("status").toString(), QStringLiteral("completed"))
                    << line.constData();
                ++completed;
                const QString output = entry.value("output").toString();
                EXPECT_FALSE(outputs.contains(output)) << "named twice: " << line.constData();
                outputs.insert(output);
                const QString folder = entry.value("input").toString().section(u'/', -2, -2);
                EXPECT_TRUE(
                    PdfText(output).contains(QStringLiteral("Folder-%1-end").arg(folder.mid(1))))
                    << line.constData();
            }
        }
        EXPECT_EQ(completed, 12);
    }
    const int files = int(QDir(out).entryList(QDir::Files).size());
    EXPECT_GE(files, 12);
    EXPECT_LT(files, 24); // the second run replaced files of the first
    EXPECT_TRUE(QDir(out)
                    .entryList({QStringLiteral(".corvala-run-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// Shards that each merge into "book.pdf" with overwrite: each book stays, under the next
// free name, and each report names the book that holds its pages.
TEST_F(BatchTest, ShardsThatMergeUnderOneNameKeepEachOthersBooks) {
    TestHttpServer server;
    const QStringList inputs = ServeNumberedPages(server, "/m%1.html", "Merged-%1-end", 9);
    const QString work = MakeTestFolder(QStringLiteral("books"));
    const QString out = work + QStringLiteral("/pdf");
    WriteBytes(work + QStringLiteral("/list.txt"), inputs.join(u'\n').toUtf8());
    std::vector<std::unique_ptr<QProcess>> shards;
    for (int k = 0; k < 3; ++k) {
        auto batch = std::make_unique<QProcess>();
        batch->start(QStringLiteral(CORVALA_BATCH),
                     {"--settle", "0", "--if-exists", "overwrite", "--single", "book.pdf",
                      "--shard", QStringLiteral("%1/3").arg(k), "--list",
                      work + QStringLiteral("/list.txt"), "-o", out, "--report",
                      work + QStringLiteral("/report-%1.jsonl").arg(k)});
        shards.push_back(std::move(batch));
    }
    QSet<QString> books;
    int pages = 0;
    int shardsWithPages = 0; // inputs are shared out by a hash: a shard may have none
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(WaitFor([&] { return shards[k]->state() == QProcess::NotRunning; }, kLimit));
        const int before = pages;
        EXPECT_EQ(shards[k]->exitCode(), 0) << shards[k]->readAllStandardError().constData();
        // Each input's last line, as --done and --merge read it (the line written as the
        // page completed named its PDF kept for the book, until the book held it).
        QMap<QString, QByteArray> last;
        for (const QByteArray& line :
             ReadBytes(work + QStringLiteral("/report-%1.jsonl").arg(k)).split('\n')) {
            if (!line.isEmpty())
                last.insert(QJsonDocument::fromJson(line).object().value("input").toString(), line);
        }
        for (const QByteArray& line : std::as_const(last)) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            const QString book = entry.value("output").toString();
            EXPECT_EQ(entry.value("bytes").toInteger(), QFileInfo(book).size()); // the book's
            books.insert(book);
            ++pages;
            const QString page =
                entry.value("input").toString().section(u'/', -1).mid(1).section(u'.', 0, 0);
            EXPECT_TRUE(PdfText(book).contains(QStringLiteral("Merged-%1-end").arg(page)))
                << line.constData();
        }
        shardsWithPages += pages > before ? 1 : 0;
    }
    EXPECT_EQ(pages, 9);
    QSet<QString> written;
    for (const QString& name : QDir(out).entryList(QDir::Files))
        written.insert(out + u'/' + name);
    EXPECT_EQ(books, written);
    EXPECT_EQ(books.size(), shardsWithPages);
}

INSTANTIATE_TEST_SUITE_P(Shards, SharedFolderShards, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(BatchTest, ANameWithPercentSignsStaysAsItIs) {
    const QString site = MakeTestFolder(QStringLiteral("site"));
    const QString page = site + QStringLiteral("/50%1 off.html");
    WriteBytes(page, Page("Sale", "<p>half price</p>"));
    const QString out = MakeTestFolder(QStringLiteral("sale"));
    QString err;
    EXPECT_EQ(RunBatch({"--html", "-o", out, page, page}, &err), 0) << err.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"50%1 off (1).pdf", "50%1 off.pdf"}));
}

// A Latin-1 "café.html": Qt leaves such a name out of a folder's listing and reads it from
// the command line with U+FFFD, which names no file. It converts under a name that reads
// ("caf_.pdf"), and the report names it by its bytes, so that --done and --merge find it.
TEST_F(BatchTest, AnHtmlFileWhoseNameIsNotUtf8ConvertsAndIsFoundAgain) {
    const QString site = MakeTestFolder(QStringLiteral("latin1"));
    const QByteArray name = "caf\xe9.html";
    // Qt's removal of the test's folder cannot see such a name to remove it.
    const auto remove =
        qScopeGuard([&] { ::unlink((QFile::encodeName(site) + '/' + name).constData()); });
    {
        const int fd = ::open((QFile::encodeName(site) + '/' + name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray page = Page("Cafe", "<p>a name in Latin-1</p>");
        ASSERT_EQ(::write(fd, page.constData(), page.size()), page.size());
        ::close(fd);
    }
    WriteBytes(site + QStringLiteral("/plain.html"), Page("Plain", "<p>plain</p>"));
    const QString address = QStringLiteral("file://") + site + QStringLiteral("/caf%E9.html");
    const QString plain = site + QStringLiteral("/plain.html");
    auto inputsOf = [](const QString& report) {
        QStringList inputs;
        for (const QByteArray& line : ReadBytes(report).split('\n')) {
            if (!line.isEmpty())
                inputs << QJsonDocument::fromJson(line).object().value("input").toString();
        }
        inputs.sort();
        return inputs;
    };
    // The folder: both files, each its own page.
    const QString out = MakeTestFolder(QStringLiteral("latin1-out"));
    const QString report = out + QStringLiteral("/r.jsonl");
    QString err;
    EXPECT_EQ(RunBatch({"--settle", "0", "--html", "-o", out, "--report", report, site}, &err), 0)
        << err.toStdString();
    EXPECT_EQ(QDir(out).entryList({"*.pdf"}, QDir::Files), (QStringList{"caf_.pdf", "plain.pdf"}));
    EXPECT_TRUE(PdfText(out + QStringLiteral("/caf_.pdf")).contains("a name in Latin-1"));
    EXPECT_EQ(inputsOf(report), (QStringList{plain, address}));
    // Named on the command line by its bytes (as a shell passes them), from the folder it is
    // in: the same input.
    auto runWithBytes = [&](const QString& options) {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {"-c",
                     "cd \"$1\" && exec \"$0\" --settle 0 --html " + options +
                         " \"./$(printf 'caf\\351.html')\" plain.html",
                     QStringLiteral(CORVALA_BATCH), site});
        WaitFor([&] { return shell.state() == QProcess::NotRunning; }, kLimit);
        err = QString::fromUtf8(shell.readAllStandardError());
        return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    };
    const QString named = MakeTestFolder(QStringLiteral("latin1-named"));
    EXPECT_EQ(runWithBytes("-o '" + named + "' --report '" + named + "/r.jsonl'"), 0)
        << err.toStdString();
    EXPECT_EQ(QDir(named).entryList({"*.pdf"}, QDir::Files),
              (QStringList{"caf_.pdf", "plain.pdf"}));
    EXPECT_EQ(inputsOf(named + QStringLiteral("/r.jsonl")), (QStringList{plain, address}));
    EXPECT_EQ(runWithBytes("-o '" + named + "' --done '" + report + "'"), 0) << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("0 of 0 converted (the 2 inputs left completed before)")))
        << err.toStdString();
    // The book of the first run's report has both.
    EXPECT_EQ(RunBatch({"--merge", "--single", "book.pdf", "-o", out, report}, &err), 0)
        << err.toStdString();
    EXPECT_EQ(PdfPages(out + QStringLiteral("/book.pdf")), 2);
}

TEST_F(BatchTest, APdfAddressGivesThatPdfAndAZipFailsWithItsType) {
    TestHttpServer server;
    const QByteArray pdf = ReadBytes(QStringLiteral(CORVALA_FIXTURES "/links.pdf"));
    server.Serve("/files/report.pdf", {200, "application/pdf", pdf, {}});
    server.Serve("/files/all.zip", {200, "application/zip", QByteArray(4096, 'z'), {}});
    server.ServeHtml("/page.html", Page("Page", "<p>a page</p>"));
    const QString out = MakeTestFolder(QStringLiteral("files"));
    QString err;
    EXPECT_EQ(RunBatch({"--quiet", "-o", out, server.Url("/files/report.pdf"),
                        server.Url("/files/all.zip"), server.Url("/page.html")},
                       &err),
              1);
    EXPECT_EQ(ReadBytes(out + QStringLiteral("/report.pdf")), pdf);
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/page.pdf")));
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"page.pdf", "report.pdf"}));
    EXPECT_TRUE(err.contains(QStringLiteral("Failed: ") + server.Url("/files/all.zip") +
                             QStringLiteral(": the address gives a file of type application/zip")))
        << err.toStdString();
    // Quiet: the failure and the summary, nothing of what went well.
    EXPECT_FALSE(err.contains(QStringLiteral("Completed"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("2 of 3 converted"))) << err.toStdString();
}

TEST_F(BatchTest, HeadersAndFootersAreGivenMarginsToPrintIn) {
    TestHttpServer server;
    server.ServeHtml("/notes.html", Page("Release notes", "<p>body text</p>"));
    const QString out = MakeTestFolder(QStringLiteral("hf"));
    QString err;
    EXPECT_EQ(RunBatch({"--header-footer", "-o", out, server.Url("/notes.html")}, &err), 0)
        << err.toStdString();
    // Chromium's standard footer: the address and the page number.
    const QString text = PdfText(out + QStringLiteral("/notes.pdf"));
    EXPECT_TRUE(text.contains(server.Url("/notes.html"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1/1"))) << text.toStdString();

    EXPECT_EQ(RunBatch({"--header-footer", "--margins", "none", "-o", out, server.Url("/")}, &err),
              2);
    EXPECT_TRUE(err.contains(QStringLiteral("--header-footer"))) << err.toStdString();
}

TEST_F(BatchTest, AMergedFileNeverReplacesAFileUnlessAsked) {
    TestHttpServer server;
    server.ServeHtml("/a.html", Page("A", "<p>a</p>"));
    const QString out = MakeTestFolder(QStringLiteral("merged"));
    WriteBytes(out + QStringLiteral("/all.pdf"), "the user's own file");
    QString err;
    EXPECT_EQ(RunBatch({"--single", "all.pdf", "-o", out, server.Url("/a.html")}, &err), 0)
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("merged into ") + out + QStringLiteral("/all (1).pdf")))
        << err.toStdString();
    EXPECT_GT(PdfPages(out + QStringLiteral("/all (1).pdf")), 0);
    EXPECT_EQ(ReadBytes(out + QStringLiteral("/all.pdf")), "the user's own file");

    EXPECT_EQ(
        RunBatch({"--single", "all.pdf", "--if-exists", "skip", "-o", out, server.Url("/a.html")},
                 &err),
        1);
    EXPECT_TRUE(err.contains(QStringLiteral("exists"))) << err.toStdString();
    EXPECT_EQ(ReadBytes(out + QStringLiteral("/all.pdf")), "the user's own file");
}

// A disk that fills up while the merged file is written: every page's PDF stays, the run
// says the merge failed and ends with status 1.
TEST_F(BatchTest, AFullDiskAtTheMergeKeepsEveryPageAndFails) {
    TestHttpServer server;
    QStringList urls;
    QByteArray body;
    for (int i = 0; i < 80; ++i)
        body += "<p>Line " + QByteArray::number(i) + " of a page long enough for two</p>";
    for (const char* name : {"one", "two", "three"}) {
        const QString path = QStringLiteral("/%1.html").arg(QLatin1String(name));
        server.ServeHtml(path, Page(name, body));
        urls << server.Url(path);
    }
    // How much room the pages take, printed where there is room.
    const QString scratch = MakeTestFolder(QStringLiteral("scratch"));
    ASSERT_EQ(RunBatch(QStringList{"--settle", "0", "-o", scratch} + urls), 0);
    qint64 taken = 0;
    for (const QFileInfo& file : QDir(scratch).entryInfoList(QDir::Files))
        taken += (file.size() + 4095) / 4096 * 4096;
    // A disk with room for the pages and half as much again: not for a copy of them all.
    const QString out = MakeTestFolder(QStringLiteral("small disk"));
    const QString script = MakeTestFolder(QStringLiteral("script")) + QStringLiteral("/run.sh");
    WriteBytes(script, "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 99\n"
                       "out=$2; shift 2\n"
                       "\"$@\"; echo \"status=$?\"\n"
                       "cd \"$out\" && echo \"top=$(ls -A | grep -v '^.corvala-run-')\"\n"
                       "for f in .all.pdf.pages/*; do echo \"file=$f $(pdfinfo \"$f\" | "
                       "grep -c '^Pages: *[1-9]')\"; done\n");
    QString said, err;
    if (!batch_test::RunInOwnMounts(script,
                                    QStringList{QString::number(taken * 3 / 2), out,
                                                QStringLiteral(CORVALA_BATCH), "--settle", "0",
                                                "--single", "all.pdf", "-o", out} +
                                        urls,
                                    said, err))
        GTEST_SKIP() << "no private small disk here: " << err.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("status=1\n"))) << said.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("nothing merged: cannot write"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("No space left on device"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("3 of 3 converted; nothing merged")))
        << err.toStdString();
    // Each page whole, in its own file kept for the book's next try, and nothing else: no
    // merged file, no part of one.
    EXPECT_EQ(said.mid(said.indexOf(QStringLiteral("top="))),
              QStringLiteral("top=.all.pdf.pages\nfile=.all.pdf.pages/one.pdf 1\n"
                             "file=.all.pdf.pages/three.pdf 1\nfile=.all.pdf.pages/two.pdf 1\n"))
        << said.toStdString();
}

// A merge that fails while a file of the merged file's name exists: that file is not the
// run's, and nothing says it is.
TEST_F(BatchTest, AFailedMergeOverAnExistingNameLeavesItAndSaysSo) {
    // The merge fails for want of room: a disk with room for the pages, not for the book too
    // (an address's PDF that no reader can open fails as a page, before any merge).
    TestHttpServer server;
    QByteArray body;
    for (int i = 0; i < 80; ++i)
        body += "<p>Line " + QByteArray::number(i) + " of a page long enough for two</p>";
    server.ServeHtml("/a.html", Page("A", body));
    server.ServeHtml("/b.html", Page("B", body));
    const QStringList urls{server.Url("/a.html"), server.Url("/b.html")};
    const QString scratch = MakeTestFolder(QStringLiteral("scratch"));
    ASSERT_EQ(RunBatch(QStringList{"--settle", "0", "-o", scratch} + urls), 0);
    qint64 taken = 0;
    for (const QFileInfo& file : QDir(scratch).entryInfoList(QDir::Files))
        taken += (file.size() + 4095) / 4096 * 4096;
    const QString out = MakeTestFolder(QStringLiteral("merge fails"));
    const QString script = MakeTestFolder(QStringLiteral("script")) + QStringLiteral("/run.sh");
    WriteBytes(script, "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 99\n"
                       "out=$2; shift 2\n"
                       "printf 'an older merged file' > \"$out/all.pdf\"\n"
                       "\"$@\"; echo \"status=$?\"\n"
                       "echo \"old=$(cat \"$out/all.pdf\")\"\n");
    const QString report = MakeTestFolder(QStringLiteral("report")) + QStringLiteral("/r.jsonl");
    QString said, err;
    if (!batch_test::RunInOwnMounts(script,
                                    QStringList{QString::number(taken * 3 / 2 + 4096), out,
                                                QStringLiteral(CORVALA_BATCH), "--settle", "0",
                                                "--single", "all.pdf", "--if-exists", "overwrite",
                                                "--report", report, "-o", out} +
                                        urls,
                                    said, err))
        GTEST_SKIP() << "no private small disk here: " << err.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("status=1\n"))) << said.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("nothing merged: cannot write"))) << err.toStdString();
    // The pages wait in the book's hidden folder for its next try.
    const QString pages = out + QStringLiteral("/.all.pdf.pages");
    EXPECT_FALSE(err.contains(QStringLiteral("merged into"))) << err.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("old=an older merged file\n"))) << said.toStdString();
    QStringList outputs;
    for (const QByteArray& line : ReadBytes(report).split('\n')) {
        if (!line.isEmpty())
            outputs << QJsonDocument::fromJson(line).object().value("output").toString();
    }
    outputs.sort();
    EXPECT_EQ(outputs,
              (QStringList{pages + QStringLiteral("/a.pdf"), pages + QStringLiteral("/b.pdf")}));
}

// A site merged into one PDF reads like a book: an outline by folder with the pages'
// titles, and links between its pages that jump inside it.
TEST_F(BatchTest, AMergedCrawlHasAnOutlineByFolderAndLinksInsideIt) {
    TestHttpServer server;
    const QByteArray tall = "<div style='height:1200px'></div>";
    // Titles but no headings of the same words: the headings have entries of their own.
    auto page = [](const QByteArray& title, const QByteArray& body) {
        return "<html><head><title>" + title + "</title></head><body><p>" + title + "-text</p>" +
               body + "</body></html>";
    };
    server.ServeHtml("/", page("Home", "<a href='/guide/'>guide</a> "
                                       "<a href='/guide/install.html#step-2'>step 2</a> "
                                       "<a href='/api/calls.html'>calls</a> "
                                       "<a href='http://elsewhere.test/x'>elsewhere</a>"));
    server.ServeHtml(
        "/guide/",
        page("Guide", "<a href='install.html'>install</a> <a href='/index.html'>home</a>"));
    server.ServeHtml("/guide/install.html",
                     page("Install", tall + "<h2 id='step-2'>Step 2 <a href='#step-2'>#</a></h2>"
                                            "<a href='/api/calls.html#list'>the list</a>"));
    server.ServeHtml("/api/calls.html",
                     page("Calls", tall + "<h2 id='list'>The list <a href='#list'>#</a></h2>"));
    const QString out = MakeTestFolder(QStringLiteral("book"));
    QString err;
    ASSERT_EQ(RunBatch({"--site", "--tagged", "--settle", "0", "--single", "book.pdf", "-o", out,
                        server.Url("/")},
                       &err),
              0)
        << err.toStdString();
    const QString book = out + QStringLiteral("/book.pdf");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"book.pdf"});
    QProcess check;
    check.start(QStringLiteral("qpdf"), {"--check", book});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData();
    EXPECT_EQ(PdfInfoValue(book, "Title"), QStringLiteral("Home"));

    // The pages' entries (their headings' entries aside), nested by folder; each lands on
    // its page.
    QStringList entries;
    for (const QString& line : PdfOutline(book)) {
        const QString title = line.trimmed().section(u'@', 0, 0);
        const int page = line.section(u'@', -1).toInt();
        if (!QStringList{"Home", "Guide", "Install", "api", "Calls"}.contains(title))
            continue;
        entries << line.section(u'@', 0, 0);
        const QString text = PdfText(book, page);
        const QString expected = title == QStringLiteral("api") ? QStringLiteral("Calls") : title;
        EXPECT_TRUE(text.contains(expected + QStringLiteral("-text"))) << line.toStdString();
    }
    EXPECT_EQ(entries, (QStringList{"Home", "  Guide", "    Install", "  api", "    Calls"}));

    // Every link into the site jumps inside the file; the fragments land where they point;
    // the link elsewhere stays a link.
    bool stepTwo = false, theList = false, elsewhere = false;
    for (const CPdfLink& link : PdfLinks(book)) {
        EXPECT_FALSE(link.Uri.startsWith(server.Url("/"))) << link.Uri.toStdString();
        if (link.Uri == QStringLiteral("http://elsewhere.test/x"))
            elsewhere = true;
        if (link.TargetPage == 0)
            continue;
        const QString text = PdfText(book, link.TargetPage);
        stepTwo = stepTwo || (link.TargetTop >= 0 && text.contains(QStringLiteral("Step 2")));
        theList = theList || (link.TargetTop >= 0 && text.contains(QStringLiteral("The list")));
    }
    EXPECT_TRUE(stepTwo);
    EXPECT_TRUE(theList);
    EXPECT_TRUE(elsewhere);
}

// A link to a section of another page lands on the section, also where that page never
// links to its own sections: as the browser would scroll, an id before an a[name] of the
// same name, and an id of any characters. A section that does not exist lands on the page.
TEST_F(BatchTest, SectionLinksLandOnTheirSectionInTheBook) {
    TestHttpServer server;
    const QByteArray tall = "<div style='height:1100px'></div>";
    server.ServeHtml("/a.html", "<html><head><title>A</title></head><body>"
                                "<a href='b.html#third'>t</a> <a href='b.html#caf%C3%A9'>c</a> "
                                "<a href='b.html#old'>o</a> <a href='b.html#dup'>d</a> "
                                "<a href='b.html#missing'>m</a></body></html>");
    server.ServeHtml("/b.html", "<html><head><meta charset='utf-8'><title>B</title></head><body>"
                                "<a name='dup'>Dup-name</a>" +
                                    tall + "<h2 id='third'>Third-section</h2>" + tall +
                                    "<h2 id='caf\xc3\xa9'>Cafe-section</h2>" + tall +
                                    "<a name='old'>Old-anchor</a>" + tall +
                                    "<h2 id='dup'>Dup-id</h2></body></html>");
    const QString out = MakeTestFolder(QStringLiteral("sections"));
    QString err;
    ASSERT_EQ(RunBatch({"--settle", "0", "--single", "book.pdf", "-o", out, server.Url("/a.html"),
                        server.Url("/b.html")},
                       &err),
              0)
        << err.toStdString();
    const QString book = out + QStringLiteral("/book.pdf");
    std::vector<CPdfLink> links;
    for (const CPdfLink& link : PdfLinks(book)) {
        if (link.Page == 1)
            links.push_back(link);
    }
    const QStringList lands{"Third-section", "Cafe-section", "Old-anchor", "Dup-id", "Dup-name"};
    ASSERT_EQ(links.size(), size_t(lands.size()));
    for (qsizetype i = 0; i < lands.size(); ++i) {
        SCOPED_TRACE(lands[i].toStdString());
        ASSERT_GT(links[i].TargetPage, 1);
        const QString text = PdfText(book, links[i].TargetPage);
        EXPECT_TRUE(text.contains(lands[i])) << text.toStdString();
    }
    // The missing section: B's first page, from its top.
    EXPECT_EQ(links[4].TargetPage, 2);
}

// With --tagged the book keeps every page's structure: one tree, each page's part under the
// book's element with its language and title, one parent tree whose keys the pages and
// their links do not share.
TEST_F(BatchTest, ATaggedBookStaysTagged) {
    TestHttpServer server;
    server.ServeHtml("/a.html", "<html lang='en'><head><title>A page</title></head><body>"
                                "<h1>Alpha</h1><p>To <a href='b.html#two'>B</a>.</p>"
                                "<ul><li>one</li><li>two</li></ul></body></html>");
    server.ServeHtml("/b.html", "<html lang='de'><head><title>B page</title></head><body>"
                                "<h1>Beta</h1><div style='height:1200px'></div>"
                                "<h2 id='two'>Zwei</h2><p><a href='a.html'>back</a></p>"
                                "</body></html>");
    const QString out = MakeTestFolder(QStringLiteral("tagged"));
    QString err;
    ASSERT_EQ(RunBatch({"--tagged", "--settle", "0", "--single", "book.pdf", "-o", out,
                        server.Url("/a.html"), server.Url("/b.html")},
                       &err),
              0)
        << err.toStdString();
    const QString book = out + QStringLiteral("/book.pdf");
    QProcess check;
    check.start(QStringLiteral("qpdf"), {"--check", book});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData();
    EXPECT_EQ(PdfStructure(book, 3),
              (QStringList{"Document \"book\"", "  Part \"A page\"", "    Document",
                           "  Part \"B page\"", "    Document"}));
    EXPECT_EQ(PdfStructureFault(book), QString());
    EXPECT_TRUE(PdfCatalogValue(book, "MarkInfo").contains(QStringLiteral("/Marked true")));
    EXPECT_EQ(PdfCatalogValue(book, "Lang"), QStringLiteral("(en)"));
    // The links still jump inside the book.
    int inside = 0;
    for (const CPdfLink& link : PdfLinks(book))
        inside += link.TargetPage > 0;
    EXPECT_EQ(inside, 2);
}

// A page's text as laid out, one line per line of the page.
QStringList LayoutLines(const QString& pdf, int page) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {"-layout", "-f", QString::number(page), "-l", QString::number(page), "--", pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
}

// With --header-footer a book's pages count the book: "n/total" at the right of each
// footer, on the address's line, and never a page's own count; viewers label the pages so.
TEST_F(BatchTest, ABooksPagesAreNumberedThroughIt) {
    TestHttpServer server;
    server.ServeHtml("/a.html", Page("A", "<p>a</p>"));
    server.ServeHtml("/long.html", Page("Long", "<div style='height:2500px'></div><p>end</p>"));
    server.ServeHtml("/b.html", Page("B", "<p>b</p>"));
    // "n/total", not a date's "12/15/26".
    static const QRegularExpression count(QStringLiteral("(?<![\\d/])(\\d+)/(\\d+)(?![\\d/])"));
    for (const bool headerFooter : {true, false}) {
        SCOPED_TRACE(headerFooter);
        const QString out = MakeTestFolder(QStringLiteral("numbers"));
        QStringList args{"--settle", "0", "--single", "book.pdf", "-o", out};
        if (headerFooter)
            args << "--header-footer";
        QString err;
        ASSERT_EQ(RunBatch(args << server.Url("/a.html") << server.Url("/long.html")
                                << server.Url("/b.html"),
                           &err),
                  0)
            << err.toStdString();
        const QString book = out + QStringLiteral("/book.pdf");
        const int pages = PdfPages(book);
        ASSERT_GT(pages, 3);
        EXPECT_TRUE(PdfCatalogValue(book, "PageLabels").contains(QStringLiteral("/S /D")));
        for (int page = 1; page <= pages; ++page) {
            QStringList counts;
            QString footer;
            for (const QString& line : LayoutLines(book, page)) {
                for (auto m = count.globalMatch(line); m.hasNext();)
                    counts << m.next().captured(0);
                if (line.contains(QStringLiteral("http://")))
                    footer = line;
            }
            if (!headerFooter) {
                EXPECT_EQ(counts, QStringList()) << page;
                continue;
            }
            const QString expected = QStringLiteral("%1/%2").arg(page).arg(pages);
            EXPECT_EQ(counts, QStringList{expected}) << page;
            EXPECT_TRUE(footer.trimmed().endsWith(expected)) << footer.toStdString();
        }
    }
}

// What a crawl follows: its own site only (another port is another site), as deep as asked,
// and below the start page's folder when asked.
TEST_F(BatchTest, ACrawlKeepsToItsSiteDepthAndFolder) {
    TestHttpServer server;
    TestHttpServer other;
    other.ServeHtml("/other.html", Page("Other", "<p>another site</p>"));
    server.ServeHtml("/docs/guide/index.html",
                     Page("Guide", "<a href='one.html'>one</a> <a href='/docs/api/x.html'>api</a> "
                                   "<a href='" +
                                       other.Url("/other.html").toUtf8() + "'>other</a>"));
    server.ServeHtml("/docs/guide/one.html", Page("One", "<a href='two.html'>two</a>"));
    server.ServeHtml("/docs/guide/two.html", Page("Two", "<p>two</p>"));
    server.ServeHtml("/docs/api/x.html", Page("X", "<p>x</p>"));
    struct Case {
        QStringList options;
        QStringList files;
    };
    const QList<Case> cases = {
        {{}, {"api/x.pdf", "guide/index.pdf", "guide/one.pdf", "guide/two.pdf"}},
        {{"--max-depth", "1"}, {"api/x.pdf", "guide/index.pdf", "guide/one.pdf"}},
        {{"--max-depth", "0"}, {"guide/index.pdf"}},
        {{"--under-start-folder"}, {"guide/index.pdf", "guide/one.pdf", "guide/two.pdf"}},
    };
    for (const Case& c : cases) {
        const QString out = MakeTestFolder(QStringLiteral("scope"));
        QString err;
        ASSERT_EQ(RunBatch(QStringList{"--site", "--settle", "0", "-o", out} + c.options +
                               QStringList{server.Url("/docs/guide/index.html")},
                           &err),
                  0)
            << err.toStdString();
        QStringList files;
        for (const QString& file : FilesUnder(out))
            files << file.section(u'/', -2); // below the host and "docs"
        EXPECT_EQ(files, c.files) << c.options.join(u' ').toStdString();
    }
    EXPECT_EQ(other.Requests(), QStringList());
}

// Standard error has one line a failed page (quiet) and the summary; the log's lines go to
// the log file, which is begun anew past its bound, and to standard error when asked.
// A temporary folder that cannot be made names the folder it was tried in.
TEST_F(BatchTest, ATemporaryFolderThatCannotBeMadeIsNamed) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere (run again as a normal user)";
    const QString readOnly = MakeTestFolder(QStringLiteral("read-only"));
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    for (const QString& tmpdir : {readOnly, QStringLiteral("not/a/folder")}) {
        QProcess batch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmpdir);
        batch.setProcessEnvironment(env);
        batch.start(QStringLiteral(CORVALA_BATCH),
                    {"-o", MakeTestFolder("out"), "http://127.0.0.1:9/"});
        ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
        const QString err = QString::fromUtf8(batch.readAllStandardError()).trimmed();
        EXPECT_EQ(batch.exitCode(), 1);
        const QString expected =
            tmpdir == readOnly
                ? QStringLiteral("in %1: ").arg(readOnly)
                : QStringLiteral("in / (TMPDIR is \"not/a/folder\", which is no folder): ");
        EXPECT_TRUE(err.startsWith(
            QStringLiteral("corvala-batch: cannot create a folder for Chromium ") + expected))
            << err.toStdString();
    }
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(BatchTest, QuietSaysOneLineAFailedPageAndTheLogKeepsTheRest) {
    TestHttpServer server;
    server.ServeHtml("/a.html", Page("A", "<p>a</p>"));
    const QString out = MakeTestFolder(QStringLiteral("quiet"));
    const QString log =
        QDir::homePath() + QStringLiteral("/.local/state/Tarnwell/Corvala/corvala.log");
    WriteBytes(log, QByteArray(kMaxLogBytes + 10, 'x')); // an old log at its bound
    QString err;
    EXPECT_EQ(RunBatch({"-q", "-o", out, server.Url("/a.html"), server.Url("/gone.html")}, &err),
              1);
    // As root, Chromium runs without its sandbox: that is said too, once, first.
    QStringList expected{QStringLiteral("Failed: ") + server.Url("/gone.html") +
                             QStringLiteral(": the server answered 404 (not found)"),
                         QStringLiteral("1 of 2 converted")};
    if (::geteuid() == 0)
        expected.prepend(QStringLiteral("corvala-batch: running as root, so Chromium's sandbox "
                                        "is off; run it as a normal user to keep the sandbox on"));
    EXPECT_EQ(err.trimmed().split(u'\n'), expected) << err.toStdString();
    EXPECT_EQ(QFileInfo(log + QStringLiteral(".1")).size(), kMaxLogBytes + 10);
    const QString logged = QString::fromUtf8(ReadBytes(log));
    EXPECT_TRUE(logged.contains(QStringLiteral(" corvala-batch[")) &&
                logged.contains(QStringLiteral("corvala.convert: ") + server.Url("/gone.html")))
        << logged.toStdString();
    EXPECT_EQ(logged.count(QStringLiteral("sandbox is off")), ::geteuid() == 0 ? 1 : 0);
    EXPECT_EQ(RunBatch({"-q", "--verbose", "-o", out, server.Url("/gone.html")}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("corvala.convert: "))) << err.toStdString();
}

TEST_F(BatchTest, ASecondProcessConvertsBesideAFirstAndEachCleansUp) {
    TestHttpServer server;
    ServeSlowAndQuick(server);
    const QString out = MakeTestFolder(QStringLiteral("two"));
    const QString temp = UseOwnTemp();
    QProcess first;
    first.start(QStringLiteral(CORVALA_BATCH),
                {"--timeout", "600", "-o", out, server.Url("/slow.html")});
    ASSERT_TRUE(
        WaitFor([&] { return server.Requests().contains(QStringLiteral("/never.png")); }, kLimit));
    // The first one's Chromium is running: the second must not need its profile.
    QString err;
    EXPECT_EQ(RunBatch({"-o", out, server.Url("/quick.html")}, &err), 0) << err.toStdString();
    EXPECT_GT(PdfPages(out + QStringLiteral("/quick.pdf")), 0);
    ::kill(static_cast<pid_t>(first.processId()), SIGINT);
    ASSERT_TRUE(WaitFor([&] { return first.state() == QProcess::NotRunning; }, kLimit));
    // Each run's own Chromium profile is gone with it, Ctrl+C or not.
    EXPECT_EQ(QDir(temp).entryList({QStringLiteral("corvala-batch-*")}, QDir::AllEntries),
              QStringList());
}

// A run killed outright leaves its Chromium profile behind; the next run removes it, and
// never the folder of a run that is still going.
TEST_F(BatchTest, TheNextRunRemovesTheFolderOfAKilledRun) {
    TestHttpServer server;
    ServeSlowAndQuick(server);
    const QString out = MakeTestFolder(QStringLiteral("killed"));
    const QString temp = UseOwnTemp();
    auto folders = [&] {
        return QDir(temp).entryList({QStringLiteral("corvala-batch-*")},
                                    QDir::Dirs | QDir::NoDotAndDotDot);
    };
    QProcess killed;
    killed.start(QStringLiteral(CORVALA_BATCH),
                 {"--timeout", "600", "-o", out, server.Url("/slow.html")});
    ASSERT_TRUE(
        WaitFor([&] { return server.Requests().contains(QStringLiteral("/never.png")); }, kLimit));
    const QStringList left = folders();
    ASSERT_EQ(left.size(), 1);
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return killed.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(folders(), left);

    QProcess running;
    running.start(QStringLiteral(CORVALA_BATCH),
                  {"--timeout", "600", "-o", out, server.Url("/slow.html")});
    // One look at the folder: the new run makes its own before it removes the killed one's.
    QStringList busy;
    ASSERT_TRUE(WaitFor(
        [&] {
            busy = folders();
            return busy.size() == 1 && busy != left;
        },
        kLimit))
        << folders().join(u' ').toStdString();
    QString err;
    EXPECT_EQ(RunBatch({"-o", out, server.Url("/quick.html")}, &err), 0) << err.toStdString();
    EXPECT_EQ(folders(), busy); // the running one's stays
    ::kill(static_cast<pid_t>(running.processId()), SIGINT);
    ASSERT_TRUE(WaitFor([&] { return running.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(folders(), QStringList());
}

TEST_F(BatchTest, CtrlCStopsMergesWhatCompletedAndCleansUp) {
    TestHttpServer server;
    server.ServeHtml("/quick.html", Page("Quick", "<p>done soon</p>"));
    server.ServeHtml("/slow.html", Page("Slow", "<img src='/never.png'>"));
    TestHttpServer::Reply hang;
    hang.Hang = true;
    server.Serve("/never.png", hang);
    server.ServeHtml("/later.html", Page("Later", "<p>never started</p>"));
    const QString out = MakeTestFolder(QStringLiteral("stopped"));
    const QString report = MakeTestFolder(QStringLiteral("report")) + QStringLiteral("/r.jsonl");
    QProcess batch;
    batch.start(QStringLiteral(CORVALA_BATCH),
                {QStringLiteral("--single"), QStringLiteral("merged.pdf"),
                 QStringLiteral("--timeout"), QStringLiteral("600"), QStringLiteral("--jobs"),
                 QStringLiteral("1"), QStringLiteral("--report"), report, QStringLiteral("-o"), out,
                 server.Url("/quick.html"), server.Url("/slow.html"), server.Url("/later.html")});
    QByteArray err;
    ASSERT_TRUE(WaitFor(
        [&] {
            err += batch.readAllStandardError();
            return err.contains("Completed  ") &&
                   server.Requests().contains(QStringLiteral("/never.png"));
        },
        kLimit))
        << err.constData();
    ::kill(static_cast<pid_t>(batch.processId()), SIGINT);
    ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
    err += batch.readAllStandardError();
    EXPECT_EQ(batch.exitCode(), 1);
    EXPECT_TRUE(err.contains("Canceled: " + server.Url("/slow.html").toUtf8())) << err.constData();
    EXPECT_EQ(FilesUnder(out), QStringList{"merged.pdf"});
    EXPECT_GT(PdfPages(out + QStringLiteral("/merged.pdf")), 0);
    // The report names the PDF of the page in it, kept for the book until the same command
    // with --done finishes it, and what that run needs to do.
    QMap<QString, QJsonObject> lines;
    for (const QByteArray& line : ReadBytes(report).split('\n')) {
        if (!line.isEmpty()) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            lines.insert(entry.value("input").toString(), entry);
        }
    }
    ASSERT_EQ(lines.size(), 3) << ReadBytes(report).constData();
    const QJsonObject quick = lines.value(server.Url("/quick.html"));
    EXPECT_EQ(quick.value("status").toString(), QStringLiteral("completed"));
    const QString kept = quick.value("output").toString();
    EXPECT_TRUE(kept.startsWith(out + QStringLiteral("/.merged.pdf.pages/"))) << kept.toStdString();
    EXPECT_TRUE(PdfText(kept).contains(QStringLiteral("done soon"))) << kept.toStdString();
    EXPECT_EQ(quick.value("pages").toInt(), 1);
    EXPECT_EQ(lines.value(server.Url("/slow.html")).value("status").toString(),
              QStringLiteral("canceled"));
    EXPECT_EQ(lines.value(server.Url("/later.html")).value("status").toString(),
              QStringLiteral("not converted"));
}

} // namespace
