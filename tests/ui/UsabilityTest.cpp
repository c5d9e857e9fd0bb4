// What a user sees and does in the main window: why a row failed, a folder that takes no
// files, one file-exists question at a time, renaming, and the keyboard (offscreen).
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "settings/AppSettings.h"
#include "tasks/TaskList.h"
#include "ui/bars/ControlBars.h"
#include "ui/bars/OptionsBar.h"
#include "ui/common/Commands.h"
#include "ui/common/MessageBox.h"
#include "ui/dialogs/FileExistsDlg.h"
#include "ui/tasklist/TaskListCtrl.h"
#include "ui/views/CorvalaView.h"
#include "ui/window/MainFrame.h"

#include <gtest/gtest.h>

#include <functional>

#include <QPushButton>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

namespace {

// Plays what a user does in the main window and checks what they are told: tips, status bar
// messages, message boxes, dialogs and focus marks. UsabilityTest adds fixed settings to the
// message recording of its base class, and Finish makes a row look like the result of a run.
// KeyboardTest goes further and keeps a shown, active CMainFrame, because keys and focus need one,
// and TabKeyTest runs it over a table of keys. The settings must be in place before a frame is
// built, which is why the derived SetUp methods call their base first.
class UsabilityTest : public MessageRecordingTest {
protected:
    void SetUp() override {
        MessageRecordingTest::SetUp();
        AppSettings().MaxSimultaneousTasks = 1;
        AppSettings().ShowDropBox = 0;
    }
};

// A task as a finished run leaves it.
CTaskPtr Finish(CCorvalaView* view, int row, bool completed, const QString& reason = QString(),
                const QString& pdf = QString()) {
    const CTaskPtr task = view->TaskList()->TaskAt(row);
    task->State().Result = completed ? kResultCompleted : kResultFailed;
    task->SetFailureReason(reason);
    // Without a path the task keeps the destination it has, as for a failed row.
    if (!pdf.isEmpty()) {
        task->Destination().SetFilePath(pdf);
        task->Destination().SetFileName(QFileInfo(pdf).fileName());
        // The test wrote this file itself, so the task's end is not to take it away.
        task->SetDeleteOutputOnDestroy(false);
    }
    // The state goes last, after the result, reason and paths, so that whatever follows the change
    // reads a complete task.
    task->SetState(kStateFinished);
    return task;
}

// Only row 0 fails. Row 1 stays waiting and shows that the tip, the message and the copy command
// go with the failed row alone.
TEST_F(UsabilityTest, AFailedRowSaysWhyInItsTipTheStatusBarAndACopy) {
    CMainFrame frame;
    frame.show();
    CCorvalaView* view = frame.View(CMainFrame::PageTab);
    view->AddURLs(
        {QStringLiteral("http://a.example/gone.html"), QStringLiteral("http://b.example/")});
    Finish(view, 0, false, QStringLiteral("HTTP status 404"));
    CCorvalaTaskList* list = view->TaskList();
    for (int column : {CCorvalaTaskList::ColSource, CCorvalaTaskList::ColStatus})
        EXPECT_EQ(list->data(list->index(0, column), Qt::ToolTipRole).toString(),
                  QStringLiteral("HTTP status 404"));
    // No value at all, not an empty text.
    EXPECT_FALSE(
        list->data(list->index(1, CCorvalaTaskList::ColStatus), Qt::ToolTipRole).isValid());
    // The status text stays what it was.
    EXPECT_EQ(list->data(list->index(0, CCorvalaTaskList::ColStatus)).toString(),
              list->TaskAt(0)->State().StatusText());
    // The reason stays out of the cell's display text; it is available through the tooltip role
    // instead.
    EXPECT_FALSE(list->data(list->index(0, CCorvalaTaskList::ColStatus))
                     .toString()
                     .contains(QStringLiteral("404")));
    // Selecting the row is what brings its reason into the status bar and enables the copy.
    view->ListCtrl()->selectRow(0);
    EXPECT_EQ(frame.StatusBar()->Message(), QStringLiteral("Failed: HTTP status 404"));
    ASSERT_TRUE(view->IsCommandEnabled(Cmd::CopyFailureReason));
    view->ExecuteCommand(Cmd::CopyFailureReason);
    // The copy puts the source in front of the reason, so that it makes sense when pasted
    // elsewhere.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("http://a.example/gone.html: HTTP status 404"));
    view->ListCtrl()->selectRow(1);
    EXPECT_FALSE(frame.StatusBar()->Message().contains(QStringLiteral("404")));
    EXPECT_FALSE(view->IsCommandEnabled(Cmd::CopyFailureReason));
}

TEST_F(UsabilityTest, StartIsRefusedForAFolderThatTakesNoFiles) {
    // Root writes into a read-only folder all the same; a folder of /proc takes no file from
    // anybody.
    QString folder = MakeTestFolder(QStringLiteral("read-only"));
    // Readable and enterable but not writable, which is enough for an ordinary user.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (::geteuid() == 0)
        folder = QStringLiteral("/proc/self");
    CMainFrame frame;
    CCorvalaView* view = frame.View(CMainFrame::PageTab);
    // The list needs a task, so that being empty cannot be the cause of the refusal.
    view->AddURLs({QStringLiteral("http://127.0.0.1:9/")});
    view->OptionsBar()->SetOutputFolder(folder);
    view->ExecuteCommand(Cmd::Start);
    EXPECT_FALSE(view->IsRunning());
    ASSERT_EQ(Messages.size(), 1);
    // Only the beginning with the folder's name is compared; what follows it is left open.
    EXPECT_TRUE(Messages[0].startsWith(
        QStringLiteral("Corvala cannot write into the output folder \"%1\"").arg(folder)))
        << Messages[0].toStdString();
    // The refusal concerns the folder, so the row must not be marked as failed.
    EXPECT_TRUE(view->TaskList()->TaskAt(0)->State().StatusText().isEmpty() ||
                !view->TaskList()->TaskAt(0)->IsFailed());
}

// A desktop whose opener finds no program (as xdg-open reports it): Open PDF, Show in
// Folder, the row's Browse and the options bar's Open each say so.
TEST_F(UsabilityTest, OpeningSaysSoWhenNoProgramTakesIt) {
    const QString bin = MakeTestFolder(QStringLiteral("bin"));
    WriteBytes(bin + QStringLiteral("/xdg-open"), "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(bin + QStringLiteral("/xdg-open"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The new folder goes in front, so that its xdg-open is found before an installed one; the
    // rest of the path stays usable.
    qputenv("PATH", bin.toLocal8Bit() + ":" + path);
    const QString folder = MakeTestFolder(QStringLiteral("out"));
    // The space and the "#" are there on purpose: in a web address "#" starts a fragment, and the
    // message must still name the whole file.
    const QString pdf = folder + QStringLiteral("/report #1.pdf");
    WriteBytes(pdf, "%PDF-1.4\n");
    CMainFrame frame;
    CCorvalaView* view = frame.View(CMainFrame::PageTab);
    view->AddURLs({QStringLiteral("http://a.example/report.html")});
    Finish(view, 0, true, QString(), pdf);
    view->ListCtrl()->selectRow(0);
    view->OptionsBar()->SetOutputFolder(folder);
    // Each action is paired with what its message must name: Show in Folder names the folder and
    // not the PDF, and the web page its address.
    const QList<std::pair<std::function<void()>, QString>> cases = {
        {[&] { view->ExecuteCommand(Cmd::OpenPdf); }, pdf},
        {[&] { view->ExecuteCommand(Cmd::ShowInFolder); }, folder},
        {[&] { view->ExecuteCommand(Cmd::OpenWebPage); },
         QStringLiteral("http://a.example/report.html")},
        {[&] { view->OptionsBar()->OpenButton()->click(); }, folder},
    };
    for (const auto& [act, what] : cases) {
        // Otherwise the message of the case before would end the wait at once.
        Messages.clear();
        act();
        // The opener is a process of its own, so its failure can be known only after the action
        // has returned.
        ASSERT_TRUE(WaitFor([&] { return !Messages.isEmpty(); })) << what.toStdString();
        EXPECT_EQ(Messages[0],
                  QStringLiteral("\"%1\" could not be opened: no program for this kind of file or "
                                 "address is installed.")
                      .arg(what));
    }
    // The environment belongs to the whole process, and tests that run later are to find the usual
    // opener again.
    qputenv("PATH", path);
}

// The name has two dots on purpose: of "report.v2.pdf" only the last part is the extension, so
// "report.v2" is selected and typing replaces just that.
TEST_F(UsabilityTest, RenameSelectsTheNameWithoutItsExtension) {
    const QString pdf = MakeTestFolder(QStringLiteral("rename")) + QStringLiteral("/report.v2.pdf");
    WriteBytes(pdf, "%PDF-1.4\n");
    CMainFrame frame;
    frame.show();
    CCorvalaView* view = frame.View(CMainFrame::PageTab);
    view->AddURLs({QStringLiteral("http://a.example/report.html")});
    Finish(view, 0, true, QString(), pdf);
    view->ListCtrl()->selectRow(0);
    ASSERT_TRUE(view->StartRename());
    QLineEdit* edit = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        // The selection may be set after the editor has opened, so both are polled together. The
        // pointer outlives the wait for the failure text and the last check.
        edit = view->ListCtrl()->findChild<QLineEdit*>();
        return edit && edit->selectedText() == QStringLiteral("report.v2");
    })) << (edit ? edit->selectedText().toStdString() : "no editor");
    EXPECT_EQ(edit->text(), QStringLiteral("report.v2.pdf"));
}

TEST_F(UsabilityTest, FileExistsQuestionsComeOneAtATime) {
    AppSettings().AutoCloseOverwriteDlg = 1; // each counts down from when it is shown
    const QString folder = MakeTestFolder(QStringLiteral("exists"));
    CFileExistsPromptGui prompt;
    QStringList answered; // the questions' names, in the order answered
    auto ask = [&](const QString& name) {
        // The name is captured by value, because ask returns long before the question is answered.
        // Ask gives back a number, which Withdraw takes later.
        return prompt.Ask(folder, name, QStringLiteral("pdf"),
                          [&answered, name](EExistingFile, const QString&) { answered << name; });
    };
    ask(QStringLiteral("a"));
    const int second = ask(QStringLiteral("b"));
    EXPECT_EQ(prompt.WaitingCount(), 1);
    // Time for a second dialog to appear, if one wrongly would, before the open ones are counted.
    QTest::qWait(300);
    ASSERT_EQ(prompt.OpenDialogs().size(), 1); // the second waits, unseen and not counting
    CZinniaAutoCloseOverwriteDlg* shown = prompt.OpenDialogs().first();
    EXPECT_TRUE(shown->NameEdit()->text().startsWith(QStringLiteral("a")));
    // Read just before the first question closes, to compare with the second one's countdown.
    const int secondsLeft = shown->SecondsLeft();
    // Rejecting the dialog counts as an answer too: the callback runs and "a" is recorded.
    shown->reject();
    ASSERT_TRUE(WaitFor([&] { return !answered.isEmpty(); }, 20000));
    ASSERT_TRUE(WaitFor([&] { return prompt.OpenDialogs().size() == 1; }, 20000));
    CZinniaAutoCloseOverwriteDlg* next = prompt.OpenDialogs().first();
    EXPECT_TRUE(next->NameEdit()->text().startsWith(QStringLiteral("b")));
    // Had "b" been counting since it was asked, it would by now have no more time left than "a"
    // had, and less as the wait went on.
    EXPECT_GE(next->SecondsLeft(), secondsLeft); // its countdown began when it was shown
    prompt.Withdraw(second);
    ASSERT_TRUE(WaitFor([&] { return prompt.OpenDialogs().isEmpty(); }, 20000));
    // A withdrawn question closes without its callback, so "b" does not appear.
    EXPECT_EQ(answered, QStringList{"a"});
}

class OptionsBarFontTest : public ::testing::TestWithParam<int> {};

TEST_P(OptionsBarFontTest, NoTextIsCutAtThisFontSize) {
    // Both kinds of bar are checked, each built anew so that the clicked box and the font do not
    // carry over.
    for (bool html : {false, true}) {
        CCorvalaOptionsBar bar(html);
        QFont font = bar.font();
        font.setPointSize(GetParam());
        bar.setFont(font);
        bar.SingleCheck()->click(); // its longest text, ending in a colon
        // The width is fixed, while the height follows the hint. It is asked for after the font
        // and the click, as both can change it.
        bar.resize(760, bar.sizeHint().height());
        bar.show();
        QApplication::processEvents();
        for (QWidget* child : bar.findChildren<QWidget*>()) {
            // Only visible labels and buttons have a text of their own to cut; containers and
            // boxes are passed over.
            if (!child->isVisible() ||
                !(qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child)))
                continue;
            // A widget smaller than its size hint has less room than its text asks for, at this
            // font size.
            EXPECT_GE(child->width(), child->sizeHint().width())
                << GetParam() << " pt: " << child->metaObject()->className() << " \""
                << child->property("text").toString().toStdString() << "\"";
            EXPECT_GE(child->height(), child->sizeHint().height())
                << GetParam() << " pt: " << child->property("text").toString().toStdString();
            EXPECT_TRUE(bar.rect().contains(child->geometry()))
                << GetParam() << " pt: " << child->property("text").toString().toStdString();
        }
    }
}

// Point sizes. Each one becomes a test of its own, so a failure names the size.
INSTANTIATE_TEST_SUITE_P(Sizes, OptionsBarFontTest, ::testing::Values(8, 10, 12));

class KeyboardTest : public UsabilityTest {
protected:
    void SetUp() override {
        UsabilityTest::SetUp();
        Frame = std::make_unique<CMainFrame>();
        Frame->show();
        QApplication::setActiveWindow(Frame.get());
        // Keys reach the focus widget and shortcuts work only in an active window. If it does not
        // become active, the failed assertion here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));
    }
    // The frame goes first, while the message hook is still there to answer it.
    void TearDown() override {
        Frame.reset();
        UsabilityTest::TearDown();
    }
    // Whether the keys open the main menu (closed again at once).
    bool OpensTheMenu(const std::function<void()>& keys) {
        // An open menu can hold up the code that opened it until it closes. A timer therefore
        // looks every 20 ms and closes the menu from within, which also lets keys() return.
        bool seen = false;
        QMenu* menu = Frame->MainMenu();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (menu->isVisible()) {
                seen = true;
                menu->close();
            }
        });
        poll.start(20);
        keys();
        // Covers a menu that opens only after the keys have been handled. When none opens, the
        // whole wait passes before the answer is false.
        WaitFor([&] { return seen; }, 5000);
        return seen;
    }
    std::unique_ptr<CMainFrame> Frame;
};

TEST_F(KeyboardTest, F10AndAltAloneOpenTheMainMenu) {
    QWidget* focus = Frame->View(0)->ListCtrl();
    focus->setFocus();
    EXPECT_TRUE(OpensTheMenu([&] { QTest::keyClick(focus, Qt::Key_F10); }));
    EXPECT_TRUE(OpensTheMenu([&] {
        // Alt pressed and released with no other key in between is what counts as Alt alone.
        QTest::keyPress(focus, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(focus, Qt::Key_Alt);
    }));
    // Alt as part of another key does not.
    EXPECT_FALSE(OpensTheMenu([&] {
        QTest::keyPress(focus, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(focus, Qt::Key_X, Qt::AltModifier);
        QTest::keyRelease(focus, Qt::Key_Alt);
    }));
}

TEST_F(KeyboardTest, MenusShowTheKeysAndButtonsOnlyTheNames) {
    CCorvalaView* view = Frame->View(0);
    // The key's name is taken from Qt, as its native spelling can differ between platforms.
    const QString del = QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText);
    QAction* remove = view->Action(Cmd::DeleteSelected);
    // The action's text holds the name, a tab and the key, which a menu shows in two columns. Tool
    // buttons take iconText, which has to be free of the key.
    EXPECT_EQ(remove->text(), QStringLiteral("Delete\t") + del);
    EXPECT_EQ(remove->iconText(), QStringLiteral("Delete"));
    EXPECT_TRUE(view->Action(Cmd::Start)->text().endsWith(QStringLiteral("\tCtrl+S")));
    QStringList mainMenu;
    for (const QAction* action : Frame->MainMenu()->actions())
        mainMenu << action->text();
    EXPECT_TRUE(mainMenu.contains(QStringLiteral("Exit\tCtrl+Q")));
    // And the key does what the menu says: the window closes in order.
    QTest::keyClick(Frame.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(Frame->isVisible());
}

// Ctrl+V adds to the list wherever the focus is, except in a text box, which pastes into
// itself.
TEST_F(KeyboardTest, CtrlVPastesIntoTheListFromAnywhereButATextBox) {
    CCorvalaView* view = Frame->View(CMainFrame::PageTab);
    QGuiApplication::clipboard()->setText(QStringLiteral("http://k.example/"));
    QWidget* tabs = Frame->ControlBar()->Tabs();
    // The tab bar stands for any place outside the list that does not take text.
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->TaskList()->TaskCount(), 1);
    QLineEdit* edit = view->OptionsBar()->FolderBox()->lineEdit();
    edit->setFocus();
    // Emptied first, so that the text afterwards is exactly what was pasted.
    edit->clear();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("http://k.example/"));
    // Still the one from the first paste: the text box used the key up and the list did not see
    // it.
    EXPECT_EQ(view->TaskList()->TaskCount(), 1);
}

// A line of the paste that is no address is said in the status bar, with nothing to
// answer, and the rest is in the list.
TEST_F(KeyboardTest, APasteWithALineThatIsNoAddressSaysSoInTheStatusBar) {
    CCorvalaView* view = Frame->View(CMainFrame::PageTab);
    // Two addresses with a plain line between them, which shows that the bad line does not stop
    // those after it.
    QGuiApplication::clipboard()->setText(
        QStringLiteral("http://k.example/a\nsee notes below\nhttp://k.example/b"));
    QWidget* list = view->ListCtrl();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->TaskList()->TaskCount(), 2);
    EXPECT_EQ(Frame->StatusBar()->Message(),
              QStringLiteral("2 addresses added. Not added, as it is not a web address: "
                             "\"see notes below\"."));
    // Gives a message box that was put off until later the chance to appear before Messages is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
}

// A row's menu offers Rename with its key.
TEST_F(KeyboardTest, TheRowMenuOffersRename) {
    CCorvalaView* view = Frame->View(CMainFrame::PageTab);
    view->AddURLs({QStringLiteral("http://a.example/")});
    view->ListCtrl()->selectRow(0);
    QStringList items;
    // Set up before the event is sent, because the menu may keep sendEvent from returning until it
    // is closed. If no menu is open by then, items stays empty and the check fails.
    QTimer::singleShot(100, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* action : menu->actions())
                items << action->text();
            menu->close();
        }
    });
    // The menu key's form of the event, which acts on the selected row and needs no pointer
    // position.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(view->ListCtrl(), &menuKey);
    EXPECT_TRUE(items.contains(QStringLiteral("Rename destination file\tF2")))
        << items.join(u'|').toStdString();
}

// One key press and the tab it leads to. The name becomes part of the test's name; from and to are
// tab indexes, 0 to 2 in the table below.
struct TabKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int from;
    int to;
};

// KeyboardTest is already a test class, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class TabKeyTest : public KeyboardTest, public ::testing::WithParamInterface<TabKeyCase> {};

TEST_P(TabKeyTest, SwitchesTabs) {
    Frame->SetActiveTab(GetParam().from);
    Frame->View(GetParam().from)->ListCtrl()->setFocus();
    // Sent to the frame itself, although the focus is in the list of the starting tab.
    QTest::keyClick(Frame.get(), GetParam().key, GetParam().modifiers);
    EXPECT_EQ(Frame->ActiveTab(), GetParam().to);
}

// Includes the wrap at both ends, 2 to 0 and 0 to 2. Qt reports Shift+Tab as Key_Backtab, so the
// backward case uses that key.
INSTANTIATE_TEST_SUITE_P(
    Keys, TabKeyTest,
    ::testing::Values(TabKeyCase{"CtrlTab", Qt::Key_Tab, Qt::ControlModifier, 0, 1},
                      TabKeyCase{"CtrlTabWraps", Qt::Key_Tab, Qt::ControlModifier, 2, 0},
                      TabKeyCase{"CtrlShiftTab", Qt::Key_Backtab,
                                 Qt::ControlModifier | Qt::ShiftModifier, 0, 2},
                      TabKeyCase{"CtrlPageDown", Qt::Key_PageDown, Qt::ControlModifier, 1, 2},
                      TabKeyCase{"CtrlPageUp", Qt::Key_PageUp, Qt::ControlModifier, 1, 0}),
    [](const ::testing::TestParamInfo<TabKeyCase>& info) { return std::string(info.param.name); });

// Every stop of the Tab key shows that it has the focus: each one looks different with the
// focus than without it (the main-menu button and the task list once looked the same).
TEST_F(KeyboardTest, EveryFocusStopShowsThatItHasTheFocus) {
    QWidget* first = Frame->View(0)->ListCtrl();
    first->setFocus();
    ASSERT_TRUE(WaitFor([&] { return first->hasFocus(); }, 5000));
    QStringList unmarked;
    int stops = 0;
    // Follows the Tab key around the window until it is back at the first widget or no longer
    // moves. The limit of 60 ends a chain that never returns.
    for (QWidget* focused = first; stops < 60; ++stops) {
        // The same widget is drawn twice, before and after Tab takes the focus from it, so any
        // difference comes with losing the focus.
        const QImage with = focused->grab().toImage();
        QTest::keyClick(focused, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        ASSERT_TRUE(next);
        if (next == focused)
            break;
        const QImage without = focused->grab().toImage();
        // Not one pixel differs: a user could not see that the focus was here. The tip is noted to
        // tell similar buttons apart.
        if (with == without)
            unmarked << QStringLiteral("%1 \"%2\"")
                            .arg(focused->metaObject()->className(), focused->toolTip());
        focused = next;
        if (focused == first)
            break;
    }
    // A chain that ended after a few widgets would leave the list of unmarked ones empty without
    // having checked much.
    EXPECT_GT(stops, 5);
    EXPECT_EQ(unmarked, QStringList());
}

// A button's tip (shown while the pointer is on it) takes the left of the status bar; what
// the run is doing stays in sight beside the counts meanwhile, and goes back after.
TEST_F(KeyboardTest, AButtonsTipLeavesTheRunsProgressInSight) {
    CMyStatusBar* bar = Frame->StatusBar();
    // The texts a user can read in the bar right now: hidden and empty labels do not count.
    auto shown = [&] {
        QStringList texts;
        for (QLabel* label : bar->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                texts << label->text();
        return texts;
    };
    const QString progress = QStringLiteral("Converting: 1 of 3 done");
    bar->SetActivity(progress);
    QStatusTipEvent tip(QStringLiteral("Start converting the tasks in the list"));
    // Sent straight to the frame, which is where the tip of a widget under the pointer ends up.
    QApplication::sendEvent(Frame.get(), &tip);
    EXPECT_EQ(bar->currentMessage(), tip.tip());
    EXPECT_TRUE(shown().contains(progress)) << shown().join(u'|').toStdString();
    // An empty tip is how Qt says that the pointer has left.
    QStatusTipEvent gone{QString()};
    QApplication::sendEvent(Frame.get(), &gone);
    // Exactly once: it must be back in its usual place and no longer beside the counts as well.
    EXPECT_EQ(shown().count(progress), 1) << shown().join(u'|').toStdString();
    // Idle, a tip covers "Ready" and nothing moves.
    bar->SetActivity(QString());
    QApplication::sendEvent(Frame.get(), &tip);
    EXPECT_FALSE(shown().contains(QStringLiteral("Ready")));
    EXPECT_FALSE(shown().contains(progress));
}

TEST_F(KeyboardTest, TabGoesFromTheListToTheToolBarAndOnToTheOptionsBar) {
    CCorvalaView* view = Frame->View(0);
    view->ListCtrl()->setFocus();
    ASSERT_TRUE(view->ListCtrl()->hasFocus());
    // The key goes to whichever widget has the focus, as that may be a child of the one it was
    // given to.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* button = qobject_cast<QToolButton*>(QApplication::focusWidget());
    ASSERT_TRUE(button) << "focus on " << QApplication::focusWidget()->metaObject()->className();
    // The button has to belong to the view's own tool bar, not to the window around it.
    EXPECT_TRUE(view->isAncestorOf(button));
    // On through the enabled buttons, then into the options bar.
    for (int i = 0; i < 20 && !view->OptionsBar()->isAncestorOf(QApplication::focusWidget()); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The loop above also ends after 20 steps, so arriving has to be checked here.
    EXPECT_TRUE(view->OptionsBar()->isAncestorOf(QApplication::focusWidget()));
    // The tab bar takes the focus too, and shows it.
    Frame->ControlBar()->Tabs()->setFocus();
    EXPECT_TRUE(Frame->ControlBar()->Tabs()->hasFocus());
    // TabFocus means that the Tab key reaches the tabs while a click on them leaves the focus
    // where it was.
    EXPECT_EQ(Frame->ControlBar()->Tabs()->focusPolicy(), Qt::TabFocus);
}

} // namespace
