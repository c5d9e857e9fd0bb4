// The drop box, the "Add Folder" dialog and the recent boxes (offscreen).
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "ui/bars/OptionsBar.h"
#include "ui/common/Commands.h"
#include "ui/controls/RecentComboBox.h"
#include "ui/dialogs/FolderDlg.h"
#include "ui/views/CorvalaView.h"
#include "ui/window/DropBox.h"
#include "ui/window/MainFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace {

// ---- drop box ----

struct PlaceCase {
    // Stored place, counted from the top left corner of the available area. The pair -1, -1 gives
    // the default place.
    int left;
    int top;
    // Expected top left corner of the box, in the coordinates of the area that was passed in.
    QPoint expected;
};

// Runs one placement check per row of the table below.
class DropBoxPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(DropBoxPlaceTest, UsesTheStoredPlaceOnlyWhenItFits) {
    const QRect screen(0, 0, 1280, 800);
    EXPECT_EQ(DropBoxPosition(GetParam().left, GetParam().top, screen), GetParam().expected);
}

// In a 1280 by 800 area the default place is 1280 - 80 = 1200 across and 800 / 2 = 400 down. The
// last left accepted is 1280 - 48 = 1232, and 1233 is refused. The last top accepted is 800 - 128
// = 672, and 673 is refused. One bad coordinate drops the pair: left 100 fits, but with top 673
// the result is still 1200, 400. Zero is a valid place, not a missing one.
INSTANTIATE_TEST_SUITE_P(Cases, DropBoxPlaceTest,
                         ::testing::Values(PlaceCase{-1, -1, {1200, 400}},
                                           PlaceCase{1280 - 47, 100, {1200, 400}},
                                           PlaceCase{1280 - 48, 800 - 128, {1232, 672}},
                                           PlaceCase{100, 800 - 127, {1200, 400}},
                                           PlaceCase{100, 200, {100, 200}},
                                           PlaceCase{0, 0, {0, 0}}));

TEST(DropBoxPlace, CountsFromTheAvailableArea) {
    // A panel on the left and at the top moves the area, not the rule.
    EXPECT_EQ(DropBoxPosition(-1, -1, QRect(64, 32, 1216, 768)), QPoint(64 + 1136, 32 + 384));
    // A stored place is relative to the area, so its corner is added back: 64 + 10 = 74 and 32 +
    // 20 = 52.
    EXPECT_EQ(DropBoxPosition(10, 20, QRect(64, 32, 1216, 768)), QPoint(74, 52));
}

class DropBoxTest : public ::testing::Test {
protected:
    // The settings outlive a single test and some tests change ShowDropBox, so both values are set
    // again before a test body builds its main window.
    void SetUp() override {
        AppSettings().MaxSimultaneousTasks = 1;
        AppSettings().ShowDropBox = 1;
    }
    // Drags `mime` over the box and drops it, as the window system would.
    bool Drop(QWidget* target, QMimeData* mime, Qt::KeyboardModifiers modifiers,
              Qt::DropAction* action = nullptr) {
        // A point inside the 48 by 48 box. The same point is used when the main window is the
        // target.
        const QPointF at(24, 24);
        // The enter event has to come first: Qt hands a drop to the widget that accepted the drag.
        // The events only point to the mime data, so the caller keeps it alive until this returns.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                              modifiers);
        QCoreApplication::sendEvent(target, &enter);
        // A target that refuses the drag gets no drop, and the caller's action variable keeps its
        // old value.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(target, &drop);
        // Read after delivery, so it holds the action the target settled on.
        if (action)
            *action = drop.dropAction();
        return drop.isAccepted();
    }
};

TEST_F(DropBoxTest, DropsGoToTheirListsWhateverTabIsShown) {
    const QString folder = MakeTestFolder(QStringLiteral("drop"));
    WriteBytes(folder + QStringLiteral("/a.html"), "x");
    CMainFrame frame;
    CDropBox* box = frame.DropBox();
    ASSERT_TRUE(box);
    // The site tab is in front while the addresses are expected in the page list, which shows that
    // the kind of data picks the list and not the active tab.
    frame.SetActiveTab(CMainFrame::SiteTab);
    QMimeData text;
    text.setText(QStringLiteral("http://one.example/\nhttp://two.example/"));
    // Starts as a value that neither drop is expected to give, so a drop that left it untouched
    // would fail the check.
    Qt::DropAction action = Qt::IgnoreAction;
    EXPECT_TRUE(Drop(box, &text, Qt::NoModifier, &action));
    EXPECT_EQ(action, Qt::MoveAction);
    EXPECT_EQ(ListSources(frame.View(CMainFrame::PageTab)),
              QStringList(
                  {QStringLiteral("http://one.example/"), QStringLiteral("http://two.example/")}));
    // The drop filled the page list without switching to its tab.
    EXPECT_EQ(frame.ActiveTab(), int(CMainFrame::SiteTab));
    // Ctrl copies; the result is the same.
    QMimeData link;
    // Link data takes another route than plain text but ends in the same list, which grows from 2
    // to 3.
    link.setUrls({QUrl(QStringLiteral("https://three.example/page#part"))});
    EXPECT_TRUE(Drop(box, &link, Qt::ControlModifier, &action));
    EXPECT_EQ(action, Qt::CopyAction);
    EXPECT_EQ(ListSources(frame.View(CMainFrame::PageTab)).size(), 3);
    // An empty text is refused, and so is data without text or links.
    QMimeData empty;
    // Only blanks and a line break: not empty as a string, but without any address in it.
    empty.setText(QStringLiteral("  \n "));
    EXPECT_FALSE(Drop(box, &empty, Qt::NoModifier));
    QMimeData image;
    image.setData(QStringLiteral("image/png"), "x");
    EXPECT_FALSE(Drop(box, &image, Qt::NoModifier));
    // Still 3, so the two refused drops left nothing behind.
    EXPECT_EQ(ListSources(frame.View(CMainFrame::PageTab)).size(), 3);
    // Files and folders go to the HTML list.
    QMimeData files;
    // The folder itself is dropped, and the list receives the HTML file found in it.
    files.setUrls({QUrl::fromLocalFile(folder)});
    EXPECT_TRUE(Drop(box, &files, Qt::NoModifier));
    EXPECT_EQ(ListSources(frame.View(CMainFrame::HtmlTab)),
              QStringList{folder + QStringLiteral("/a.html")});
    // The main window takes the same drops the same way.
    QMimeData more;
    more.setText(QStringLiteral("http://four.example/"));
    EXPECT_TRUE(Drop(&frame, &more, Qt::NoModifier));
    // Two from the first text, one link and this one make 4.
    EXPECT_EQ(ListSources(frame.View(CMainFrame::PageTab)).size(), 4);
}

// The box does not bring the window forward, so it says itself what a drop added: in its
// tooltip, which keeps saying what it is for.
TEST_F(DropBoxTest, TheBoxSaysWhatADropAdded) {
    const QString folder = MakeTestFolder(QStringLiteral("drop"));
    WriteBytes(folder + QStringLiteral("/a.html"), "x");
    // The second file has the short extension, so the count of 2 below also shows that both
    // extensions are picked up from a folder.
    WriteBytes(folder + QStringLiteral("/b.htm"), "x");
    CMainFrame frame;
    CDropBox* box = frame.DropBox();
    ASSERT_TRUE(box);
    // Taken before the first drop, while the tooltip holds nothing but the standing text.
    const QString purpose = box->toolTip();
    QMimeData text;
    text.setText(QStringLiteral("http://one.example/\nhttp://two.example/\nhttp://three.example/"));
    ASSERT_TRUE(Drop(box, &text, Qt::NoModifier));
    EXPECT_EQ(box->toolTip(), QStringLiteral("3 addresses added to Web Page to PDF\n") + purpose);
    QMimeData both;
    // One drop with two kinds of data: the folder counts as its 2 files, the link as 1 address,
    // and both lists are reported in one line.
    both.setUrls({QUrl::fromLocalFile(folder), QUrl(QStringLiteral("https://four.example/"))});
    ASSERT_TRUE(Drop(box, &both, Qt::NoModifier));
    // The new report replaces the one about 3 addresses instead of being added to it. The wording
    // follows the number: "2 files" but "1 address".
    EXPECT_EQ(box->toolTip(), QStringLiteral("2 files added to HTML File to PDF; 1 address added "
                                             "to Web Page to PDF\n") +
                                  purpose);
    EXPECT_FALSE(frame.isActiveWindow());
}

TEST_F(DropBoxTest, TheMenuHasItsItemsInOrderAndActsOnTheActiveList) {
    CMainFrame frame;
    frame.show();
    frame.ShowDropBoxAtStart();
    CDropBox* box = frame.DropBox();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->size(), QSize(48, 48));
    EXPECT_TRUE(box->windowFlags() & Qt::Tool);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box->windowFlags() & Qt::FramelessWindowHint);
    QMenu* menu = box->ContextMenu();
    // Separators are written as "-", so one comparison covers the texts, the order and the
    // grouping.
    QStringList items;
    for (const QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, QStringList({"Main Window", "Show Drop Box", "-", "Paste URL", "-", "Start",
                                  "Stop", "-", "Exit"}));
    EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Main Window"));
    // Asks the box for its menu again before searching, so that check marks and enabled states are
    // those of this moment. The search uses the pointer taken above, which relies on the box
    // keeping the same menu object. A text that is not found gives null.
    auto item = [&](const QString& text) {
        box->ContextMenu();
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return static_cast<QAction*>(nullptr);
    };
    EXPECT_TRUE(item(QStringLiteral("Show Drop Box"))->isChecked());
    EXPECT_FALSE(item(QStringLiteral("Start"))->isEnabled()); // nothing to convert
    EXPECT_FALSE(item(QStringLiteral("Stop"))->isEnabled());
    // Start follows the active list, so the site tab is brought forward before its list gets an
    // address.
    frame.SetActiveTab(CMainFrame::SiteTab);
    frame.View(CMainFrame::SiteTab)->AddURLs({QStringLiteral("http://127.0.0.1:9/")});
    EXPECT_TRUE(item(QStringLiteral("Start"))->isEnabled());
    // Hiding the box keeps the setting in step, from its menu or the main menu. The box's
    // items run once its menu has returned.
    item(QStringLiteral("Show Drop Box"))->trigger();
    EXPECT_TRUE(WaitFor([&] { return !box->isVisible(); }));
    EXPECT_EQ(AppSettings().ShowDropBox, 0);
    // The main menu's command takes effect at once, so unlike the box's own items it is checked
    // without waiting.
    frame.MenuAction(Cmd::ShowDropBox)->trigger();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(AppSettings().ShowDropBox, 1);
    // "Main Window" brings a minimised main window back.
    frame.showMinimized();
    item(QStringLiteral("Main Window"))->trigger();
    EXPECT_TRUE(WaitFor([&] { return !frame.isMinimized(); }));
    // "Exit" closes the program in order, the box and its menu with it.
    item(QStringLiteral("Exit"))->trigger();
    EXPECT_TRUE(WaitFor([&] { return !frame.isVisible(); }));
    // The frame no longer has a box after closing, so the box and menu pointers must not be used
    // beyond this point.
    EXPECT_FALSE(frame.DropBox());
}

TEST_F(DropBoxTest, NotShownAtStartWhenSwitchedOff) {
    // Overrides SetUp, and has to happen before the frame is built and asked to show its box.
    AppSettings().ShowDropBox = 0;
    CMainFrame frame;
    frame.show();
    frame.ShowDropBoxAtStart();
    // The box still exists when it is switched off. It is merely hidden, so the menu command can
    // show it later.
    EXPECT_FALSE(frame.DropBox()->isVisible());
}

// ---- "Add Folder" ----

TEST(AddFolderDialog, OpensAtTheLastFolderAndGivesWhatWasChosen) {
    const QString home = QDir::homePath();
    // The folders made here give the tree known content: nested ones, a hidden one, and names that
    // differ in the case of their first letter.
    const QString deep = home + QStringLiteral("/site/chapter 1/images");
    QDir().mkpath(deep);
    QDir().mkpath(home + QStringLiteral("/.hidden"));
    QDir().mkpath(home + QStringLiteral("/site/Zeta"));
    QDir().mkpath(home + QStringLiteral("/site/alpha"));
    CNutShellFilterFolderSelectDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Folder"));
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 300));
    // Asserted rather than expected, because the lines below use both items directly.
    ASSERT_EQ(dialog.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.Tree()->topLevelItem(0)->text(0), QStringLiteral("Home"));
    EXPECT_EQ(dialog.Tree()->topLevelItem(0)->toolTip(0), home);
    EXPECT_EQ(dialog.Tree()->topLevelItem(1)->text(0), QStringLiteral("/"));
    // Selecting a path opens the tree down to it, and the folder itself is expanded as well.
    dialog.SelectFolder(home + QStringLiteral("/site/chapter 1"));
    EXPECT_EQ(dialog.SelectedFolder(), home + QStringLiteral("/site/chapter 1"));
    EXPECT_TRUE(dialog.Tree()->currentItem()->isExpanded());
    // Hidden folders are left out; the others sorted without regard to case.
    QStringList top;
    QTreeWidgetItem* homeItem = dialog.Tree()->topLevelItem(0);
    for (int i = 0; i < homeItem->childCount(); ++i)
        top << homeItem->child(i)->text(0);
    EXPECT_FALSE(top.contains(QStringLiteral(".hidden")));
    // If "site" is missing, indexOf gives -1 and child(-1) gives null, which the assertion then
    // catches.
    QTreeWidgetItem* site = homeItem->child(top.indexOf(QStringLiteral("site")));
    ASSERT_TRUE(site);
    QStringList inSite;
    for (int i = 0; i < site->childCount(); ++i)
        inSite << site->child(i)->text(0);
    // A plain comparison by character code would put "Zeta" first, since capitals come before
    // small letters.
    EXPECT_EQ(inSite, QStringList({"alpha", "chapter 1", "Zeta"}));
    // A folder without subfolders loses its expand button once opened.
    QTreeWidgetItem* alpha = site->child(0);
    // The button is offered before the folder has been opened. Only expanding it shows that there
    // is nothing inside.
    EXPECT_EQ(alpha->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    alpha->setExpanded(true);
    EXPECT_EQ(alpha->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

    EXPECT_EQ(dialog.FileTypeBox()->currentText(), QStringLiteral("*.html;*.htm"));
    EXPECT_EQ(dialog.FileTypeBox()->itemText(1), QStringLiteral("*.*"));
    EXPECT_TRUE(dialog.SubfoldersBox()->isChecked());
    // A file type of blanks alone counts as no filter and comes back as "*".
    dialog.FileTypeBox()->setEditText(QStringLiteral("  "));
    dialog.SubfoldersBox()->setChecked(false);
    // The results are read after accepting. Expanding "alpha" did not move the selection, so the
    // folder is still "chapter 1".
    dialog.accept();
    EXPECT_EQ(dialog.Folder(), home + QStringLiteral("/site/chapter 1"));
    EXPECT_EQ(dialog.Patterns(), QStringLiteral("*"));
    EXPECT_FALSE(dialog.IncludeSubfolders());
}

TEST(AddFolderDialog, AFolderThatIsGoneSelectsTheFirstTopLevelItem) {
    CNutShellFilterFolderSelectDlg dialog;
    // Neither part of this path exists, so the dialog falls back to the home item and expands it.
    dialog.SelectFolder(QDir::homePath() + QStringLiteral("/deleted/folder"));
    ASSERT_TRUE(dialog.Tree()->currentItem());
    EXPECT_EQ(dialog.Tree()->currentItem(), dialog.Tree()->topLevelItem(0));
    EXPECT_TRUE(dialog.Tree()->topLevelItem(0)->isExpanded());
    // Nothing selected: nothing chosen.
    dialog.Tree()->clearSelection();
    dialog.accept();
    EXPECT_TRUE(dialog.Folder().isEmpty());
}

TEST(AddFolderDialog, ResizesButNotBelowItsMinimum) {
    CNutShellFilterFolderSelectDlg dialog;
    dialog.show();
    // Both sides are below the minimum, and both are raised to it.
    dialog.resize(200, 100);
    EXPECT_EQ(dialog.size(), QSize(400, 300));
    dialog.resize(700, 500);
    EXPECT_EQ(dialog.size(), QSize(700, 500));
}

TEST(ChooseOutputFolder, StartsAtTheFolderShownAndCancelChangesNothing) {
    const QString start = MakeTestFolder(QStringLiteral("out"));
    const QString other = MakeTestFolder(QStringLiteral("other"));
    CCorvalaOptionsBar bar(false);
    bar.SetOutputFolder(start);
    // The folder dialog is modal: answered from the event loop it runs.
    auto answer = [&](const QString& choice) {
        // The timer must be set before the button is clicked, because click() does not return
        // until the dialog is closed. The choice is captured by value: the caller's string may be
        // a temporary that is gone when the timer fires.
        QTimer::singleShot(100, [&, choice] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose Output Folder"));
            // Checked on both rounds, so the second one also shows that cancelling kept the
            // starting folder.
            EXPECT_EQ(dialog->directory().absolutePath(), start);
            if (choice.isEmpty()) {
                dialog->reject();
            } else {
                dialog->setDirectory(choice); // and nothing inside it selected
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
    };
    // An empty choice stands for Cancel.
    answer(QString());
    bar.ChooseButton()->click();
    EXPECT_EQ(bar.OutputFolder(), start);
    answer(other);
    bar.ChooseButton()->click();
    EXPECT_EQ(bar.OutputFolder(), other);
}

// ---- recent boxes ----

QStringList Items(const QComboBox& box) {
    // Lists the rows as shown, including the "Clear Recent List" row where there is one.
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

struct FillCase {
    // Rows in the box before filling, the entries given to it, and the rows expected afterwards.
    QStringList before;
    QStringList entries;
    QStringList after;
};

class RecentFillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(RecentFillTest, FillsNewestFirstUpToTheFirstEmptyEntry) {
    CRecentComboBox box;
    box.addItems(GetParam().before);
    // Typed after the rows are added, because Qt selects the first row put into an empty box and
    // that would replace the text.
    box.setEditText(QStringLiteral("typed"));
    box.SetEntries(GetParam().entries);
    EXPECT_EQ(Items(box), GetParam().after);
    EXPECT_EQ(box.currentText(), QStringLiteral("typed"));
}

// Filling replaces the old rows, stops at the first empty entry and adds the clear row: "b", "",
// "a" leaves only "b" above it. With no entries, or an empty one in front, the old rows stay and
// no clear row is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentFillTest,
    ::testing::Values(FillCase{{}, {"b", "a"}, {"b", "a", "Clear Recent List"}},
                      FillCase{{"x"}, {"b", "", "a"}, {"b", "Clear Recent List"}},
                      FillCase{{"x", "y"}, {}, {"x", "y"}}, FillCase{{"x"}, {""}, {"x"}}));

struct SelectCase {
    QString text;
    // When false, the text only goes into the edit field and the rows stay as they are.
    bool select;
    QStringList after;
    QString edit;
};

class RecentSelectTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(RecentSelectTest, PutsTheTextOnTop) {
    CRecentComboBox box;
    // The box does not decide by itself when two paths are equal. It is given the rule of the
    // output folder list.
    box.SetPathRules([](const QString& a,
                        const QString& b) { return UserData().RecentOutputFolders.IsSame(a, b); },
                     {});
    box.SetEntries({QStringLiteral("/a/b"), QStringLiteral("/c")});
    box.SelectOrAdd(GetParam().text, GetParam().select);
    EXPECT_EQ(Items(box), GetParam().after);
    EXPECT_EQ(box.currentText(), GetParam().edit);
}

// A known text moves to the top instead of appearing twice, and takes the spelling just given:
// "/a//b/" replaces "/a/b". An unknown text is put in front and the others move down. An empty
// text clears the edit field but changes no row.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentSelectTest,
    ::testing::Values(SelectCase{"", true, {"/a/b", "/c", "Clear Recent List"}, ""},
                      SelectCase{"/c", true, {"/c", "/a/b", "Clear Recent List"}, "/c"},
                      // The path rule: the same folder written otherwise is found.
                      SelectCase{"/a//b/", true, {"/a//b/", "/c", "Clear Recent List"}, "/a//b/"},
                      SelectCase{"/new", true, {"/new", "/a/b", "/c", "Clear Recent List"}, "/new"},
                      SelectCase{"/new", false, {"/a/b", "/c", "Clear Recent List"}, "/new"},
                      // Letter case counts in this file system.
                      SelectCase{"/C", true, {"/C", "/a/b", "/c", "Clear Recent List"}, "/C"}));

TEST(RecentBox, ChoosingClearEmptiesTheBoxAndTheListInMemoryOnly) {
    UserData().RecentSiteURLs.Add(QStringLiteral("http://a.example/"));
    // Saved first, so that there is a stored copy to compare with after clearing.
    UserData().RecentSiteURLs.Save();
    CRecentComboBox box;
    // The box only asks for clearing. Emptying the list itself is left to whoever connects to the
    // signal.
    QObject::connect(&box, &CRecentComboBox::clearRequested,
                     [] { UserData().RecentSiteURLs.Clear(); });
    box.SetEntries(UserData().RecentSiteURLs.Entries);
    // One entry and the clear row, which puts the clear row at index 1.
    ASSERT_EQ(box.count(), 2);
    // Stands in for the user picking that row.
    emit box.activated(1);
    EXPECT_EQ(box.count(), 0);
    EXPECT_TRUE(UserData().RecentSiteURLs.Entries.isEmpty());
    // A separate list with the same section and value format reads what is stored, independent of
    // the list in memory. The address is still there because nothing was saved after clearing.
    CRecentStringList stored(UserData().RecentSiteURLs.Section,
                             UserData().RecentSiteURLs.ValueFormat);
    stored.Load();
    EXPECT_EQ(stored.Entries, QStringList{QStringLiteral("http://a.example/")});
}

} // namespace
