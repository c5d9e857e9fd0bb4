// The desktop program as a user meets it: started for real (in this process, or as the
// `corvala` program offscreen and under a private X server), converting a page served on
// 127.0.0.1 with the real Chromium and Poppler, ending in order and starting again.
#include "NetTestServers.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "app/AppFolders.h"
#include "app/SingleInstance.h"
#include "settings/AppSettings.h"
#include "tasks/TaskFileIO.h"
#include "ui/bars/ControlBars.h"
#include "ui/bars/OptionsBar.h"
#include "ui/common/Commands.h"
#include "ui/common/MessageBox.h"
#include "ui/dialogs/FileExistsDlg.h"
#include "ui/views/CorvalaView.h"
#include "ui/window/CorvalaApp.h"
#include "ui/window/MainFrame.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <csignal>

namespace {

constexpr int kLimit = 180000; // a safety net for a broken test, not a speed check

QStringList SavedSources(const QString& mode) {
    std::vector<CTaskPtr> tasks;
    LoadTaskList(GetTaskListPath(mode), tasks);
    QStringList sources;
    for (const CTaskPtr& task : tasks) {
        sources << task->Options().URL();
        task->SetDeleteOutputOnDestroy(false);
    }
    return sources;
}

TEST(Desktop, ConvertsAPageAndKeepsUnfinishedTasksAcrossARestart) {
    SetMessageBoxHook([](const QString&) { return QMessageBox::Ok; });
    TestHttpServer server;
    server.ServeHtml(QStringLiteral("/guide.html"),
                     "<html><head><title>Guide</title></head><body><h1>Guide</h1>"
                     "<p>Some text to print.</p></body></html>");
    server.Serve(QStringLiteral("/gone.html"), {404, "text/html", "<h1>Not here</h1>", {}, false});
    const QString out = MakeTestFolder(QStringLiteral("pdf"));
    const QString good = server.Url(QStringLiteral("/guide.html"));
    const QString bad = server.Url(QStringLiteral("/gone.html"));
    QString failedStatus;
    {
        CCorvalaApp app;
        ASSERT_EQ(app.InitInstance({QStringLiteral("corvala")}), 1);
        CCorvalaView* view = app.MainFrame()->View(CMainFrame::PageTab);
        view->OptionsBar()->SetOutputFolder(out);
        view->AddURLs({good, bad});
        view->ExecuteCommand(Cmd::Start);
        ASSERT_TRUE(view->IsRunning());
        // The left pane says what the run does while it runs, and how it went afterwards.
        app.MainFrame()->UpdateStatus();
        EXPECT_TRUE(
            app.MainFrame()->StatusBar()->Message().startsWith(QStringLiteral("Converting: ")))
            << app.MainFrame()->StatusBar()->Message().toStdString();
        CCorvalaTaskList* list = view->TaskList();
        ASSERT_TRUE(WaitFor([&] { return !view->IsRunning(); }, kLimit));
        app.MainFrame()->UpdateStatus();
        EXPECT_FALSE(
            app.MainFrame()->StatusBar()->Message().startsWith(QStringLiteral("Converting: ")));
        const CTaskPtr done = list->TaskAt(0);
        ASSERT_TRUE(done->IsCompleted()) << done->FailureReason().toStdString();
        EXPECT_EQ(done->State().StatusText(), QStringLiteral("Completed"));
        const QString pdf = done->Destination().FilePath();
        EXPECT_EQ(QFileInfo(pdf).absolutePath(), out);
        EXPECT_EQ(PdfPages(pdf), 1);
        const CThumbnail thumbnail = done->Destination().Thumbnail();
        EXPECT_EQ(thumbnail.Height, AppSettings().ThumbnailHeight);
        EXPECT_GT(thumbnail.Width, 0);
        EXPECT_TRUE(list->TaskAt(1)->IsFailed());
        // Why, for the user: the row's tip.
        EXPECT_TRUE(list->data(list->index(1, CCorvalaTaskList::ColStatus), Qt::ToolTipRole)
                        .toString()
                        .contains(QStringLiteral("404")));
        failedStatus = list->TaskAt(1)->State().StatusText();
        EXPECT_FALSE(failedStatus.isEmpty());
        app.MainFrame()->UpdateStatus();
        EXPECT_EQ(app.MainFrame()->StatusBar()->Message(),
                  QStringLiteral("Web Page to PDF: 1 page converted, 1 failed."));
        EXPECT_EQ(view->SummaryText(), QStringLiteral("2 items: 1 completed, 1 failed"));
        app.MainFrame()->close();
        app.ExitInstance();
        EXPECT_TRUE(QFile::exists(pdf)); // closing keeps the user's PDFs
    }
    {
        CCorvalaApp app;
        ASSERT_EQ(app.InitInstance({QStringLiteral("corvala")}), 1);
        CCorvalaTaskList* list = app.MainFrame()->View(CMainFrame::PageTab)->TaskList();
        ASSERT_EQ(list->TaskCount(), 1); // the completed task is gone
        const CTaskPtr back = list->TaskAt(0);
        EXPECT_EQ(back->Options().URL(), bad);
        EXPECT_TRUE(back->IsFailed());
        EXPECT_EQ(list->data(list->index(0, CCorvalaTaskList::ColStatus)).toString(), failedStatus);
        app.MainFrame()->close();
    }
    SetMessageBoxHook({});
}

// "Save as a single PDF" run twice (a page added in between): the second merged file holds
// every row's page, the name box shows the name each merge got, and no row names a file
// that is gone.
TEST(Desktop, ASecondSinglePdfRunMergesEveryRowAndTheNameBoxShowsTheMergedFile) {
    QStringList messages;
    SetMessageBoxHook([&](const QString& text) {
        messages << text;
        return QMessageBox::Ok;
    });
    TestHttpServer server;
    for (const char* name : {"one", "two"})
        server.ServeHtml(QStringLiteral("/%1.html").arg(QLatin1String(name)),
                         "<html><head><title>" + QByteArray(name) + "</title></head><body><p>" +
                             QByteArray(name) + "</p></body></html>");
    const QString out = MakeTestFolder(QStringLiteral("pdf"));
    {
        CCorvalaApp app;
        ASSERT_EQ(app.InitInstance({QStringLiteral("corvala")}), 1);
        AppSettings().Overwrite = EExistingFile::NewName;
        CCorvalaView* view = app.MainFrame()->View(CMainFrame::PageTab);
        CCorvalaOptionsBar* bar = view->OptionsBar();
        bar->SetOutputFolder(out);
        bar->SingleCheck()->setChecked(true);
        bar->SetSingleFileNameText(QStringLiteral("all.pdf"));
        view->AddURLs({server.Url(QStringLiteral("/one.html"))});
        for (const QString& expected : {QStringLiteral("all.pdf"), QStringLiteral("all (1).pdf")}) {
            view->ExecuteCommand(Cmd::Start);
            ASSERT_TRUE(view->IsRunning());
            ASSERT_TRUE(WaitFor([&] { return !view->IsRunning(); }, kLimit));
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(bar->NameBox()->currentText(), expected);
            EXPECT_EQ(bar->NameBox()->itemText(0), expected);
            view->AddURLs({server.Url(QStringLiteral("/two.html"))});
        }
        EXPECT_EQ(PdfPages(out + QStringLiteral("/all.pdf")), 1);
        EXPECT_EQ(PdfPages(out + QStringLiteral("/all (1).pdf")), 2);
        const QString text = PdfText(out + QStringLiteral("/all (1).pdf"));
        EXPECT_TRUE(text.contains(QStringLiteral("one")) && text.contains(QStringLiteral("two")))
            << text.toStdString();
        CCorvalaTaskList* list = view->TaskList();
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(list->data(list->index(row, CCorvalaTaskList::ColPdf)).toString(),
                      QStringLiteral("all (1).pdf"));
        EXPECT_EQ(QDir(out).entryList(QDir::Files),
                  (QStringList{"all (1).pdf", "all.pdf"})); // the pages' own PDFs went
        EXPECT_EQ(messages, QStringList());
        app.MainFrame()->close();
        app.ExitInstance();
    }
    SetMessageBoxHook({});
}

// A page whose PDF exists asks the user; the run goes on with its other pages meanwhile,
// and the window with it. A stop closes the question and cancels that page alone, leaving
// the user's file; at the next run the user's new name is the page's PDF.
TEST(Desktop, AnOpenFileExistsQuestionHoldsOnlyItsOwnPage) {
    SetMessageBoxHook([](const QString&) { return QMessageBox::Ok; });
    TestHttpServer server;
    for (const char* name : {"asked", "free"})
        server.ServeHtml(QStringLiteral("/%1.html").arg(QLatin1String(name)),
                         "<html><body><p>" + QByteArray(name) + "</p></body></html>");
    const QString out = MakeTestFolder(QStringLiteral("pdf"));
    WriteBytes(out + QStringLiteral("/asked.pdf"), "the user's own file");
    auto question = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CZinniaAutoCloseOverwriteDlg*>(widget);
            if (dialog && dialog->isVisible())
                return dialog;
        }
        return static_cast<CZinniaAutoCloseOverwriteDlg*>(nullptr);
    };
    {
        CCorvalaApp app;
        ASSERT_EQ(app.InitInstance({QStringLiteral("corvala")}), 1);
        AppSettings().Overwrite = EExistingFile::Ask;
        AppSettings().AutoCloseOverwriteDlg = 0;
        CCorvalaView* view = app.MainFrame()->View(CMainFrame::PageTab);
        view->OptionsBar()->SetOutputFolder(out);
        view->AddURLs(
            {server.Url(QStringLiteral("/asked.html")), server.Url(QStringLiteral("/free.html"))});
        CCorvalaTaskList* list = view->TaskList();
        view->ExecuteCommand(Cmd::Start);
        ASSERT_TRUE(WaitFor([&] { return question() != nullptr; }, kLimit));
        // The other page converts while the question is open.
        ASSERT_TRUE(WaitFor([&] { return list->TaskAt(1)->IsCompleted(); }, kLimit));
        EXPECT_NE(question(), nullptr);
        EXPECT_TRUE(view->IsRunning());
        view->ExecuteCommand(Cmd::Stop);
        ASSERT_TRUE(WaitFor([&] { return !view->IsRunning(); }, kLimit));
        EXPECT_EQ(question(), nullptr);
        EXPECT_EQ(list->TaskAt(0)->State().StatusText(), QStringLiteral("Canceled"));
        EXPECT_EQ(ReadBytes(out + QStringLiteral("/asked.pdf")), "the user's own file");

        view->ExecuteCommand(Cmd::Start);
        ASSERT_TRUE(WaitFor([&] { return question() != nullptr; }, kLimit));
        question()->NameEdit()->setText(QStringLiteral("asked again"));
        question()->accept();
        ASSERT_TRUE(WaitFor([&] { return !view->IsRunning(); }, kLimit));
        const CTaskPtr asked = list->TaskAt(0);
        ASSERT_TRUE(asked->IsCompleted()) << asked->FailureReason().toStdString();
        EXPECT_EQ(asked->Destination().FilePath(), out + QStringLiteral("/asked again.pdf"));
        EXPECT_EQ(PdfPages(asked->Destination().FilePath()), 1);
        EXPECT_EQ(ReadBytes(out + QStringLiteral("/asked.pdf")), "the user's own file");
        app.MainFrame()->close();
        app.ExitInstance();
    }
    SetMessageBoxHook({});
}

// ---- the program itself ----

class ProgramTest : public ::testing::Test {
protected:
    QString SocketPath() const { return CSingleInstance::SocketPath(QStringLiteral("corvala")); }

    // Starts `corvala` with `args` and waits until it listens for later starts.
    void StartFirst(QProcess& program, const QStringList& args, const QProcessEnvironment& env,
                    QProcess::ProcessChannelMode mode = QProcess::ForwardedErrorChannel) {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(mode);
        program.start(QStringLiteral(CORVALA_EXE), args);
        ASSERT_TRUE(program.waitForStarted());
        // Listening, not merely a socket file (one may be left by a killed program).
        auto listening = [&] {
            QLocalSocket socket;
            socket.connectToServer(SocketPath());
            return socket.waitForConnected(100);
        };
        WaitFor([&] { return listening() || program.state() == QProcess::NotRunning; }, kLimit);
        ASSERT_EQ(program.state(), QProcess::Running) << "exit code " << program.exitCode();
    }

    // Ends it as the session's end would, and waits for the orderly exit.
    void Stop(QProcess& program) {
        // A process that is gone has no id; kill(0) would hit this test's whole group.
        ASSERT_GT(program.processId(), 0) << "the program ended by itself";
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(kLimit));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    QProcessEnvironment Offscreen() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
};

// Help, the version and a mistyped option are answered on the terminal, with no display
// at all, and none of them starts the program.
TEST_F(ProgramTest, HelpVersionAndUnknownOptionsAnswerWithoutAWindow) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    struct Case {
        QStringList args;
        int status;
        QString out; // how standard output begins
        QString err; // how standard error begins
    };
    const QList<Case> cases = {
        {{"--help"}, 0, "Usage: corvala [options] [ADDRESS|FILE...]\n", ""},
        {{"-h"}, 0, "Usage: corvala ", ""},
        {{"/?"}, 0, "Usage: corvala ", ""},
        {{"--version"},
         0,
         QStringLiteral("corvala %1\n").arg(QString::fromLatin1(kProgramVersion)),
         ""},
        // The one line, and where to read more: not the whole help over it.
        {{"http://a.example/", "--bogus"},
         2,
         "",
         "corvala: unknown option --bogus\nTry 'corvala --help' for more information.\n"},
    };
    for (const Case& c : cases) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(CORVALA_EXE), c.args);
        ASSERT_TRUE(program.waitForFinished(kLimit)) << c.args.join(u' ').toStdString();
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitCode(), c.status) << c.args.join(u' ').toStdString();
        // Nothing, when nothing is expected.
        EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.toStdString();
        EXPECT_TRUE(c.err.isEmpty() ? err.isEmpty() : err.startsWith(c.err)) << err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(SocketPath()));
    EXPECT_EQ(SavedSources(QStringLiteral("Page2PDF")), QStringList());
}

TEST_F(ProgramTest, AddressesOfASecondStartGoToTheRunningProgram) {
    QProcess first;
    StartFirst(first, {QStringLiteral("http://a.example/"), QStringLiteral("http://b.example/")},
               Offscreen());
    QProcess second;
    second.setProcessEnvironment(Offscreen());
    second.start(QStringLiteral(CORVALA_EXE),
                 {QStringLiteral("http://c.example/"), QStringLiteral("http://d.example/")});
    ASSERT_TRUE(second.waitForFinished(kLimit));
    EXPECT_EQ(second.exitCode(), 0);
    Stop(first);
    EXPECT_EQ(
        SavedSources(QStringLiteral("Page2PDF")),
        QStringList({QStringLiteral("http://a.example/"), QStringLiteral("http://b.example/"),
                     QStringLiteral("http://c.example/"), QStringLiteral("http://d.example/")}));
}

class StopSignalTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

// The session's end (SIGTERM) and a closed terminal or dropped ssh session (SIGHUP) end the
// program in order: its lists are saved with what came last, and nothing of it is left.
TEST_P(StopSignalTest, SavesTheListsAndEndsInOrder) {
    QProcess first;
    StartFirst(first, {QStringLiteral("http://a.example/")}, Offscreen());
    QProcess second;
    second.setProcessEnvironment(Offscreen());
    second.start(QStringLiteral(CORVALA_EXE), {QStringLiteral("http://b.example/")});
    ASSERT_TRUE(second.waitForFinished(kLimit));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_GT(first.processId(), 0) << "the program ended by itself";
    ::kill(static_cast<pid_t>(first.processId()), GetParam());
    ASSERT_TRUE(first.waitForFinished(kLimit));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(
        SavedSources(QStringLiteral("Page2PDF")),
        QStringList({QStringLiteral("http://a.example/"), QStringLiteral("http://b.example/")}));
    EXPECT_FALSE(QFileInfo::exists(SocketPath()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGHUP ? "SIGHUP" : "SIGTERM");
                         });

// "Open With Corvala" in a file manager: local HTML files, by path or file: address, go to
// the HTML list, also when they are handed to a running Corvala from another folder.
TEST_F(ProgramTest, LocalHtmlFilesGoToTheHtmlListAlsoThroughASecondStart) {
    const QString root = TestRoot() + QStringLiteral("/pages");
    const QString a = root + QStringLiteral("/a.html");
    const QString b = root + QString::fromUtf8("/sub/b %1 # \xf0\x9f\x98\x80.htm");
    WriteBytes(a, "<p>a</p>");
    WriteBytes(b, "<p>b</p>");
    QProcess first;
    first.setWorkingDirectory(root);
    StartFirst(first, {QStringLiteral("a.html"), QStringLiteral("http://a.example/")}, Offscreen());
    QProcess second;
    second.setProcessEnvironment(Offscreen());
    second.setWorkingDirectory(root + QStringLiteral("/sub"));
    second.start(QStringLiteral(CORVALA_EXE), {QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded),
                                               QStringLiteral("missing.html")});
    ASSERT_TRUE(second.waitForFinished(kLimit));
    EXPECT_EQ(second.exitCode(), 0);
    Stop(first);
    EXPECT_EQ(SavedSources(QStringLiteral("HTML2PDF")), (QStringList{a, b}));
    EXPECT_EQ(SavedSources(QStringLiteral("Page2PDF")).size(), 2); // the address, "missing.html"
    EXPECT_EQ(SavedSources(QStringLiteral("Page2PDF")).first(),
              QStringLiteral("http://a.example/"));
}

TEST_F(ProgramTest, TasksAddedBeforeAKillAreThereAtTheNextStart) {
    const QStringList added{QStringLiteral("http://a.example/"),
                            QStringLiteral("http://b.example/")};
    QProcess first;
    StartFirst(first, added, Offscreen());
    // Saved soon after they were added, not only at an orderly exit.
    ASSERT_TRUE(WaitFor([&] { return SavedSources(QStringLiteral("Page2PDF")) == added; }, kLimit));
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(kLimit));
    // The next start is the first instance again (its lock went with the killed one) and
    // has both tasks.
    QProcess again;
    StartFirst(again, {}, Offscreen());
    Stop(again);
    EXPECT_EQ(SavedSources(QStringLiteral("Page2PDF")), added);
}

TEST_F(ProgramTest, TheStartUpCheckOffersANewerVersionOnlyWhenAllowed) {
    ClearProxyEnvironment();
    NetServer server;
    ASSERT_TRUE(server.Ok());
    server.Publish(QStringLiteral("update.xml"),
                   "<Updates><Application><Version>9.9.9</Version><DownloadURL>https://x/"
                   "</DownloadURL></Application></Updates>");
    QProcessEnvironment env = Offscreen();
    env.insert(QStringLiteral("CORVALA_UPDATE_URL"),
               server.Url(QStringLiteral("/files/update.xml")));
    QProcess program;
    StartFirst(program, {}, env, QProcess::SeparateChannels);
    QByteArray errors;
    ASSERT_TRUE(WaitFor(
        [&] {
            errors += program.readAllStandardError();
            return errors.contains("A newer version of Corvala is available: 9.9.9.");
        },
        kLimit))
        << errors.constData();
    Stop(program); // with the result dialog open
    EXPECT_EQ(server.Hits(QStringLiteral("/files/update.xml")), 1);
    EXPECT_GT(ReadLastUpdateCheck(), 0);

    // Switched off: nothing is fetched, and no check is even begun.
    AppSettings().Load();
    AppSettings().AutoCheckUpdate = 0;
    AppSettings().Save();
    WriteLastUpdateCheck(0);
    QProcess quiet;
    StartFirst(quiet, {}, env);
    Stop(quiet);
    EXPECT_EQ(server.Hits(QStringLiteral("/files/update.xml")), 1);
    EXPECT_EQ(ReadLastUpdateCheck(), 0);
}

// A private X server for one test, without a window manager (windows are where the
// program puts them).
class PrivateXServer {
public:
    PrivateXServer() {
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1280x800x24")});
        if (m_xvfb.waitForStarted() && WaitFor([&] { return m_xvfb.canReadLine(); }, kLimit))
            m_display = QStringLiteral(":") + QString::fromLatin1(m_xvfb.readLine()).trimmed();
    }
    ~PrivateXServer() {
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
    }
    QString Display() const { return m_display; }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        // The X keyboard library hands strndup a buffer without a final NUL, which the strict
        // string checks of an AddressSanitizer build report; that is not this program's code.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":strict_string_checks=0"));
        return env;
    }
    // What xwininfo says of the window with this title ("" when there is none).
    QString WindowInfo(const QString& title) const {
        QProcess info;
        info.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-display"), m_display, QStringLiteral("-name"), title});
        info.waitForFinished(kLimit);
        return info.exitCode() == 0 ? QString::fromLocal8Bit(info.readAllStandardOutput())
                                    : QString();
    }

private:
    QProcess m_xvfb;
    QString m_display;
};

TEST_F(ProgramTest, StartsUnderARealXServer) {
    PrivateXServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb is part of scripts/setup";
    QProcess program;
    StartFirst(program, {QStringLiteral("http://x.example/")}, x.Environment());
    Stop(program);
    EXPECT_EQ(SavedSources(QStringLiteral("Page2PDF")),
              QStringList{QStringLiteral("http://x.example/")});
}

TEST_F(ProgramTest, TheDropBoxIsShownAtItsPlaceOnlyWhenSwitchedOn) {
    PrivateXServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb is part of scripts/setup";
    AppSettings().Load();
    AppSettings().ShowDropBox = 1;
    AppSettings().DropBoxLeft = 100;
    AppSettings().DropBoxTop = 200;
    AppSettings().Save();
    const QString title = QStringLiteral("Corvala Drop Box");
    QProcess program;
    StartFirst(program, {}, x.Environment());
    QString info;
    ASSERT_TRUE(WaitFor(
        [&] {
            info = x.WindowInfo(title);
            return info.contains(QStringLiteral("IsViewable"));
        },
        kLimit))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Absolute upper-left X:  100")));
    EXPECT_TRUE(info.contains(QStringLiteral("Absolute upper-left Y:  200")));
    EXPECT_TRUE(info.contains(QStringLiteral("Width: 48")));
    EXPECT_TRUE(info.contains(QStringLiteral("Height: 48")));
    Stop(program);

    AppSettings().Load();
    AppSettings().ShowDropBox = 0;
    AppSettings().Save();
    QProcess hidden;
    StartFirst(hidden, {}, x.Environment());
    // The main window is up (it listens once shown); the box never is.
    ASSERT_TRUE(WaitFor(
        [&] {
            return x.WindowInfo(QStringLiteral("Corvala")).contains(QStringLiteral("IsViewable"));
        },
        kLimit));
    EXPECT_FALSE(x.WindowInfo(title).contains(QStringLiteral("IsViewable")));
    Stop(hidden);
}

} // namespace
