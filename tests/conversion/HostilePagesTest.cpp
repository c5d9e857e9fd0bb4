// Pages that try to be somewhere else than where they were asked for (a pop-up, a page that
// reloads itself without end, a refresh begun after the load), converted end to end by the
// real Chromium against pages served on 127.0.0.1.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "batch/BatchRunSupport.h"
#include "browser/BrowserEnvironment.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "tasks/ListRunner.h"
#include "tasks/TaskList.h"

#include <gtest/gtest.h>

#include <QDirIterator>

namespace {

constexpr int kLimit = 180000; // a safety net for a broken test, not a speed check

struct CRunList : CCorvalaTaskList {
    explicit CRunList(TaskListMode mode) : CCorvalaTaskList(mode) {}
    CTaskListRunner Runner{*this};
};

QByteArray Page(const QByteArray& title, const QByteArray& head, const QByteArray& body) {
    return "<html><head><title>" + title + "</title>" + head + "</head><body><h1>" + title +
           "</h1>" + body + "</body></html>";
}

using batch_test::FilesUnder;

class HostilePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Out = MakeTestFolder(QStringLiteral("out"));
        ASSERT_TRUE(Env.Create()) << Env.FailureText().toStdString();
        ASSERT_EQ(Pool.Create(2, &Env), 0);
    }

    // Runs the list to its end with these addresses; a page has `settleMs` after its load
    // to try what it tries.
    std::unique_ptr<CRunList> Run(TaskListMode mode, const QStringList& addresses,
                                  int settleMs = 0) {
        auto list = std::make_unique<CRunList>(mode);
        for (const QString& address : addresses)
            list->AddSource(address);
        CRunConfig config;
        config.Pacing = {2};
        config.Job.Limits.SettleMs = settleMs;
        // A page that never ends would fail at these limits rather than hold the test.
        config.Job.Limits.PageLoadTimeoutMs = 20000;
        config.Job.Limits.PrintTimeoutMs = 30000;
        config.Job.ExistingFilePolicy = EExistingFile::NewName;
        config.Pool = &Pool;
        config.Options.OutputFolder = Out;
        bool ended = false;
        QObject receiver;
        QObject::connect(&list->Runner, &CTaskListRunner::runEnded, &receiver,
                         [&] { ended = true; });
        EXPECT_EQ(list->Runner.StartTasks(config), 0);
        EXPECT_TRUE(WaitFor([&] { return ended; }, kLimit));
        return list;
    }

    QStringList RequestsFor(const QString& part) const {
        QStringList found;
        for (const QString& path : Server.Requests())
            if (path.contains(part))
                found << path;
        return found;
    }

    TestHttpServer Server;
    CBrowserEnvironment Env;
    CPrintToPDFBrowserManager Pool;
    QString Out;
};

// However a page asks for a new window (a script as it loads or later, a link or a form with
// a new window for their target, a frame inside it), the page is printed as itself and the
// pop-up's address is never asked for: it might be a logout or an order.
TEST_F(HostilePagesTest, APopUpIsRefusedAndThePageIsPrintedAsItself) {
    Server.ServeHtml("/popped.html", Page("Popped", "", "<p>the pop-up's text</p>"));
    Server.ServeHtml("/inner.html", "<script>window.open('/popped.html?frame');</script>");
    struct Case {
        const char* Path;
        QByteArray Body;
    };
    const Case cases[] = {
        {"/script.html", "<script>window.open('/popped.html?script', '_blank');</script>"},
        {"/noopener.html", "<script>window.open('/popped.html?noopener', '_blank', "
                           "'noopener');</script>"},
        {"/link.html", "<a id='l' target='_blank' href='/popped.html?link'>l</a>"
                       "<script>document.getElementById('l').click();</script>"},
        {"/form.html", "<form id='f' target='_blank' method='post' action='/popped.html?form'>"
                       "</form><script>document.getElementById('f').submit();</script>"},
        {"/frame.html", "<iframe src='/inner.html'></iframe>"},
        {"/later.html", "<script>addEventListener('load', () => setTimeout(() =>"
                        " window.open('/popped.html?later'), 100));</script>"},
    };
    QStringList addresses;
    for (const Case& c : cases) {
        const QByteArray name = QByteArray(c.Path).mid(1).replace(".html", "");
        Server.ServeHtml(QString::fromLatin1(c.Path),
                         Page(name, "", "<p>own text of " + name + "</p>" + c.Body));
        addresses << Server.Url(QString::fromLatin1(c.Path));
    }
    const auto list = Run(TaskListMode::Page2PDF, addresses, 1000);
    ASSERT_EQ(list->TaskCount(), int(std::size(cases)));
    for (int row = 0; row < list->TaskCount(); ++row) {
        const CTaskPtr task = list->TaskAt(row);
        SCOPED_TRACE(task->Options().URL().toStdString());
        ASSERT_TRUE(task->IsCompleted()) << task->FailureReason().toStdString();
        const QString name = QString::fromLatin1(cases[row].Path).mid(1).section(u'.', 0, 0);
        const QString text = PdfText(task->Destination().FilePath());
        EXPECT_TRUE(text.contains(QStringLiteral("own text of ") + name)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("pop-up"))) << text.toStdString();
    }
    EXPECT_EQ(RequestsFor(QStringLiteral("popped")), QStringList());
}

// An open that names no new window (this window as a redirect while the page loads, a frame
// of the page that a script writes into) goes on as the page meant it: refusing pop-ups
// must not leave a page half built.
TEST_F(HostilePagesTest, AnOpenThatNamesThisWindowOrAFrameOfThePageGoesOn) {
    Server.ServeHtml("/moved-here.html", Page("Moved", "", "<p>the page it moved to</p>"));
    Server.ServeHtml(
        "/self.html",
        Page("Self", "", "<script>window.open('/moved-here.html', '_self');</script>"));
    Server.ServeHtml("/written.html",
                     Page("Written", "",
                          "<iframe name='box' src='about:blank'></iframe><script>"
                          "const w = window.open('', 'box'); w.document.write("
                          "'<p>written into the frame</p>'); w.document.close();</script>"));
    const auto list =
        Run(TaskListMode::Page2PDF, {Server.Url("/self.html"), Server.Url("/written.html")}, 500);
    ASSERT_EQ(list->TaskCount(), 2);
    const CTaskPtr self = list->TaskAt(0);
    ASSERT_TRUE(self->IsCompleted()) << self->FailureReason().toStdString();
    EXPECT_TRUE(PdfText(self->Destination().FilePath()).contains(QStringLiteral("moved to")));
    const CTaskPtr written = list->TaskAt(1);
    ASSERT_TRUE(written->IsCompleted()) << written->FailureReason().toStdString();
    EXPECT_TRUE(PdfText(written->Destination().FilePath())
                    .contains(QStringLiteral("written into the frame")));
}

// A crawl follows the page's own links; a pop-up's page, and so its links, are not the
// site's.
TEST_F(HostilePagesTest, ACrawlFollowsThePagesOwnLinksAndNotThePopUps) {
    Server.ServeHtml("/index.html", Page("Home", "<script>window.open('/popped.html');</script>",
                                         "<a href='/own.html'>own</a>"));
    Server.ServeHtml("/own.html", Page("Own", "", "<p>the site's own page</p>"));
    Server.ServeHtml("/popped.html", Page("Popped", "", "<a href='/popchild.html'>child</a>"));
    Server.ServeHtml("/popchild.html", Page("Child", "", "<p>the pop-up's link</p>"));
    const auto list = Run(TaskListMode::Site2PDF, {Server.Url("/index.html")});
    const QString site = QStringLiteral("127.0.0.1_%1/").arg(Server.Port());
    EXPECT_EQ(FilesUnder(Out), (QStringList{site + "index.pdf", site + "own.pdf"}));
    EXPECT_EQ(list->CountRows().Completed, 2);
    EXPECT_EQ(RequestsFor(QStringLiteral("pop")), QStringList());
}

// A page that loads itself again and again fails as soon as that is clear, saying so; a
// page that reaches its place after a few redirects (of the server's, of its script's, or a
// "page moved" stub) is printed.
TEST_F(HostilePagesTest, APageThatKeepsLoadingItselfFailsAndOneThatMovesAFewTimesPrints) {
    Server.ServeHtml("/again.html", Page("Again", "<meta http-equiv='refresh' content='0'>", ""));
    Server.ServeHtml("/reload.html", Page("Reload", "", "<script>location.reload();</script>"));
    // Eight redirects of the server's, then a stub that moved.
    for (int hop = 0; hop < 8; ++hop) {
        TestHttpServer::Reply redirect;
        redirect.Status = 302;
        redirect.ExtraHeaders = "Location: /hop" + QByteArray::number(hop + 1) + ".html\r\n";
        Server.Serve(QStringLiteral("/hop%1.html").arg(hop), redirect);
    }
    Server.ServeHtml(
        "/hop8.html",
        Page("Stub", "<meta http-equiv='refresh' content='0; url=/moved.html'>", "<p>moved</p>"));
    Server.ServeHtml("/moved.html", Page("Moved", "", "<p>the moved page</p>"));
    // A script that walks through a few pages before it settles.
    Server.ServeHtml("/walk.html", Page("Walk", "",
                                        "<script>const n = +(location.search.slice(1)"
                                        " || 0); if (n < 6) location.replace("
                                        "'/walk.html?' + (n + 1));</script>"
                                        "<p>walked</p>"));
    const auto list =
        Run(TaskListMode::Page2PDF, {Server.Url("/again.html"), Server.Url("/reload.html"),
                                     Server.Url("/hop0.html"), Server.Url("/walk.html")});
    ASSERT_EQ(list->TaskCount(), 4);
    for (int row : {0, 1}) {
        const CTaskPtr task = list->TaskAt(row);
        SCOPED_TRACE(task->Options().URL().toStdString());
        EXPECT_FALSE(task->IsCompleted());
        EXPECT_TRUE(
            task->FailureReason().contains(QStringLiteral("the page keeps loading itself again")))
            << task->FailureReason().toStdString();
    }
    // Stopped after a few loads, not at a time limit.
    EXPECT_LE(RequestsFor(QStringLiteral("/again.html")).size(), 30);
    EXPECT_LE(RequestsFor(QStringLiteral("/reload.html")).size(), 30);
    const CTaskPtr moved = list->TaskAt(2);
    ASSERT_TRUE(moved->IsCompleted()) << moved->FailureReason().toStdString();
    EXPECT_TRUE(PdfText(moved->Destination().FilePath()).contains(QStringLiteral("moved page")));
    const CTaskPtr walked = list->TaskAt(3);
    ASSERT_TRUE(walked->IsCompleted()) << walked->FailureReason().toStdString();
    EXPECT_TRUE(PdfText(walked->Destination().FilePath()).contains(QStringLiteral("walked")));
    EXPECT_EQ(RequestsFor(QStringLiteral("/walk.html")).size(), 7);
}

// Only a refresh at once that the page had when its load ended is a redirect ("page moved"
// stubs, in a meta element or the HTTP header). One that a script begins after the load,
// however short, or one the page declares with a delay, however short, leaves the page
// printed as it was: Chromium counts the delay in whole seconds and starts 0.5 as soon as
// 0, right after the load.
TEST_F(HostilePagesTest, OnlyARefreshAtOnceThatThePageHasWhenItLoadsIsFollowed) {
    Server.ServeHtml("/elsewhere.html", Page("Elsewhere", "", "<p>not this page</p>"));
    Server.ServeHtml("/moved.html", Page("Moved", "", "<p>the moved page</p>"));
    const auto late = [](const QByteArray& delay) {
        return "<script>addEventListener('load', () => setTimeout(() =>"
               " { const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
               " m.content = '" +
               delay + "; url=/elsewhere.html'; document.head.appendChild(m); }, 100));</script>";
    };
    const auto meta = [](const QByteArray& content) {
        return "<meta http-equiv='refresh' content='" + content + "'>";
    };
    struct Case {
        const char* Name;
        QByteArray Head;
        QByteArray RefreshHeader; // empty: none
        bool Followed;
    };
    const Case cases[] = {
        {"late-0.5", late("0.5"), "", false},
        {"late-0", late("0"), "", false},
        {"head-0.5", meta("0.5; url=/elsewhere.html"), "", false},
        {"head-0.9", meta("0.9; url=/elsewhere.html"), "", false},
        {"head-upper-.5", "<meta http-equiv='REFRESH' content=' .5,url=/elsewhere.html'>", "",
         false},
        {"header-0.5", "", "0.5; url=/elsewhere.html", false},
        {"head-0", meta("0; url=/moved.html?head-0"), "", true},
        {"head-0.0", meta("0.0;url=/moved.html?head-0.0"), "", true},
        {"header-0", "", "0; url=/moved.html?header-0", true},
    };
    QStringList addresses;
    for (const Case& c : cases) {
        TestHttpServer::Reply reply;
        reply.Body = Page("Page", c.Head, "<p>stays here</p>");
        if (!c.RefreshHeader.isEmpty())
            reply.ExtraHeaders = "Refresh: " + c.RefreshHeader + "\r\n";
        const QString path = QStringLiteral("/%1.html").arg(QString::fromLatin1(c.Name));
        Server.Serve(path, reply);
        addresses << Server.Url(path);
    }
    const auto list = Run(TaskListMode::Page2PDF, addresses, 1500);
    ASSERT_EQ(list->TaskCount(), int(std::size(cases)));
    for (int row = 0; row < list->TaskCount(); ++row) {
        const CTaskPtr task = list->TaskAt(row);
        SCOPED_TRACE(task->Options().URL().toStdString());
        ASSERT_TRUE(task->IsCompleted()) << task->FailureReason().toStdString();
        const QString text = PdfText(task->Destination().FilePath());
        EXPECT_EQ(text.contains(QStringLiteral("stays here")), !cases[row].Followed)
            << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("the moved page")), cases[row].Followed)
            << text.toStdString();
        EXPECT_EQ(Server.Requests().count(QStringLiteral("/moved.html?") +
                                          QString::fromLatin1(cases[row].Name)),
                  cases[row].Followed ? 1 : 0);
    }
    EXPECT_EQ(RequestsFor(QStringLiteral("elsewhere")), QStringList());
}

} // namespace
