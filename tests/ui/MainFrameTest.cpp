// The main window (offscreen) and the single-instance hand-over.
#include "ui/MainFrame.h"
#include "TestSupport.h"
#include "app/SingleInstance.h"
#include "settings/AppSettings.h"
#include "tasks/TaskFileIO.h"
#include "ui/Commands.h"
#include "ui/ControlBars.h"
#include "ui/OptionsBar.h"
#include "views/CorvalaView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolBar>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

QStringList ListSources(CCorvalaView* view) {
    QStringList sources;
    for (int row = 0; row < view->TaskList()->TaskCount(); ++row)
        sources << view->TaskList()->TaskAt(row)->Options().URL();
    return sources;
}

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
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{5, 0}, Case{-1, 0}}) {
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
    const QStringList expected[3] = {
        {"Paste Page URL", "Add Page URLs", "Start", "Stop", "Delete", "Delete All"},
        {"Paste Site URL", "Add Site", "Start", "Stop", "Delete", "Delete All"},
        {"Paste HTML Files", "Add HTML Files", "Add Folder", "Start", "Stop", "Delete",
         "Delete All"}};
    for (int tab = 0; tab < 3; ++tab) {
        QStringList texts;
        for (QAction* action : frame.View(tab)->ToolBar()->ToolBar()->actions()) {
            if (!action->isSeparator() && !action->text().isEmpty())
                texts << action->text();
        }
        EXPECT_EQ(texts, expected[tab]) << tab;
        EXPECT_EQ(frame.View(tab)->Action(Cmd::More)->toolTip(), QStringLiteral("More commands"));
        EXPECT_EQ(frame.View(tab)->Action(Cmd::Start)->statusTip(),
                  QStringLiteral("Start performing tasks"));
    }
}

TEST_F(MainFrameTest, ShowOptionsBarAppliesToAllTabs) {
    CMainFrame frame;
    frame.show();
    frame.ToggleOptionsBar();
    EXPECT_EQ(AppSettings().ShowOptionsBar, 0);
    for (int tab = 0; tab < 3; ++tab) {
        frame.SetActiveTab(tab);
        EXPECT_FALSE(frame.View(tab)->OptionsBar()->isVisible()) << tab;
    }
    frame.ToggleOptionsBar();
    EXPECT_TRUE(frame.View(2)->OptionsBar()->isVisible());
}

TEST_F(MainFrameTest, DropsGoToTheirListsWhateverTabIsShown) {
    const QString folder = MakeTestFolder(QStringLiteral("drop"));
    WriteBytes(folder + QStringLiteral("/a.html"), "x");
    WriteBytes(folder + QStringLiteral("/b.txt"), "x");
    WriteBytes(folder + QStringLiteral("/sub/c.htm"), "x");
    CMainFrame frame;
    frame.SetActiveTab(CMainFrame::SiteTab);
    auto drop = [&](QMimeData* mime) { frame.HandleDrop(mime, Qt::NoModifier); };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(folder)});
    drop(&files);
    EXPECT_EQ(ListSources(frame.View(CMainFrame::HtmlTab)),
              QStringList{folder + QStringLiteral("/a.html")});
    QMimeData text;
    text.setText(QStringLiteral("http://dropped.example/\r\nhttp://second.example/"));
    drop(&text);
    EXPECT_EQ(ListSources(frame.View(CMainFrame::PageTab)),
              QStringList({QStringLiteral("http://dropped.example/"),
                           QStringLiteral("http://second.example/")}));
    EXPECT_TRUE(ListSources(frame.View(CMainFrame::SiteTab)).isEmpty());
}

TEST_F(MainFrameTest, TheStatusBarCountsTheShownList) {
    CMainFrame frame;
    frame.AddURLs(QStringLiteral("http://a/\nhttp://b/"));
    frame.SetActiveTab(CMainFrame::PageTab);
    frame.UpdateStatus();
    EXPECT_EQ(frame.StatusBar()->Summary(), QStringLiteral("2 items"));
    EXPECT_EQ(frame.StatusBar()->Message(), QStringLiteral("Ready"));
    frame.SetActiveTab(CMainFrame::SiteTab);
    EXPECT_EQ(frame.StatusBar()->Summary(), QString());
}

TEST_F(MainFrameTest, ClosingSavesListsTabAndGeometry) {
    AppSettings().MainWindowLeft = 40;
    AppSettings().MainWindowTop = 50;
    AppSettings().MainWindowWidth = 900;
    AppSettings().MainWindowHeight = 500;
    {
        CMainFrame frame;
        EXPECT_EQ(frame.geometry().size(), QSize(900, 500));
        frame.show();
        frame.AddURLs(QStringLiteral("http://kept.example/"));
        frame.View(CMainFrame::SiteTab)->AddURL(QStringLiteral("http://site.example/"));
        frame.SetActiveTab(CMainFrame::HtmlTab);
        frame.resize(800, 450);
        frame.close();
    }
    EXPECT_EQ(AppSettings().ActiveTab, 2);
    EXPECT_EQ(AppSettings().MainWindowWidth, 800);
    EXPECT_EQ(AppSettings().MainWindowHeight, 450);
    for (const char* mode : {"Page2PDF", "Site2PDF"}) {
        std::vector<CCorvalaTask*> tasks;
        LoadTaskList(GetTaskListPath(QString::fromLatin1(mode)), tasks);
        EXPECT_EQ(tasks.size(), 1u) << mode;
        for (CCorvalaTask* task : tasks) {
            task->DeleteOutputOnDestroy = 0;
            delete task;
        }
    }
}

TEST_F(MainFrameTest, AMaximisedWindowStoresNoGeometry) {
    CMainFrame frame;
    frame.showMaximized();
    ASSERT_TRUE(WaitFor([&] { return frame.isMaximized(); }, 10000));
    frame.close();
    EXPECT_EQ(AppSettings().MainWindowLeft, -1);
    EXPECT_EQ(AppSettings().MainWindowWidth, -1);
}

TEST_F(MainFrameTest, MenuSwitchesChangeTheSettings) {
    AppSettings().AutoCloseApp = 0;
    AppSettings().AlwaysOnTopMainWindow = 0;
    CMainFrame frame;
    frame.MenuAction(Cmd::AutoQuit)->trigger();
    EXPECT_EQ(AppSettings().AutoCloseApp, 1);
    frame.MenuAction(Cmd::AlwaysOnTop)->trigger();
    EXPECT_EQ(AppSettings().AlwaysOnTopMainWindow, 1);
    EXPECT_TRUE(frame.windowFlags() & Qt::WindowStaysOnTopHint);
    frame.MenuAction(Cmd::ShowStatusBar)->trigger();
    frame.close();
    EXPECT_EQ(AppSettings().ShowStatusBar, 0);
}

TEST_F(MainFrameTest, AutoQuitClosesTheWindowWhenTheLastRunEnds) {
    AppSettings().AutoCloseApp = 1;
    AppSettings().AutoShutdown = 0;
    CMainFrame frame;
    frame.show();
    CCorvalaView* view = frame.View(CMainFrame::PageTab);
    view->AddURL(QStringLiteral("http://done.example/"));
    CCorvalaTask* task = view->TaskList()->TaskAt(0);
    task->State().Result = kResultCompleted;
    task->SetState(kStateFinished);
    view->OptionsBar()->SetOutputFolder(MakeTestFolder(QStringLiteral("out")));
    QSignalSpy action(&frame, &CMainFrame::runEndedAction);
    // Nothing is left to convert: the run ends after its first pass.
    ASSERT_EQ(view->StartTasks(), 0);
    ASSERT_TRUE(WaitFor([&] { return !frame.isVisible(); }, 60000));
    ASSERT_EQ(action.count(), 1);
    EXPECT_EQ(action[0][0].toInt(), 2);
    EXPECT_FALSE(view->IsRunning());
}

// ---- single instance ----

// The later start runs on a thread of its own: it waits for the running instance's answer,
// which this thread's event loop gives.
bool HandOver(const QStringList& urls) {
    std::atomic<int> result{-1};
    std::thread second([&] {
        CSingleInstance instance(QStringLiteral("corvala-test"));
        result = instance.ActivateFirstInstance(urls) ? 1 : 0;
    });
    WaitFor([&] { return result >= 0; }, 60000);
    second.join();
    return result == 1;
}

TEST(SingleInstance, ALaterStartHandsItsAddressesOver) {
    CSingleInstance first(QStringLiteral("corvala-test"));
    ASSERT_TRUE(first.Listen());
    QStringList received;
    int activations = 0;
    QObject::connect(&first, &CSingleInstance::urlsReceived,
                     [&](const QString& text) { received << text; });
    QObject::connect(&first, &CSingleInstance::activateRequested, [&] { ++activations; });

    // When the later start returns, the addresses have arrived.
    ASSERT_TRUE(HandOver({QStringLiteral("http://a/"), QStringLiteral("b c")}));
    EXPECT_EQ(received, QStringList{QStringLiteral("http://a/\nb c")});
    ASSERT_TRUE(HandOver({}));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(received.size(), 1);
}

TEST(SingleInstance, NobodyListeningMeansThisIsTheFirst) {
    // A socket file left behind by a crashed instance does not stop a new one.
    WriteBytes(CSingleInstance::SocketPath(QStringLiteral("corvala-stale")), "");
    CSingleInstance instance(QStringLiteral("corvala-stale"));
    EXPECT_FALSE(instance.ActivateFirstInstance({QStringLiteral("http://a/")}));
    EXPECT_TRUE(instance.Listen());
}

} // namespace
