// The real Chromium and Poppler against pages this test serves on 127.0.0.1.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "browser/BrowserEnvironment.h"
#include "browser/CdpConnection.h"
#include "conversion/PrintToPDFBrowserManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>

#include <thread>

#include <signal.h>
#include <sys/stat.h>

namespace {

constexpr int kLimit = 90000; // a safety net for a broken test, not a speed check

// What a print's answer was, for assertions.
constexpr int kPrintWritten = 1;
constexpr int kPrintFailed = -1;

// A request's answer as kNavLoaded / kNavFailed, or kNavStarted while there is none.
int LoadState(const CTabRequestPtr& load) {
    return !load->IsAnswered() ? kNavStarted : load->Succeeded() ? kNavLoaded : kNavFailed;
}

class PrintToPdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        Server.ServeHtml("/page", "<html><head><title>First page</title></head>"
                                  "<body><h1>Hello</h1><p>Some text.</p></body></html>");
        Out = MakeTestFolder(QStringLiteral("out"));
        ASSERT_TRUE(Env.Create()) << Env.FailureText().toStdString();
        ASSERT_EQ(Pool.Create(1, &Env), 0);
        Browser = &Pool.GetAt(0)->Browser;
    }

    // Loads a page and waits until the navigation has ended one way or the other.
    int Load(const QString& address) {
        LastLoad = Browser->LoadPage(address);
        WaitFor([&] { return LastLoad->IsAnswered(); }, kLimit);
        return LoadState(LastLoad);
    }

    int Print(const QString& path, const PDFSettings& settings) {
        const CTabRequestPtr print = Browser->PrintPageToPdf(path, settings);
        WaitFor([&] { return print->IsAnswered(); }, kLimit);
        return !print->IsAnswered() ? 0 : print->Succeeded() ? kPrintWritten : kPrintFailed;
    }

    // The last page's title as the tab tells it.
    QString Title() const { return LastLoad->Title(); }

    int PageTargets() {
        int count = -1;
        Env.Connection()->Send(
            QStringLiteral("Target.getTargets"), {}, QString(), [&](const CCdpResult& r) {
                count = 0;
                for (const QJsonValue v : r.Result.value("targetInfos").toArray())
                    count += v.toObject().value("type").toString() == QStringLiteral("page");
            });
        WaitFor([&] { return count >= 0; }, kLimit);
        return count;
    }

    TestHttpServer Server;
    CBrowserEnvironment Env;
    CPrintToPDFBrowserManager Pool;
    CPrintToPDFBrowserWnd* Browser = nullptr;
    CTabRequestPtr LastLoad;
    QString Out;
};

TEST_F(PrintToPdfTest, LoadsAndPrintsLetterLandscapeByDefault) {
    ASSERT_EQ(Load(Server.Url("/page")), kNavLoaded) << Browser->LastError().toStdString();
    EXPECT_EQ(Title(), QStringLiteral("First page"));
    const QString pdf = Out + QStringLiteral("/page.pdf");
    ASSERT_EQ(Print(pdf, PDFSettings()), kPrintWritten) << Browser->LastError().toStdString();
    const QString info = PdfInfo(pdf);
    EXPECT_TRUE(info.contains(QStringLiteral("792 x 612 pts (letter)"))) << info.toStdString();
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList{"page.pdf"}); // no partial file left
}

// Each request of a tab gets its own answer: a load left for the next one is answered
// (failed) at once, and the next page's outcome and title are that page's only.
TEST_F(PrintToPdfTest, EveryRequestGetsItsOwnAnswer) {
    TestHttpServer::Reply hang;
    hang.Hang = true;
    Server.Serve("/hang", hang);
    ASSERT_EQ(Load(Server.Url("/page")), kNavLoaded); // the tab has a page before
    const CTabRequestPtr left = Browser->LoadPage(Server.Url("/hang"));
    ASSERT_TRUE(
        WaitFor([&] { return Server.Requests().contains(QStringLiteral("/hang")); }, kLimit));
    ASSERT_EQ(Load(Server.Url("/page")), kNavLoaded) << LastLoad->Error().toStdString();
    ASSERT_TRUE(left->IsAnswered());
    EXPECT_FALSE(left->Succeeded());
    EXPECT_FALSE(left->DocumentArrived());
    ASSERT_TRUE(WaitFor([&] { return !LastLoad->TitlePending(); }, kLimit));
    EXPECT_EQ(Title(), QStringLiteral("First page"));
    EXPECT_EQ(left->Title(), QString());

    // A load stopped at its limit leaves its tab once the page is done with: a fresh tab,
    // at once, not when (or if) another page comes.
    const CTabRequestPtr stuck = Browser->LoadPage(Server.Url("/hang"));
    ASSERT_TRUE(
        WaitFor([&] { return Server.Requests().count(QStringLiteral("/hang")) == 2; }, kLimit));
    const int targets = Browser->TargetsCreated();
    Browser->StopLoading(stuck);
    Browser->FinishPage();
    EXPECT_TRUE(WaitFor([&] { return Browser->TargetsCreated() == targets + 1; }, kLimit));
    ASSERT_EQ(Load(Server.Url("/page")), kNavLoaded) << LastLoad->Error().toStdString();
    EXPECT_EQ(Browser->TargetsCreated(), targets + 1);
}

TEST_F(PrintToPdfTest, PrintsA4Portrait) {
    ::umask(027); // the user's own choice of who may read new files
    ASSERT_EQ(Load(Server.Url("/page")), kNavLoaded);
    PDFSettings a4;
    a4.Orientation = 0;
    a4.PageWidth = 8.27;
    a4.PageHeight = 11.69;
    const QString pdf = Out + QStringLiteral("/a4.pdf");
    ASSERT_EQ(Print(pdf, a4), kPrintWritten);
    const QString info = PdfInfo(pdf);
    // Chromium rounds the size to its own units: pdfinfo still names it A4, upright.
    EXPECT_TRUE(info.contains(QStringLiteral("595.92 x 841.92 pts (A4)"))) << info.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pdf).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // like any other file the user creates
}

TEST_F(PrintToPdfTest, APdfAddressGivesThatPdfAndAnotherFileFails) {
    const QByteArray pdf = ReadBytes(QStringLiteral(CORVALA_FIXTURES "/links.pdf"));
    Server.Serve("/report.pdf", {200, "application/pdf", pdf, {}});
    Server.Serve("/files.zip", {200, "application/zip", QByteArray(2048, 'z'), {}});
    ASSERT_EQ(Load(Server.Url("/report.pdf")), kNavLoaded) << Browser->LastError().toStdString();
    EXPECT_EQ(Title(), QString()); // not the page shown before it
    const QString out = Out + QStringLiteral("/report.pdf");
    ASSERT_EQ(Print(out, PDFSettings()), kPrintWritten) << Browser->LastError().toStdString();
    EXPECT_EQ(ReadBytes(out), pdf); // the document itself, not a print of a viewer

    EXPECT_EQ(Load(Server.Url("/files.zip")), kNavFailed);
    EXPECT_TRUE(Browser->LastError().contains(QStringLiteral("application/zip")))
        << Browser->LastError().toStdString();
    // And pages print as pages again.
    ASSERT_EQ(Load(Server.Url("/page")), kNavLoaded);
    ASSERT_EQ(Print(Out + QStringLiteral("/page.pdf"), PDFSettings()), kPrintWritten);
    EXPECT_NE(ReadBytes(Out + QStringLiteral("/page.pdf")), pdf);
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), (QStringList{"page.pdf", "report.pdf"}));
}

// The copy of a PDF address's document is cancelled as a print is: its answer and the disk
// agree, a whole copy or nothing, and nothing is left beside the output.
TEST_F(PrintToPdfTest, ACancelReachesTheCopyOfAPdfAddress) {
    QByteArray pdf = ReadBytes(QStringLiteral(CORVALA_FIXTURES "/links.pdf"));
    pdf += QByteArray(8 << 20, ' '); // long enough to copy that the cancel comes first
    Server.Serve("/large.pdf", {200, "application/pdf", pdf, {}});
    ASSERT_EQ(Load(Server.Url("/large.pdf")), kNavLoaded) << Browser->LastError().toStdString();
    const QString out = Out + QStringLiteral("/large.pdf");
    const CTabRequestPtr print = Browser->PrintPageToPdf(out, PDFSettings());
    Browser->CancelPrint(print);
    ASSERT_TRUE(WaitFor([&] { return print->IsAnswered(); }, kLimit));
    WaitFor([] { return false; }, 1000); // a copy that would go on meanwhile
    if (print->Succeeded()) {
        EXPECT_EQ(ReadBytes(out), pdf);
        EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden), QStringList{"large.pdf"});
    } else {
        EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// A PDF address is somebody else's file: one past the bound fails, with nothing left in the
// temporary folder or the output.
TEST_F(PrintToPdfTest, APdfAddressLargerThanTheBoundFails) {
    QByteArray big = ReadBytes(QStringLiteral(CORVALA_FIXTURES "/links.pdf"));
    big += QByteArray(3 << 20, ' '); // still a PDF, three megabytes more
    Server.Serve("/big.pdf", {200, "application/pdf", big, {}});
    Browser->MaxDocumentBytes = 1 << 20;
    EXPECT_EQ(Load(Server.Url("/big.pdf")), kNavFailed);
    EXPECT_TRUE(Browser->LastError().contains(QStringLiteral("larger than 1 MiB")))
        << Browser->LastError().toStdString();
    EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::Files), QStringList());
}

// Records every title the page reports, not only the last.
class TitleRecorder : public CPrintToPDFBrowserWnd {
public:
    QStringList Titles;

protected:
    void OnDocumentTitleChanged(const QString& title) override {
        Titles << title;
        CPrintToPDFBrowserWnd::OnDocumentTitleChanged(title);
    }
};

TEST_F(PrintToPdfTest, OnlyTheTopDocumentsTitleNamesThePage) {
    // An iframe of the same site, added after the load, with titles of its own; it finally
    // renames the page itself, which does count.
    Server.ServeHtml("/framed", "<title>Main</title><body>Main text<script>"
                                "addEventListener('load', () => setTimeout(() => {"
                                "const f = document.createElement('iframe'); f.src = '/inner';"
                                "document.body.appendChild(f); }, 100));</script></body>");
    Server.ServeHtml("/inner", "<title>Inner</title><script>setTimeout(() => {"
                               "document.title = 'Inner later';"
                               "parent.document.title = 'Main renamed'; }, 100);</script>");
    TitleRecorder window;
    ASSERT_TRUE(window.Create(&Env));
    const CTabRequestPtr load = window.LoadPage(Server.Url("/framed"));
    ASSERT_TRUE(WaitFor([&] { return load->Succeeded(); }, kLimit));
    ASSERT_TRUE(WaitFor([&] { return load->Title() == QStringLiteral("Main renamed"); }, kLimit));
    EXPECT_FALSE(window.Titles.contains(QStringLiteral("Inner")));
    EXPECT_FALSE(window.Titles.contains(QStringLiteral("Inner later")));
}

TEST_F(PrintToPdfTest, PageRangesTagsAndOutlineReachThePdf) {
    QByteArray body = "<title>Long</title>";
    for (int section = 0; section < 6; ++section) {
        body += "<h1>Section " + QByteArray::number(section) + "</h1>";
        for (int line = 0; line < 60; ++line)
            body += "<p>Line " + QByteArray::number(line) + "</p>";
    }
    Server.ServeHtml("/long", body);
    ASSERT_EQ(Load(Server.Url("/long")), kNavLoaded);
    PDFSettings settings;
    settings.Tagged = 1;
    settings.PageRanges = QStringLiteral("2-3");
    settings.MarginTop = settings.MarginBottom = settings.MarginLeft = settings.MarginRight = 1;
    settings.ScaleFactor = 0.5;
    const QString pdf = Out + QStringLiteral("/long.pdf");
    ASSERT_EQ(Print(pdf, settings), kPrintWritten) << Browser->LastError().toStdString();
    const QString info = PdfInfo(pdf);
    EXPECT_EQ(PdfPages(pdf), 2) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Tagged:          yes"))) << info.toStdString();
    EXPECT_TRUE(ReadBytes(pdf).contains("/Outlines")); // the headings as an outline
    // The first page was left out: its first lines are not there.
    EXPECT_FALSE(PdfText(pdf).contains(QStringLiteral("Section 0")));
}

TEST_F(PrintToPdfTest, PrintIntoAMissingFolderFails) {
    ASSERT_EQ(Load(Server.Url("/page")), kNavLoaded);
    EXPECT_EQ(Print(Out + QStringLiteral("/no/such/folder/x.pdf"), PDFSettings()), kPrintFailed);
    EXPECT_TRUE(Browser->LastError().startsWith(QStringLiteral("Failure at Page.printToPDF")));
}

TEST_F(PrintToPdfTest, UnreachableAnd404PagesFail) {
    QTcpServer closed; // a port that was open and is no longer listened on
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_EQ(Load(Server.Url("/missing")), kNavFailed);
    EXPECT_TRUE(Browser->LastError().contains(QStringLiteral("404")));
    Server.Serve("/error", {500, "text/html", "<title>boom</title>oops", {}});
    EXPECT_EQ(Load(Server.Url("/error")), kNavFailed);
    EXPECT_EQ(Load(QStringLiteral("http://127.0.0.1:%1/").arg(port)), kNavFailed);
    EXPECT_TRUE(Browser->LastError().contains(QStringLiteral("ERR_CONNECTION_REFUSED")));
    // And the window still works afterwards.
    EXPECT_EQ(Load(Server.Url("/page")), kNavLoaded) << Browser->LastError().toStdString();
}

TEST_F(PrintToPdfTest, RepairsAnAddressWithoutScheme) {
    // Chromium refuses "://127.0.0.1:port/page"; the repair tries https:// first, which this
    // plain HTTP server sees as a TLS handshake and cannot answer, and then plain http.
    const QString typed = QStringLiteral("://127.0.0.1:%1/page").arg(Server.Port());
    EXPECT_EQ(Load(typed), kNavLoaded) << Browser->LastError().toStdString();
    EXPECT_EQ(Title(), QStringLiteral("First page"));
    const QStringList requests = Server.Requests(); // Chromium may try the handshake again
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first(), QStringLiteral("<tls>"));
    EXPECT_EQ(requests.last(), QStringLiteral("/page"));
    EXPECT_EQ(requests.count(QStringLiteral("/page")), 1);
    EXPECT_EQ(LastLoad->UsedAddress(),
              QStringLiteral("http://127.0.0.1:%1/page").arg(Server.Port()));
}

TEST_F(PrintToPdfTest, RefusedAddressMentioningHttpIsNotRepaired) {
    EXPECT_EQ(Load(QStringLiteral("http//127.0.0.1 page")), kNavFailed);
    EXPECT_TRUE(Server.Requests().isEmpty());
    EXPECT_EQ(Browser->LastError(), QStringLiteral("the address is not a valid web address"));
}

// A pop-up is refused before it asks for anything: the page is printed as itself.
TEST_F(PrintToPdfTest, APopUpIsRefusedAndThePagePrintsAsItself) {
    Server.ServeHtml("/opener", "<title>Opener</title>opener's text"
                                "<script>window.open('/popped', '_blank');</script>");
    Server.ServeHtml("/popped", "<title>Popped</title>popped");
    ASSERT_EQ(Load(Server.Url("/page")), kNavLoaded); // the tab's own target is there
    const int before = PageTargets();
    ASSERT_EQ(Load(Server.Url("/opener")), kNavLoaded);
    ASSERT_TRUE(WaitFor([&] { return !LastLoad->TitlePending(); }, kLimit));
    EXPECT_EQ(Title(), QStringLiteral("Opener"));
    const QString pdf = Out + QStringLiteral("/opener.pdf");
    ASSERT_EQ(Print(pdf, PDFSettings()), kPrintWritten) << Browser->LastError().toStdString();
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("opener's text")))
        << PdfText(pdf).toStdString();
    EXPECT_TRUE(WaitFor([&] { return PageTargets() <= before; }, kLimit));
    EXPECT_FALSE(Server.Requests().contains(QStringLiteral("/popped")));
}

TEST_F(PrintToPdfTest, AlertDoesNotStallThePage) {
    Server.ServeHtml("/alert", "<title>Alert</title><script>alert('hi'); confirm('sure?');"
                               "document.title = 'After';</script>");
    ASSERT_EQ(Load(Server.Url("/alert")), kNavLoaded);
    EXPECT_EQ(Title(), QStringLiteral("After"));
}

TEST_F(PrintToPdfTest, DownloadWritesNoFile) {
    Server.Serve("/file.bin", {200, "application/octet-stream", QByteArray(4096, 'x'),
                               "Content-Disposition: attachment; filename=file.bin\r\n"});
    const int state = Load(Server.Url("/file.bin"));
    EXPECT_NE(state, kNavStarted);
    QCoreApplication::processEvents();
    for (const QString& folder : {TestRoot(), QDir::currentPath()}) {
        QProcess find;
        find.start(QStringLiteral("find"),
                   {folder, QStringLiteral("-name"), QStringLiteral("file.bin*")});
        find.waitForFinished();
        EXPECT_TRUE(find.readAllStandardOutput().isEmpty()) << folder.toStdString();
    }
}

TEST_F(PrintToPdfTest, FollowsATitleChangedByScript) {
    // Set through document.title, and added as an element after the load.
    Server.ServeHtml("/retitle", "<title>Before</title><script>"
                                 "setTimeout(() => document.title = 'Changed', 200);</script>");
    Server.ServeHtml("/addtitle",
                     "<p>No title yet</p><script>setTimeout(() => {"
                     "const t = document.createElement('title'); t.textContent = 'Added';"
                     "document.head.appendChild(t); }, 200);</script>");
    ASSERT_EQ(Load(Server.Url("/retitle")), kNavLoaded);
    EXPECT_TRUE(WaitFor([&] { return Title() == QStringLiteral("Changed"); }, kLimit));
    ASSERT_EQ(Load(Server.Url("/addtitle")), kNavLoaded);
    EXPECT_TRUE(WaitFor([&] { return Title() == QStringLiteral("Added"); }, kLimit));
}

TEST_F(PrintToPdfTest, ATitleSetByTheLoadHandlerIsKnownOnceNoReadIsPending) {
    // What a converter names the PDF after, with no settling pause at all.
    Server.ServeHtml("/onload", "<title>Loading</title>"
                                "<body onload=\"document.title = 'Set on load'\">Text</body>");
    ASSERT_EQ(Load(Server.Url("/onload")), kNavLoaded);
    ASSERT_TRUE(WaitFor([&] { return !LastLoad->TitlePending(); }, kLimit));
    EXPECT_EQ(Title(), QStringLiteral("Set on load"));
}

TEST_F(PrintToPdfTest, ChromiumKilledWhilePrintingFailsThePrintAndTheNextPagePrints) {
    // The page holds its print up for a minute (its beforeprint handler is busy), so the
    // kill always comes while Chromium is printing, however fast the machine.
    Server.ServeHtml("/big", "<title>Big</title><p>Printed slowly</p><script>"
                             "addEventListener('beforeprint', () => {"
                             "const end = Date.now() + 60000; while (Date.now() < end) {} });"
                             "</script>");
    ASSERT_EQ(Load(Server.Url("/big")), kNavLoaded);
    const int starts = Env.StartCount();
    const QString pdf = Out + QStringLiteral("/big.pdf");
    const CTabRequestPtr print = Browser->PrintPageToPdf(pdf, PDFSettings());
    QCoreApplication::processEvents(); // the print is asked of Chromium
    // Debian's program is a script that starts Chromium as its child: killing the script
    // alone leaves Chromium printing. Chromium runs in a process group of its own, and all
    // of it goes, as in a crash.
    ::kill(-static_cast<pid_t>(Env.ProcessId()), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return print->IsAnswered(); }, kLimit));
    EXPECT_FALSE(print->Succeeded());
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList());

    ASSERT_EQ(Load(Server.Url("/page")), kNavLoaded) << Browser->LastError().toStdString();
    EXPECT_GT(Env.StartCount(), starts);
    EXPECT_EQ(Print(Out + QStringLiteral("/after.pdf"), PDFSettings()), kPrintWritten);
}

TEST(BrowserPool, HandsOutFramesInOrderAndNeverTwice) {
    CBrowserEnvironment env; // not started: frames exist without a browser
    CPrintToPDFBrowserManager pool;
    ASSERT_EQ(pool.Create(3, &env), 0);
    EXPECT_EQ(pool.GetFreeFrame(), pool.GetAt(0));
    EXPECT_EQ(pool.GetFreeFrame(), pool.GetAt(1));
    pool.GetAt(0)->Busy = 0;
    EXPECT_EQ(pool.GetFreeFrame(), pool.GetAt(0));
    EXPECT_EQ(pool.GetFreeFrame(), pool.GetAt(2));
    EXPECT_EQ(pool.GetFreeFrame(), nullptr);
}

TEST(BrowserPool, ConcurrentSchedulersNeverShareAFrame) {
    CBrowserEnvironment env;
    CPrintToPDFBrowserManager pool;
    ASSERT_EQ(pool.Create(5, &env), 0);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (pool.GetFreeFrame())
                ++taken;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(taken, 5);
}

TEST(BrowserEnvironmentBroken, PagesFailAtOnceWithChromiumsOwnReason) {
    // A Chromium that ends at once, as one does whose profile another Chromium holds.
    const QString fake = TestRoot() + QStringLiteral("/chromium");
    WriteBytes(fake, "#!/bin/sh\n"
                     "echo '[1:1:1213/000000.000000:ERROR:process_singleton_posix.cc(358)] "
                     "Failed to create a ProcessSingleton for your profile directory.' >&2\n"
                     "exit 21\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("CORVALA_CHROMIUM", QFile::encodeName(fake));
    CBrowserEnvironment env;
    ASSERT_TRUE(env.Create()); // it starts; it just does not stay
    CPrintToPDFBrowserManager pool;
    ASSERT_EQ(pool.Create(1, &env), 0);
    CPrintToPDFBrowserWnd& browser = pool.GetAt(0)->Browser;
    const CTabRequestPtr load = browser.LoadPage(QStringLiteral("http://127.0.0.1:9/"));
    // Not after the page's time limit (none is set here): as soon as Chromium is given up.
    ASSERT_TRUE(WaitFor([&] { return LoadState(load) == kNavFailed; }, kLimit));
    EXPECT_TRUE(env.HasFailed());
    EXPECT_TRUE(browser.LastError().contains(QStringLiteral("ProcessSingleton")))
        << browser.LastError().toStdString();
    // A page asked for later fails at once too.
    const CTabRequestPtr again = browser.LoadPage(QStringLiteral("http://127.0.0.1:9/again"));
    EXPECT_TRUE(WaitFor([&] { return LoadState(again) == kNavFailed; }, kLimit));
}

TEST(BrowserEnvironmentMissing, PagesFailWithAClearReason) {
    qputenv("CORVALA_CHROMIUM", "/nonexistent/chromium");
    CBrowserEnvironment env;
    EXPECT_FALSE(env.Create());
    EXPECT_TRUE(env.FailureText().contains(QStringLiteral("Chromium was not found")));
    CPrintToPDFBrowserManager pool;
    ASSERT_EQ(pool.Create(1, &env), 0);
    CPrintToPDFBrowserWnd& browser = pool.GetAt(0)->Browser;
    const CTabRequestPtr load = browser.LoadPage(QStringLiteral("http://127.0.0.1:9/"));
    ASSERT_TRUE(WaitFor([&] { return LoadState(load) == kNavFailed; }, kLimit));
    EXPECT_EQ(load->Error(), env.FailureText());
    const CTabRequestPtr print =
        browser.PrintPageToPdf(TestRoot() + QStringLiteral("/x.pdf"), PDFSettings());
    EXPECT_TRUE(WaitFor([&] { return print->IsAnswered() && !print->Succeeded(); }, kLimit));
}

} // namespace
