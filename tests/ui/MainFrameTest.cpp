// The main window (offscreen) and the single-instance hand-over.
#include "ui/window/MainFrame.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SingleInstance.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "tasks/TaskFileIO.h"
#include "tasks/TaskList.h"
#include "ui/bars/ControlBars.h"
#include "ui/bars/OptionsBar.h"
#include "ui/common/Commands.h"
#include "ui/common/MessageBox.h"
#include "ui/desktop/DesktopServices.h"
#include "ui/dialogs/SettingsSheet.h"
#include "ui/dialogs/UpdateCheckDlg.h"
#include "ui/tasklist/TaskListCtrl.h"
#include "ui/views/CorvalaView.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

// Fixture for the window tests. The settings are shared by the whole program, so the values the
// tests count on are put in place before the test body builds its CMainFrame.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppSettings().MaxSimultaneousTasks = 2;
        AppSettings().ShowOptionsBar = 1;
    }
};

TEST_F(MainFrameTest, ThreeTabsAndTheStoredTab) {
    struct Case {
        int Stored;
        int Shown;
    };
    // A number outside 0 to 2 falls back to the first tab, so 5 and -1 both show tab 0.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{5, 0}, Case{-1, 0}}) {
        // Set before the window is built, which is when it is read; hence a new window for each
        // case.
        AppSettings().ActiveTab = c.Stored;
        CMainFrame frame;
        EXPECT_EQ(frame.ActiveTab(), c.Shown) << c.Stored;
        EXPECT_EQ(frame.ControlBar()->Tabs()->count(), 3);
        EXPECT_EQ(frame.ControlBar()->Tabs()->tabText(1), QStringLiteral("Web Site to PDF"));
        EXPECT_EQ(frame.ControlBar()->Tabs()->tabToolTip(2),
                  QStringLiteral("Convert local HTML files to PDF in batch mode"));
    }
}

TEST_F(MainFrameTest, EveryModeHasItsToolBar) {
    CMainFrame frame;
    // Indexed by tab number. The HTML list alone has "Add Folder".
    const QStringList expected[3] = {
        {"Paste Page URL", "Add Page URLs", "Start", "Stop", "Delete", "Delete All"},
        {"Paste Site URL", "Add Site", "Start", "Stop", "Delete", "Delete All"},
        {"Paste HTML Files", "Add HTML Files", "Add Folder", "Start", "Stop", "Delete",
         "Delete All"}};
    for (int tab = 0; tab < 3; ++tab) {
        QStringList texts;
        // What the buttons show (menus add the keys to the same actions).
        for (QAction* action : frame.View(tab)->ToolBar()->ToolBar()->actions()) {
            // Separators, actions without a button and buttons without a text are passed over, so
            // the list holds just the words a user can read, in their order on the bar.
            if (QToolButton* button = frame.View(tab)->ToolBar()->Button(action);
                button && !action->isSeparator() && !button->text().isEmpty())
                texts << button->text();
        }
        EXPECT_EQ(texts, expected[tab]) << tab;
        EXPECT_EQ(frame.View(tab)->Action(Cmd::More)->toolTip(), QStringLiteral("More commands"));
        EXPECT_EQ(frame.View(tab)->Action(Cmd::Start)->statusTip(),
                  QStringLiteral("Start performing tasks"));
    }
}

TEST_F(MainFrameTest, ShowOptionsBarAppliesToAllTabs) {
    CMainFrame frame;
    // isVisible() is true only if all parents are shown as well, so without this the last check
    // could not succeed.
    frame.show();
    frame.ToggleOptionsBar();
    EXPECT_EQ(AppSettings().ShowOptionsBar, 0);
    for (int tab = 0; tab < 3; ++tab) {
        // Each tab is brought to the front before its bar is checked. On a tab in the background
        // the bar would count as not visible in any case, and the check would prove nothing.
        frame.SetActiveTab(tab);
        EXPECT_FALSE(frame.View(tab)->OptionsBar()->isVisible()) << tab;
    }
    frame.ToggleOptionsBar();
    // The loop has left tab 2 in front, so its bar can be visible again without another switch.
    EXPECT_TRUE(frame.View(2)->OptionsBar()->isVisible());
}

TEST_F(MainFrameTest, DropsGoToTheirListsWhateverTabIsShown) {
    const QString folder = MakeTestFolder(QStringLiteral("drop"));
    WriteBytes(folder + QStringLiteral("/a.html"), "x");
    WriteBytes(folder + QStringLiteral("/b.txt"), "x");
    // Of the three files a.html alone is expected in the list: b.txt is not HTML, and c.htm lies
    // in a subfolder, which a dropped folder does not bring along.
    WriteBytes(folder + QStringLiteral("/sub/c.htm"), "x");
    CMainFrame frame;
    frame.SetActiveTab(CMainFrame::SiteTab);
    // Calls the window's drop handling directly, without the drag events that would lead to it.
    auto drop = [&](QMimeData* mime) { frame.HandleDrop(mime, Qt::NoModifier); };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(folder)});
    drop(&files);
    EXPECT_EQ(ListSources(frame.View(CMainFrame::HtmlTab)),
              QStringList{folder + QStringLiteral("/a.html")});
    QMimeData text;
    // A line break of either kind separates addresses: "\r\n" here leaves no stray "\r" at the end
    // of the first one.
    text.setText(QStringLiteral("http://dropped.example/\r\nhttp://second.example/"));
    drop(&text);
    EXPECT_EQ(ListSources(frame.View(CMainFrame::PageTab)),
              QStringList({QStringLiteral("http://dropped.example/"),
                           QStringLiteral("http://second.example/")}));
    // The shown list got nothing, though both drops came while it was in front.
    EXPECT_TRUE(ListSources(frame.View(CMainFrame::SiteTab)).isEmpty());
}

// The status bar and the commands follow the shown list as it changes, with nothing to
// poll them.
TEST_F(MainFrameTest, TheStatusBarCountsTheShownList) {
    CMainFrame frame;
    frame.SetActiveTab(CMainFrame::PageTab);
    CCorvalaView* pages = frame.View(CMainFrame::PageTab);
    EXPECT_FALSE(pages->Action(Cmd::Start)->isEnabled());
    frame.AddURLs(QStringLiteral("http://a/\nhttp://b/"));
    // The summary is not required to change within the call that adds the addresses, so the test
    // lets events run until it does.
    EXPECT_TRUE(
        WaitFor([&] { return frame.StatusBar()->Summary() == QStringLiteral("2 items"); }, 20000))
        << frame.StatusBar()->Summary().toStdString();
    EXPECT_EQ(frame.StatusBar()->Message(), QStringLiteral("Ready"));
    // One and the same action was disabled while the list was empty; filling the list is what
    // enabled it.
    EXPECT_TRUE(pages->Action(Cmd::Start)->isEnabled());
    frame.SetActiveTab(CMainFrame::SiteTab);
    EXPECT_EQ(frame.StatusBar()->Summary(), QString());
    // A list that is not shown does not speak for the bar.
    frame.AddURLs(QStringLiteral("http://c/"));
    // Lets an update that may be waiting run, so that the empty summary below means the bar
    // ignored the hidden list and not that the news had yet to arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.StatusBar()->Summary(), QString());
    frame.SetActiveTab(CMainFrame::PageTab);
    // 2 + 1 addresses: the third went to the page list although the site tab was shown. The switch
    // brings the summary up to date at once.
    EXPECT_EQ(frame.StatusBar()->Summary(), QStringLiteral("3 items"));
}

TEST_F(MainFrameTest, ClosingSavesListsTabAndGeometry) {
    AppSettings().MainWindowLeft = 40;
    AppSettings().MainWindowTop = 50;
    AppSettings().MainWindowWidth = 900;
    AppSettings().MainWindowHeight = 500;
    {
        // The window lives in a block of its own, so that it is closed and destroyed before the
        // settings and the list files are read back.
        CMainFrame frame;
        // The stored size is that of the window without its frame, as geometry() gives it.
        EXPECT_EQ(frame.geometry().size(), QSize(900, 500));
        frame.show();
        frame.AddURLs(QStringLiteral("http://kept.example/"));
        frame.View(CMainFrame::SiteTab)->AddURL(QStringLiteral("http://site.example/"));
        frame.SetActiveTab(CMainFrame::HtmlTab);
        // Another size than the stored 900 x 500, so that the values found later can only come
        // from this window.
        frame.resize(800, 450);
        frame.close();
    }
    EXPECT_EQ(AppSettings().ActiveTab, 2);
    EXPECT_EQ(AppSettings().MainWindowWidth, 800);
    EXPECT_EQ(AppSettings().MainWindowHeight, 450);
    // The names under which the page list and the site list are stored. Each got one address
    // above.
    for (const char* mode : {"Page2PDF", "Site2PDF"}) {
        std::vector<CTaskPtr> tasks;
        LoadTaskList(GetTaskListPath(QString::fromLatin1(mode)), tasks);
        EXPECT_EQ(tasks.size(), 1u) << mode;
        // These tasks are copies read back for the test. Their end must not take any output files
        // with it.
        for (const CTaskPtr& task : tasks)
            task->SetDeleteOutputOnDestroy(false);
    }
}

TEST_F(MainFrameTest, AMaximisedWindowStoresNoGeometry) {
    CMainFrame frame;
    frame.showMaximized();
    // The window system may report the new state later than the call that asked for it. Closing
    // before that would store an ordinary window's geometry.
    ASSERT_TRUE(WaitFor([&] { return frame.isMaximized(); }, 10000));
    frame.close();
    // -1 stands for "nothing stored".
    EXPECT_EQ(AppSettings().MainWindowLeft, -1);
    EXPECT_EQ(AppSettings().MainWindowWidth, -1);
}

TEST_F(MainFrameTest, MenuSwitchesChangeTheSettings) {
    // Both switches start from a known 0, so one trigger has to give 1.
    AppSettings().AutoCloseApp = 0;
    AppSettings().AlwaysOnTopMainWindow = 0;
    CMainFrame frame;
    frame.MenuAction(Cmd::AutoQuit)->trigger();
    EXPECT_EQ(AppSettings().AutoCloseApp, 1);
    frame.MenuAction(Cmd::AlwaysOnTop)->trigger();
    EXPECT_EQ(AppSettings().AlwaysOnTopMainWindow, 1);
    // The flag is on the window that is already open, not just noted for the next start.
    EXPECT_TRUE(frame.windowFlags() & Qt::WindowStaysOnTopHint);
    frame.MenuAction(Cmd::ShowStatusBar)->trigger();
    // The status bar's switch is looked up after closing, so the test asks no more than that the
    // setting is right by then.
    frame.close();
    EXPECT_EQ(AppSettings().ShowStatusBar, 0);
}

// The command that no menu item issues: the stored connection settings tested, the outcome
// in a message box.
TEST_F(MainFrameTest, TheConnectionCommandTestsTheStoredSettings) {
    // The test blocks the main thread: the server answers from a thread of its own.
    QThread thread;
    // Starts the thread's event loop, which the server needs to answer requests.
    thread.start();
    // Made without a parent, because Qt does not move an object that has one to another thread.
    auto* server = new TestHttpServer;
    server->ServeHtml(QStringLiteral("/"), "<title>up</title>");
    qputenv("CORVALA_CONNECTION_TEST_URL", server->Url(QStringLiteral("/")).toUtf8());
    // The page and the address were dealt with before this line: from here on the server belongs
    // to the other thread and is not to be called directly from this one.
    server->moveToThread(&thread);
    // Finds a port on which nobody listens. Port 0 lets the system pick a free one, and after
    // close() a connection to it is refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    // Read before close(), as serverPort() gives 0 once the server has stopped listening.
    const int closedPort = closed.serverPort();
    closed.close();
    QStringList texts;
    // Collects the texts and answers at once, so no message box waits for a user.
    SetMessageBoxHook([&](const QString& text) {
        texts << text;
        return QMessageBox::Ok;
    });
    CMainFrame frame;
    AppSettings().ConnectionType = 1;
    frame.OnMenuCommand(Cmd::TestConnection);
    // With type 2 the test goes through the proxy set below, as the address in the expected
    // failure text shows. With type 1 it got through without one.
    AppSettings().ConnectionType = 2;
    AppSettings().ProxyServer = QStringLiteral("127.0.0.1");
    AppSettings().ProxyPort = closedPort;
    frame.OnMenuCommand(Cmd::TestConnection);
    // The hook refers to the local `texts`, so it has to go before the test ends.
    SetMessageBoxHook(nullptr);
    // The failure says what failed too.
    EXPECT_EQ(texts,
              (QStringList{"Internet Connection: OK!",
                           QStringLiteral("Internet Connection: Failed!\n\nPlease check your "
                                          "firewall/antivirus software settings, and make "
                                          "sure Corvala is not blocked.\n\nWhat failed: "
                                          "could not connect to the proxy 127.0.0.1:%1: "
                                          "connection refused.")
                               .arg(closedPort)}));
    // The server is deleted in the thread it belongs to, while that thread's loop still runs. The
    // blocking call returns after the deletion, so quit() cannot overtake it.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    // A QThread must not be destroyed while it is still running, so the test waits for its end.
    thread.wait();
}

TEST_F(MainFrameTest, TheSettingsCommandSavesAtOnceOnOkOnly) {
    CMainFrame frame;
    ASSERT_TRUE(frame.MenuAction(Cmd::AppSettings)->isEnabled());
    // Starts with 1 both in memory and in the store, so that the 0 at the end must come from the
    // sheet.
    AppSettings().AutoCheckUpdate = 1;
    AppSettings().Save();
    // The sheet is modal: answered from the event loop it runs.
    auto answer = [](bool ok) {
        // Queued before the command is triggered, since trigger() returns only when the sheet is
        // closed. `ok` is copied because the timer fires after this lambda has returned.
        QTimer::singleShot(0, [ok] {
            auto* sheet = qobject_cast<CSettingsSheet*>(QApplication::activeModalWidget());
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Settings"));
            // The box is unticked in both rounds; how the sheet is closed is all that differs.
            sheet->General()->AutoCheckBox()->setChecked(false);
            if (ok)
                sheet->accept();
            else
                sheet->reject();
        });
    };
    // Opens the store anew and reads the value there, so a change made in memory alone would not
    // pass.
    const auto stored = [] {
        return OpenSettingsStore()->value(QStringLiteral("Settings/AutoCheckUpdate")).toInt();
    };
    answer(false);
    frame.MenuAction(Cmd::AppSettings)->trigger();
    EXPECT_EQ(AppSettings().AutoCheckUpdate, 1);
    answer(true);
    frame.MenuAction(Cmd::AppSettings)->trigger();
    EXPECT_EQ(AppSettings().AutoCheckUpdate, 0);
    EXPECT_EQ(stored(), 0); // saved, not only at exit
}

TEST_F(MainFrameTest, UpdateChecksFromTheMenuAndAtStart) {
    // Nobody listens at the test's update address: the manual check says so.
    CMainFrame frame;
    ASSERT_TRUE(frame.MenuAction(Cmd::CheckForUpdates)->isEnabled());
    // Counts over the whole test: 1 after the manual check, 2 after the automatic one.
    QSignalSpy finished(frame.Updates(), &CUpdateChecker::finished);
    frame.MenuAction(Cmd::CheckForUpdates)->trigger();
    ASSERT_TRUE(frame.Updates()->ProgressDialog());
    // The button reading "OK" marks the end of the check; until then the message line is not
    // final.
    ASSERT_TRUE(WaitFor([&] {
        return frame.Updates()->ProgressDialog()->Button()->text() == QStringLiteral("OK");
    }));
    EXPECT_EQ(frame.Updates()->ProgressDialog()->MessageLine()->text(),
              QStringLiteral("Error: failed to get update information!"));
    frame.Updates()->ProgressDialog()->Button()->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    // The start-up's request: automatic, so not before its interval has passed.
    const qint64 last = ReadLastUpdateCheck();
    // With an interval of one day the manual check just made is too recent, so the automatic one
    // must not start. The failed check therefore counts as a check as well.
    AppSettings().AutoCheckUpdateDays = 1;
    frame.RunAutomaticUpdateCheck();
    EXPECT_FALSE(frame.Updates()->IsRunning());
    // The times are in seconds: 2 * 86400 = 172800 puts the last check two days back, beyond the
    // interval of one day.
    WriteLastUpdateCheck(last - 2 * 86400);
    frame.RunAutomaticUpdateCheck();
    EXPECT_TRUE(frame.Updates()->IsRunning());
    // An automatic check stays out of sight: no progress while it runs and, as the last line asks,
    // no result when it fails.
    EXPECT_FALSE(frame.Updates()->ProgressDialog());
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 2; }));
    EXPECT_FALSE(frame.Updates()->ResultDialog());
}

TEST_F(MainFrameTest, AutoQuitClosesTheWindowWhenTheLastRunEnds) {
    AppSettings().AutoCloseApp = 1;
    AppSettings().AutoShutdown = 0;
    CMainFrame frame;
    frame.show();
    CCorvalaView* view = frame.View(CMainFrame::PageTab);
    view->AddURL(QStringLiteral("http://done.example/"));
    CCorvalaTask* task = view->TaskList()->TaskAt(0).get();
    // Marks the task as done by hand, so that the run finds nothing to convert and needs no
    // network.
    task->State().Result = kResultCompleted;
    task->SetState(kStateFinished);
    view->OptionsBar()->SetOutputFolder(MakeTestFolder(QStringLiteral("out")));
    // Attached before the start, so that a run that ends quickly is not missed.
    QSignalSpy action(&frame, &CMainFrame::runEndedAction);
    // Nothing is left to convert: the run ends after its first pass.
    ASSERT_EQ(view->StartTasks(), 0);
    ASSERT_TRUE(WaitFor([&] { return !frame.isVisible(); }, 60000));
    ASSERT_EQ(action.count(), 1);
    // The value expected when closing is switched on and shutting down is not.
    EXPECT_EQ(action[0][0].toInt(), 2);
    EXPECT_FALSE(view->IsRunning());
}

// A run that goes on until stopped: every frame of the pool is taken, so nothing starts.
void StartEndlessRun(CMainFrame& frame, CCorvalaView* view) {
    // Each call takes one more frame out of the pool, and the loop ends when none is left. They
    // are not given back here, so the task added below has to wait.
    while (frame.Pool().GetFreeFrame()) {
    }
    view->AddURL(QStringLiteral("http://waiting.example/"));
    view->OptionsBar()->SetOutputFolder(MakeTestFolder(QStringLiteral("out")));
    // StartTasks() gives 0 here and also where there is nothing to convert, so 0 does not tell
    // whether the run goes on; IsRunning() does. An ASSERT in this helper leaves only the helper,
    // not the calling test.
    ASSERT_EQ(view->StartTasks(), 0);
    ASSERT_TRUE(view->IsRunning());
}

TEST_F(MainFrameTest, ClosingDuringARunNeitherPowersOffNorQuits) {
    int powerOffs = 0;
    // Stands in for the real shutdown: counts the call and answers 1.
    SetShutDownHook([&] { return ++powerOffs, 1; });
    // Both are switched on, so a run that ended by itself would have something to do. That makes
    // the zero counts below meaningful.
    AppSettings().AutoCloseApp = 1;
    AppSettings().AutoShutdown = 1;
    {
        CMainFrame frame;
        frame.show();
        QSignalSpy action(&frame, &CMainFrame::runEndedAction);
        CCorvalaView* view = frame.View(CMainFrame::PageTab);
        StartEndlessRun(frame, view);
        // The runs are stopped by the closing, they did not end; the window goes once
        // they have.
        frame.close();
        // close() has asked the run to stop but does not wait for it. The window stays until the
        // run has ended, which needs the event loop.
        EXPECT_TRUE(frame.isVisible());
        EXPECT_TRUE(view->Runner()->IsStopping());
        EXPECT_EQ(view->ActivityText(), QStringLiteral("Stopping..."));
        ASSERT_TRUE(WaitFor([&] { return !frame.isVisible(); }));
        EXPECT_FALSE(view->IsRunning());
        // No signal at all: a run cut short by closing is not treated as one that has ended.
        EXPECT_EQ(action.count(), 0);
    }
    EXPECT_EQ(powerOffs, 0);
    // Removed because it refers to the local counter.
    SetShutDownHook({});
}

// Once a run has ended, the status bar says how it went, where the tip of the button that
// started it stood; a tip shown later gives way to it again, and the next run replaces it.
TEST_F(MainFrameTest, AfterARunTheStatusBarSaysHowItWent) {
    CMainFrame frame;
    frame.show();
    CMyStatusBar* bar = frame.StatusBar();
    CCorvalaView* view = frame.View(CMainFrame::PageTab);
    QStatusTipEvent tip(view->Action(Cmd::Start)->statusTip());
    ASSERT_FALSE(tip.tip().isEmpty());
    QApplication::sendEvent(&frame, &tip);
    ASSERT_EQ(bar->Message(), tip.tip());
    const QString outcome = QStringLiteral("Web Page to PDF: 12 pages converted, 1 failed.");
    emit view->runFinished(12, 1, QStringLiteral("/home/u/PDF"));
    EXPECT_EQ(bar->Message(), outcome);
    QApplication::sendEvent(&frame, &tip);
    QStatusTipEvent gone{QString()};
    QApplication::sendEvent(&frame, &gone);
    EXPECT_EQ(bar->Message(), outcome);
    // Each list speaks of its own run.
    frame.SetActiveTab(CMainFrame::SiteTab);
    EXPECT_EQ(bar->Message(), QStringLiteral("Ready"));
    frame.SetActiveTab(CMainFrame::PageTab);
    EXPECT_EQ(bar->Message(), outcome);

    StartEndlessRun(frame, view);
    frame.UpdateStatus();
    EXPECT_TRUE(bar->Message().startsWith(QStringLiteral("Converting: ")))
        << bar->Message().toStdString();
    // Stopped before any page was done: nothing to tell.
    view->StopTasks();
    ASSERT_TRUE(WaitFor([&] { return !view->IsRunning(); }));
    frame.UpdateStatus();
    EXPECT_EQ(bar->Message(), QStringLiteral("Ready"));
}

TEST_F(MainFrameTest, ASessionSaveKeepsTheRunsGoingAndLaterChangesAreSavedAtTheEnd) {
    CMainFrame frame;
    frame.show();
    CCorvalaView* view = frame.View(CMainFrame::PageTab);
    StartEndlessRun(frame, view);
    frame.SaveState(); // what the session manager's request to save does
    EXPECT_TRUE(view->IsRunning());
    std::vector<CTaskPtr> saved;
    LoadTaskList(GetTaskListPath(QStringLiteral("Page2PDF")), saved);
    // The waiting task is saved although its run is still going on.
    EXPECT_EQ(saved.size(), 1u);
    // Added after the first save, so only a second one at closing can bring it into the file.
    view->AddURL(QStringLiteral("http://later.example/"));
    frame.close();
    ASSERT_TRUE(WaitFor([&] { return !frame.isVisible(); }));
    // The window is closed but the object is still there, and so its lists can still be read.
    EXPECT_EQ(ListSources(view), (QStringList{"http://waiting.example/", "http://later.example/"}));
    // Emptied so that the count below is that of the second load alone.
    saved.clear();
    LoadTaskList(GetTaskListPath(QStringLiteral("Page2PDF")), saved);
    EXPECT_EQ(saved.size(), 2u);
}

TEST_F(MainFrameTest, AWindowStoredOffTheScreensOpensOnOne) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    AppSettings().MainWindowLeft = screen.right() + 3000; // a screen that is gone
    AppSettings().MainWindowTop = screen.bottom() + 2000;
    AppSettings().MainWindowWidth = 700;
    AppSettings().MainWindowHeight = 500;
    CMainFrame frame;
    // The whole window has to be inside, not just a corner of it. With the size kept as well, it
    // must have been moved and not cut.
    EXPECT_TRUE(screen.contains(frame.geometry()))
        << frame.geometry().x() << "," << frame.geometry().y();
    EXPECT_EQ(frame.geometry().size(), QSize(700, 500));
}

TEST(FitOnScreens, KeepsAWindowWhereItCanBeGrabbed) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The cases are laid out from this corner, as the available area need not start at (0, 0).
    // QRect counts its last pixel as inside, so a 300 x 200 window in the bottom right corner
    // starts 299 and 199 pixels before it.
    const QPoint o = area.topLeft();
    const QRect inside(o + QPoint(10, 20), QSize(300, 200));
    EXPECT_EQ(FitOnScreens(inside), inside);
    // Partly off to the right, its top edge on the screen: the user put it there.
    const QRect partly(o + QPoint(area.width() - 200, 20), QSize(600, 200));
    // 200 of the 600 pixels are on the screen and 400 hang over the edge, and still nothing is
    // moved.
    EXPECT_EQ(FitOnScreens(partly), partly);
    // Its top edge above the screen: moved down.
    EXPECT_EQ(FitOnScreens(QRect(o + QPoint(10, -50), QSize(300, 200))),
              QRect(o + QPoint(10, 0), QSize(300, 200)));
    // On a screen that is gone: into the nearest corner of this one.
    EXPECT_EQ(FitOnScreens(QRect(o + QPoint(9000, 9000), QSize(300, 200))),
              QRect(area.bottomRight() - QPoint(299, 199), QSize(300, 200)));
    // Larger than the screen: shrunk to it.
    EXPECT_EQ(FitOnScreens(QRect(o - QPoint(100, 100), QSize(9000, 9000))), area);
}

// ---- single instance ----

// The later start runs on a thread of its own: it waits for the running instance's answer,
// which this thread's event loop gives.
bool HandOverTo(const QString& name, const QStringList& urls, const QStringList& files = {}) {
    // -1 until the other thread is done, then 1 or 0. Atomic, because one thread writes it while
    // the other polls it.
    std::atomic<int> result{-1};
    std::thread second([&] {
        // Built inside the thread that uses it, as a Qt object belongs to the thread that made it.
        CSingleInstance instance(name);
        result = instance.ActivateFirstInstance(urls, files) ? 1 : 0;
    });
    // Waiting this way keeps events running here, so the first instance can answer. A plain join()
    // at this point would leave the later start without one.
    WaitFor([&] { return result >= 0; }, 60000);
    // The thread refers to this function's locals, so it has to be over before they go.
    second.join();
    return result == 1;
}

bool HandOver(const QStringList& urls) {
    return HandOverTo(QStringLiteral("corvala-test"), urls);
}

TEST(SingleInstance, ALaterStartHandsItsAddressesOver) {
    CSingleInstance first(QStringLiteral("corvala-test"));
    // The lock decides who is first; listening comes after it.
    ASSERT_TRUE(first.TryLock());
    ASSERT_TRUE(first.Listen());
    QStringList received;
    int activations = 0;
    QObject::connect(&first, &CSingleInstance::urlsReceived,
                     [&](const QString& text) { received << text; });
    QObject::connect(&first, &CSingleInstance::activateRequested, [&] { ++activations; });

    // When the later start returns, the addresses have arrived.
    ASSERT_TRUE(HandOver({QStringLiteral("http://a/"), QStringLiteral("b c")}));
    // The addresses arrive as one text, one to a line. The blank in "b c" does not split it.
    EXPECT_EQ(received, QStringList{QStringLiteral("http://a/\nb c")});
    ASSERT_TRUE(HandOver({}));
    // One activation for two hand-overs: it came from the empty one, and addresses are not
    // accompanied by it.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(received.size(), 1);
}

TEST(SingleInstance, ALaterStartHandsItsFilesOverBesideItsAddresses) {
    CSingleInstance first(QStringLiteral("corvala-test"));
    ASSERT_TRUE(first.TryLock());
    ASSERT_TRUE(first.Listen());
    QStringList urls;
    // One entry for each signal, so the test also sees how often files were handed over.
    QList<QStringList> files;
    QObject::connect(&first, &CSingleInstance::urlsReceived,
                     [&](const QString& text) { urls << text; });
    QObject::connect(&first, &CSingleInstance::filesReceived,
                     [&](const QStringList& paths) { files << paths; });
    // A file name may hold a line break and anything else but a NUL.
    const QStringList paths{QStringLiteral("/tmp/a b.html"),
                            QString::fromUtf8("/tmp/two\nlines %1 # \xf0\x9f\x98\x80.htm")};
    ASSERT_TRUE(HandOverTo(QStringLiteral("corvala-test"), {QStringLiteral("http://a/")}, paths));
    // Both paths come in a single signal and unchanged, the line break, the %1 and the character
    // outside the basic plane included.
    EXPECT_EQ(files, QList<QStringList>{paths});
    EXPECT_EQ(urls, QStringList{QStringLiteral("http://a/")});
    ASSERT_TRUE(HandOverTo(QStringLiteral("corvala-test"), {}, {QStringLiteral("/tmp/c.html")}));
    EXPECT_EQ(files.size(), 2);
    // Still 1: a hand-over of files alone sends no empty text along.
    EXPECT_EQ(urls.size(), 1);
}

// What a later start hands over goes to its list, which the window then shows at the
// front, and the status bar says what came; the token the later start was launched with
// reaches the window, so that the desktop may let it come forward.
TEST(SingleInstance, AHandOverShowsTheListThatReceivedItAndSaysSo) {
    AppSettings().ShowDropBox = 0;
    CSingleInstance first(QStringLiteral("corvala-test"));
    ASSERT_TRUE(first.TryLock());
    ASSERT_TRUE(first.Listen());
    CMainFrame frame;
    frame.show();
    frame.SetActiveTab(CMainFrame::SiteTab);
    // The token that came with each hand-over, taken here before the window takes it (an
    // offscreen window has no desktop to give it to).
    QList<QByteArray> tokens;
    QObject::connect(&first, &CSingleInstance::urlsReceived,
                     [&] { tokens << first.TakeActivationToken(); });
    QObject::connect(&first, &CSingleInstance::filesReceived,
                     [&] { tokens << first.TakeActivationToken(); });
    frame.TakeHandOvers(&first);
    QStringList urls;
    for (int i = 1; i <= 7; ++i)
        urls << QStringLiteral("http://h.example/%1").arg(i);
    const QByteArray token = "corvala-test-token_TIME123";
    qputenv("XDG_ACTIVATION_TOKEN", token);
    const bool handed = HandOverTo(QStringLiteral("corvala-test"), urls);
    qunsetenv("XDG_ACTIVATION_TOKEN");
    ASSERT_TRUE(handed);
    EXPECT_EQ(ListSources(frame.View(CMainFrame::PageTab)), urls);
    EXPECT_EQ(frame.ActiveTab(), CMainFrame::PageTab);
    EXPECT_EQ(frame.StatusBar()->Message(), QStringLiteral("7 addresses added to Web Page to PDF"));

    const QString folder = MakeTestFolder(QStringLiteral("handed"));
    const QStringList files{folder + QStringLiteral("/a.html"), folder + QStringLiteral("/b.htm")};
    for (const QString& file : files)
        WriteBytes(file, "<p>x</p>");
    frame.SetActiveTab(CMainFrame::SiteTab);
    // A token that is no token (a line break in it) is not passed on.
    qputenv("DESKTOP_STARTUP_ID", "two\nlines");
    const bool handedFiles = HandOverTo(QStringLiteral("corvala-test"), {}, files);
    qunsetenv("DESKTOP_STARTUP_ID");
    ASSERT_TRUE(handedFiles);
    EXPECT_EQ(ListSources(frame.View(CMainFrame::HtmlTab)), files);
    EXPECT_EQ(frame.ActiveTab(), CMainFrame::HtmlTab);
    EXPECT_EQ(frame.StatusBar()->Message(), QStringLiteral("2 files added to HTML File to PDF"));
    EXPECT_EQ(tokens, (QList<QByteArray>{token, QByteArray()}));
}

TEST(SingleInstance, NobodyListeningMeansThisIsTheFirst) {
    // A socket file left behind by a crashed instance does not stop a new one: its lock
    // went with it.
    WriteBytes(CSingleInstance::SocketPath(QStringLiteral("corvala-stale")), "");
    CSingleInstance instance(QStringLiteral("corvala-stale"));
    ASSERT_TRUE(instance.TryLock());
    // Has to succeed although a file already lies at the socket's path.
    EXPECT_TRUE(instance.Listen());
}

TEST(SingleInstance, OneInstanceHoldsTheLockUntilItEnds) {
    // Held by pointer so that it can be ended before `second`, which is needed to see the lock
    // become free.
    auto first = std::make_unique<CSingleInstance>(QStringLiteral("corvala-lock"));
    ASSERT_TRUE(first->TryLock());
    CSingleInstance second(QStringLiteral("corvala-lock"));
    // The lock also keeps out a second object in the same process, which lets one test play both
    // parts.
    EXPECT_FALSE(second.TryLock());
    first.reset(); // as the kernel does for a process that ends, however it ends
    EXPECT_TRUE(second.TryLock());
}

TEST(SingleInstance, ARunningInstanceThatDoesNotAnswerIsNeverReplaced) {
    CSingleInstance first(QStringLiteral("corvala-busy"));
    ASSERT_TRUE(first.TryLock());
    ASSERT_TRUE(first.Listen());
    int received = 0;
    QObject::connect(&first, &CSingleInstance::urlsReceived, [&] { ++received; });
    // This thread (the first instance's) answers nothing while the later start waits.
    std::atomic<int> result{-1};
    std::thread second([&] {
        CSingleInstance later(QStringLiteral("corvala-busy"));
        // Short, so that the join() below does not hold up the test for long.
        later.TimeoutMs = 300;
        // True only if the later start fails at all three: getting the lock, listening in the
        // first one's place and being answered in time. Each step is tried once the one before it
        // has failed, as a real start would.
        result = !later.TryLock() && !later.Listen() && !later.ActivateFirstInstance({"http://a/"});
    });
    // join() blocks this thread without running its events, and that is what makes the first
    // instance deaf here.
    second.join();
    EXPECT_EQ(result, 1);
    // The socket file is still there: the later start did not remove it when it got no answer.
    EXPECT_TRUE(QFile::exists(CSingleInstance::SocketPath(QStringLiteral("corvala-busy"))));
    // Once it answers again, later starts reach it.
    EXPECT_TRUE(HandOverTo(QStringLiteral("corvala-busy"), {QStringLiteral("http://b/")}));
    // At least 1, not exactly 1: the address sent while nobody answered may still be delivered
    // once events run again.
    EXPECT_GE(received, 1);
}

} // namespace

namespace {

// At its smallest the window shows every tab beside the menu button; at 640 x 480 the page
// and PDF columns give way so that the size and status stay in sight, and the widths the
// user set come back when there is room.
TEST_F(MainFrameTest, AtItsSmallestEverythingShows) {
    CMainFrame frame;
    frame.show();
    // Qt raises this to the window's minimum size.
    frame.resize(1, 1);
    // The new layout is worked out through events, so the positions are read after they have run.
    QApplication::processEvents();
    const CMainControlBar* bar = frame.ControlBar();
    const QRect button = bar->MenuButton()->geometry();
    for (int tab = 0; tab < bar->Tabs()->count(); ++tab) {
        // tabRect() counts from the tab widget's corner and the button's geometry from the bar's,
        // so the tab is shifted into the bar's coordinates before the two are compared.
        const QRect rect = bar->Tabs()->tabRect(tab).translated(bar->Tabs()->pos());
        EXPECT_FALSE(rect.intersects(button)) << tab;
        EXPECT_LE(rect.right(), bar->width()) << tab;
    }
    // The widths in the settings, to be compared with the settings and with the list itself later.
    // Entry 2 belongs to the source column and entry 3 to the PDF column.
    const int wanted[] = {AppSettings().ColumnWidth[2], AppSettings().ColumnWidth[3]};
    frame.resize(640, 480);
    QApplication::processEvents();
    const CTaskListCtrl* list = frame.ActiveView()->ListCtrl();
    const int status = CCorvalaTaskList::ColStatus;
    // At least 60 pixels of the status column, counted from its left edge, must lie within the
    // visible part of the list.
    EXPECT_LE(list->columnViewportPosition(status) + 60, list->viewport()->width());
    EXPECT_EQ(AppSettings().ColumnWidth[2], wanted[0]); // not the user's widths
    EXPECT_EQ(AppSettings().ColumnWidth[3], wanted[1]);
    frame.resize(1600, 800);
    QApplication::processEvents();
    // With room again the columns return to the stored widths, which is possible because the
    // narrow ones were not written over them.
    EXPECT_EQ(list->columnWidth(CCorvalaTaskList::ColSource), wanted[0]);
    EXPECT_EQ(list->columnWidth(CCorvalaTaskList::ColPdf), wanted[1]);
}

} // namespace
