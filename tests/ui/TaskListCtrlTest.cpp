// The task list control: its cell buttons, their press-and-release clicks, double-clicks
// and renaming a PDF in place (offscreen, with real files).
#include "ui/tasklist/TaskListCtrl.h"
#include "TestSupport.h"
#include "conversion/OutputNaming.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "ui/common/Commands.h"
#include "ui/common/MessageBox.h"
#include "ui/views/ModeViews.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// Drives the task list inside a shown CHTML2PDFView with simulated mouse, key and wheel events,
// and checks what comes out: signals, renamed files, drawn pixels and scroll positions. SetUp
// builds a new view for each test, AddTask fills it with rows that look waiting or finished
// although nothing is converted, and ButtonPoint finds where a row answers to a command. List
// points into View, so a test that replaces View has to fetch List again. The pixel tests grab the
// viewport and count dark pixels with InkIn.
class TaskListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answers OK in the user's place, so that a message box raised during a test cannot wait
        // for a click that never comes.
        SetMessageBoxHook([](const QString&) { return QMessageBox::Ok; });
        Folder = MakeTestFolder(QStringLiteral("out"));
        View = std::make_unique<CHTML2PDFView>(&Pool);
        View->resize(1000, 600);
        View->show();
        List = View->ListCtrl();
    }
    // The view goes before the hook is cleared, so a message raised while the view is being
    // destroyed is still answered.
    void TearDown() override {
        View.reset();
        SetMessageBoxHook({});
    }

    // Appends one row and returns its task. With kResultNone the task stays as AddFile made it.
    // Any other result, a failure included, also gets a real file on disk, named after the number
    // of rows: the third task added gets "3.pdf".
    CCorvalaTask* AddTask(const QString& source, int result, uint32_t extraFlags = 0) {
        View->AddFile(source);
        // The new task is taken to be the last one in the list. The smart pointer is dropped here,
        // so the returned pointer relies on the list keeping the task.
        CCorvalaTask* task = View->TaskList()->TaskAt(View->TaskList()->TaskCount() - 1).get();
        task->Options().Flags |= extraFlags;
        if (result != kResultNone) {
            const QString pdf = Folder + u'/' + QString::number(View->TaskList()->TaskCount()) +
                                QStringLiteral(".pdf");
            WriteBytes(pdf, "%PDF-1.4\n");
            task->Destination().SetFilePath(pdf);
            // Skips the folder and the slash: with Folder "/tmp/out", 8 characters long, mid(9) of
            // "/tmp/out/2.pdf" leaves "2.pdf".
            task->Destination().SetFileName(pdf.mid(Folder.size() + 1));
            // The paths and the result are in place before the state changes, so whatever reads
            // the task on that change finds them set.
            task->State().Result = result;
            task->SetState(kStateFinished);
        }
        return task;
    }

    // The centre of the first button of `command` in `row`, found by scanning the row.
    QPoint ButtonPoint(int row, int command) {
        const QRect r = List->RowRect(row);
        // Steps of 2 pixels still meet any button that is at least 2 pixels wide and high, at a
        // quarter of the hit tests.
        for (int y = r.top(); y <= r.bottom(); y += 2) {
            for (int x = r.left(); x <= r.right(); x += 2) {
                // The first hit lies on the button's upper left edge; 3 pixels further in both
                // directions puts the click inside it.
                if (List->HitTest({x, y}) == command)
                    return {x + 3, y + 3};
            }
        }
        // No point of the row answers to the command. Callers tell this from a hit by the sign of
        // x.
        return {-1, -1};
    }

    // Declared before View, so it is destroyed after it: the view is given a pointer to this pool.
    CPrintToPDFBrowserManager Pool;
    QString Folder;
    std::unique_ptr<CHTML2PDFView> View;
    CTaskListCtrl* List = nullptr;
};

// Each row offers its source, but only row 1, completed with a PDF of its own, offers Open PDF and
// Show in Folder. The failed row has a file on disk too, since AddTask wrote one, so it is the
// result and not the file that decides.
TEST_F(TaskListCtrlTest, ButtonsExistOnlyWhereTheyAreDrawn) {
    AddTask(QStringLiteral("/src/waiting.html"), kResultNone);
    AddTask(QStringLiteral("/src/done.html"), kResultCompleted);
    AddTask(QStringLiteral("/src/failed.html"), kResultFailed);
    AddTask(QStringLiteral("/src/merged.html"), kResultCompleted, kOptionSingleFile);
    struct Case {
        int Row;
        bool Source, OpenPdf, ShowInFolder;
    };
    const Case cases[] = {
        {0, true, false, false},
        {1, true, true, true},
        {2, true, false, false},
        {3, true, false, false}, // its PDF went into the merged file
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ButtonPoint(c.Row, Cmd::OpenWebPage).x() >= 0, c.Source) << c.Row;
        EXPECT_EQ(ButtonPoint(c.Row, Cmd::OpenPdf).x() >= 0, c.OpenPdf) << c.Row;
        EXPECT_EQ(ButtonPoint(c.Row, Cmd::ShowInFolder).x() >= 0, c.ShowInFolder) << c.Row;
        // The delete cross sits in the top-right corner of every row's block.
        const QRect cross =
            DeleteCrossRect(RowBlockRect(List->RowRect(c.Row), List->ThumbnailHeight()));
        // The cross is looked up by its computed place instead of by scanning, which ties the hit
        // test to the same rectangle helpers that the other tests click through.
        EXPECT_EQ(List->HitTest(cross.center()), Cmd::DeleteSelected) << c.Row;
    }
    // Sizes are shown for converted tasks only; the merged one keeps its size.
    EXPECT_FALSE(View->TaskList()->TaskAt(3)->Destination().FilePath().isEmpty());
}

// The command comes with the task of the button's row, so it can act on row 1 while row 0 stays
// the selected one.
TEST_F(TaskListCtrlTest, AButtonActsOnReleaseOverItselfWithoutChangingTheSelection) {
    AddTask(QStringLiteral("/src/a.html"), kResultNone);
    CCorvalaTask* done = AddTask(QStringLiteral("/src/b.html"), kResultCompleted);
    List->SelectOnly(0);
    std::vector<std::pair<int, CCorvalaTask*>> clicks;
    QObject::connect(List, &CTaskListCtrl::taskCommand,
                     [&](int id, CCorvalaTask* task) { clicks.emplace_back(id, task); });
    const QPoint open = ButtonPoint(1, Cmd::ShowInFolder);
    // Without a button the point is (-1, -1), and the clicks below would prove nothing.
    ASSERT_GE(open.x(), 0);

    QTest::mousePress(List->viewport(), Qt::LeftButton, {}, open);
    // The point (5, 5) is in the top left corner of the viewport, in row 0, away from the pressed
    // button of row 1.
    QTest::mouseRelease(List->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(clicks.empty()); // released elsewhere: nothing

    QTest::mousePress(List->viewport(), Qt::LeftButton, {}, open);
    QTest::mouseRelease(List->viewport(), Qt::LeftButton, {}, open);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].first, Cmd::ShowInFolder);
    EXPECT_EQ(clicks[0].second, done);
    EXPECT_EQ(List->SelectedRows(), QList<int>{0});
}

// Row 0 is selected while the cross of row 1 is clicked. That a.html is the one left shows that
// the cross goes by its own row and not by the selection.
TEST_F(TaskListCtrlTest, TheDeleteCrossDeletesItsOwnRow) {
    AddTask(QStringLiteral("/src/a.html"), kResultNone);
    AddTask(QStringLiteral("/src/b.html"), kResultNone);
    List->SelectOnly(0);
    const QPoint cross =
        DeleteCrossRect(RowBlockRect(List->RowRect(1), List->ThumbnailHeight())).center();
    QTest::mouseMove(List->viewport(), cross);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, cross);
    // The row need not be gone when the click returns, so the count is polled.
    ASSERT_TRUE(WaitFor([&] { return View->TaskList()->TaskCount() == 1; }, 10000));
    EXPECT_EQ(View->TaskList()->TaskAt(0)->Options().URL(), QStringLiteral("/src/a.html"));
}

// The same gesture gives a different command by result: the failed row 0 leads to the task's
// settings, the completed row 1 to its PDF.
TEST_F(TaskListCtrlTest, DoubleClickOpensAConvertedPdfElseTheTaskSettings) {
    AddTask(QStringLiteral("/src/failed.html"), kResultFailed);
    AddTask(QStringLiteral("/src/done.html"), kResultCompleted);
    QSignalSpy spy(List, &CTaskListCtrl::command);
    for (int row : {0, 1}) {
        const QRect r = List->RowRect(row);
        // Both clicks land in the Status cell, 10 pixels in from its left and from the row's top.
        const QPoint status(List->columnViewportPosition(CCorvalaTaskList::ColStatus) + 10,
                            r.top() + 10);
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, status);
        QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, status);
    }
    // Exactly two signals for two rows: the single clicks before the double-clicks must not send a
    // command of their own.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), Cmd::TaskSettings);
    EXPECT_EQ(spy[1][0].toInt(), Cmd::OpenPdf);
}

// The list is empty here, and the keys are still passed on: the control only translates them into
// command numbers, and whether there is anything to delete is not its concern.
TEST_F(TaskListCtrlTest, KeysBecomeCommandsOfTheView) {
    QSignalSpy spy(List, &CTaskListCtrl::command);
    QTest::keyClick(List, Qt::Key_Delete);
    QTest::keyClick(List, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(List, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0][0].toInt(), Cmd::DeleteSelected);
    EXPECT_EQ(spy[1][0].toInt(), Cmd::DeleteAll);
    EXPECT_EQ(spy[2][0].toInt(), Cmd::Paste);
}

TEST_F(TaskListCtrlTest, RenamingAPdfRenamesTheFile) {
    CCorvalaTask* task = AddTask(QStringLiteral("/src/a.html"), kResultCompleted);
    // Kept by value, because the rename changes the task's path and the test must still look for
    // the old file.
    const QString old = task->Destination().FilePath();
    List->SelectOnly(0);
    // The editor open on the row's PDF name (one closed before stays a child until it is
    // deleted, later).
    auto editor = [&] {
        // Gives null when the cell has no widget or one that is not a line edit, hence the
        // ASSERT_NE after each call.
        return qobject_cast<QLineEdit*>(
            List->indexWidget(List->model()->index(0, CCorvalaTaskList::ColPdf)));
    };
    ASSERT_TRUE(View->StartRename());
    QLineEdit* edit = editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), task->Destination().FileName());
    edit->setText(QStringLiteral("Report 2026.pdf"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The editor hands its text over once the key has been handled.
    ASSERT_TRUE(WaitFor([&] { return !QFile::exists(old); }));
    // The file on disk and both fields of the task have to agree after a rename, or later commands
    // would look for a file that is no longer there.
    EXPECT_TRUE(QFile::exists(Folder + QStringLiteral("/Report 2026.pdf")));
    EXPECT_EQ(task->Destination().FileName(), QStringLiteral("Report 2026.pdf"));
    EXPECT_EQ(task->Destination().FilePath(), Folder + QStringLiteral("/Report 2026.pdf"));

    // A name that is taken is refused, and said.
    QStringList messages;
    // Takes the place of the fixture's hook: it still answers OK, but keeps the text so that the
    // wording can be checked.
    SetMessageBoxHook([&](const QString& text) {
        messages << text;
        return QMessageBox::Ok;
    });
    WriteBytes(Folder + QStringLiteral("/taken.pdf"), "other");
    ASSERT_TRUE(View->StartRename());
    edit = editor();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("taken.pdf"));
    QTest::keyClick(edit, Qt::Key_Return);
    // As with the first rename, the answer comes after the key has been handled, so the message is
    // waited for.
    ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("\"taken.pdf\" exists already: the PDF keeps its name.")});
    // The refused rename leaves the name that the first one gave.
    EXPECT_EQ(task->Destination().FileName(), QStringLiteral("Report 2026.pdf"));
}

// Calls RenameTaskOutput directly, without an editor. It gives 1 when the name is already the
// task's own, -1 with a reason when the name is refused, and 0 when the file was renamed.
TEST_F(TaskListCtrlTest, RenameCases) {
    CCorvalaTask* task = AddTask(QStringLiteral("/src/a.html"), kResultCompleted);
    const QString path = task->Destination().FilePath();
    WriteBytes(Folder + QStringLiteral("/taken.pdf"), "other");
    struct Case {
        QString Name;
        int Result;
        QString Why;
    };
    // The task's own name comes first: its file exists as well, yet it must count as unchanged and
    // not as taken. An empty name is refused with the same text as one with a slash.
    const Case cases[] = {
        {task->Destination().FileName(), 1, {}},
        {QStringLiteral("taken.pdf"), -1, "\"taken.pdf\" exists already: the PDF keeps its name."},
        {QStringLiteral("../escape.pdf"), -1,
         "\"../escape.pdf\" is not a file name: type a name without \"/\"."},
        {QString(), -1, "\"\" is not a file name: type a name without \"/\"."},
    };
    for (const Case& c : cases) {
        // A new string for each case, so that a reason left by the case before cannot pass for
        // this one's. For the unchanged name it has to stay empty.
        QString why;
        EXPECT_EQ(RenameTaskOutput(*task, c.Name, &why), c.Result) << c.Name.toStdString();
        EXPECT_EQ(why, c.Why);
        EXPECT_EQ(task->Destination().FilePath(), path);
        EXPECT_TRUE(QFile::exists(path));
    }
    // A refusal must not have overwritten the file that holds the name.
    EXPECT_EQ(ReadBytes(Folder + QStringLiteral("/taken.pdf")), QByteArray("other"));
    // Letter case is part of a name here: a new case is a new name.
    const QString upper = task->Destination().FileName().toUpper();
    // AddTask called the file "1.pdf", so this asks for "1.PDF". It must give 0, a real rename,
    // and not 1 for an unchanged name.
    EXPECT_EQ(RenameTaskOutput(*task, upper), 0);
    // The listing is sorted by name, which puts "1.PDF" before "taken.pdf". A leftover "1.pdf"
    // would show up as a third entry.
    EXPECT_EQ(QDir(Folder).entryList({QStringLiteral("*.PDF"), QStringLiteral("*.pdf")}),
              (QStringList{upper, QStringLiteral("taken.pdf")}));
}

// The two rows fail for opposite reasons: row 0 is completed but its file has been removed, row 1
// has its file but is marked failed.
TEST_F(TaskListCtrlTest, NoRenameOfAMissingOrUnfinishedPdf) {
    CCorvalaTask* done = AddTask(QStringLiteral("/src/a.html"), kResultCompleted);
    AddTask(QStringLiteral("/src/b.html"), kResultFailed);
    QFile::remove(done->Destination().FilePath());
    List->SelectOnly(0);
    EXPECT_FALSE(View->StartRename());
    List->SelectOnly(1);
    EXPECT_FALSE(View->StartRename());
    // Refusing is not enough: no editor may have been created in the list either.
    EXPECT_EQ(List->findChild<QLineEdit*>(), nullptr);
}

// Counts the pixels of a cell that are not the white background.
int InkIn(const QImage& image, const QRect& cell) {
    // A pixel counts when its lightness, which runs from 0 for black to 255 for white, is below
    // 200. Pale tints such as 230 are therefore background. The cell is given in the image's own
    // pixels.
    int ink = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x)
            ink += image.pixelColor(x, y).lightness() < 200 ? 1 : 0;
    }
    return ink;
}

// Covers a completed, a failed and a converting row, since each has to draw something in the state
// column, and only the completed one has a thumbnail.
TEST_F(TaskListCtrlTest, RowsShowTheirStateIconAndThumbnailEvenInANarrowColumn) {
    CCorvalaTask* done = AddTask(QStringLiteral("/src/done.html"), kResultCompleted);
    CThumbnail thumbnail;
    thumbnail.Width = 40;
    thumbnail.Height = List->ThumbnailHeight();
    // Three bytes for each pixel: at a height of 100 this is 40 * 100 * 3 = 12000 bytes. All
    // black, so each thumbnail pixel that is drawn counts as ink.
    thumbnail.Rgb = QByteArray(thumbnail.Width * thumbnail.Height * 3, char(0)); // black
    done->Destination().SetThumbnail(thumbnail);
    AddTask(QStringLiteral("/src/failed.html"), kResultFailed);
    AddTask(QStringLiteral("/src/waiting.html"), kResultNone);
    View->TaskList()->TaskAt(2)->SetState(kStateConverting);
    // A selection's highlight could itself count as ink and hide a missing icon.
    List->clearSelection();
    // The cell's rectangle in the viewport, less 1 pixel at the sides and 4 at the top and bottom,
    // so that lines along its border are not counted.
    auto cell = [&](int row, int column) {
        return QRect(List->columnViewportPosition(column), List->rowViewportPosition(row),
                     List->columnWidth(column), List->rowHeight(row))
            .adjusted(1, 4, -1, -4);
    };
    QImage image = List->viewport()->grab().toImage();
    for (int row = 0; row < 3; ++row)
        EXPECT_GT(InkIn(image, cell(row, CCorvalaTaskList::ColState)), 20) << row;
    // More than 2800 dark pixels, that is, over 70 full lines of the 40 pixel wide thumbnail.
    EXPECT_GT(InkIn(image, cell(0, CCorvalaTaskList::ColThumbnail)), 40 * 70);
    EXPECT_EQ(InkIn(image, cell(1, CCorvalaTaskList::ColThumbnail)), 0);

    // The first column is fixed for the user, but a narrower one squeezes the icon.
    List->setColumnWidth(CCorvalaTaskList::ColState, 20);
    // The first image is a snapshot, so the narrower column needs a new one.
    image = List->viewport()->grab().toImage();
    // The bar is lower than the 20 above because less room is left: a column of 20 pixels is 18
    // wide after the trimming in cell.
    EXPECT_GT(InkIn(image, cell(0, CCorvalaTaskList::ColState)), 10);
}

// An empty list says how to fill it, in its middle; once it has a row, the hint goes.
TEST_F(TaskListCtrlTest, AnEmptyListShowsHowToAddToIt) {
    EXPECT_TRUE(List->PlaceholderText().contains(QStringLiteral("Add HTML Files")));
    // The middle leaves out 60 pixels at the top and 24 on the other sides, so only something
    // drawn well inside the viewport counts.
    const QRect middle = List->viewport()->rect().adjusted(24, 60, -24, -24);
    EXPECT_GT(InkIn(List->viewport()->grab().toImage(), middle), 50);
    AddTask(QStringLiteral("/src/a.html"), kResultNone);
    List->clearSelection();
    QRect belowRows = middle;
    // The same area, but starting 2 pixels under the only row, so that the row's own text is not
    // taken for the hint. With a row 110 pixels high it starts at 112.
    belowRows.setTop(List->rowViewportPosition(0) + List->rowHeight(0) + 2);
    EXPECT_EQ(InkIn(List->viewport()->grab().toImage(), belowRows), 0);
}

TEST_F(TaskListCtrlTest, ColumnWidthsAreKeptAndTheFirstTwoAreFixed) {
    QHeaderView* header = List->horizontalHeader();
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Fixed);
    header->resizeSection(CCorvalaTaskList::ColPdf, 222);
    // The width reaches the settings as soon as the section is resized, without a Save.
    EXPECT_EQ(AppSettings().ColumnWidth[CCorvalaTaskList::ColPdf], 222);
    // Sizing to the contents (a divider's double-click) keeps the width.
    List->resizeColumnToContents(CCorvalaTaskList::ColPdf);
    EXPECT_EQ(List->columnWidth(CCorvalaTaskList::ColPdf), 222);
}

TEST_F(TaskListCtrlTest, TheLastColumnIsNeverStoredNorPushedOutOfSight) {
    // The stretched Status column's width as an earlier version stored it, from a window
    // that had no vertical scroll bar.
    View->resize(1200, 300);
    // Lets the layout settle, so that the width read below is the stretched one for a 1200 pixel
    // window.
    QApplication::processEvents();
    const int last = CCorvalaTaskList::ColStatus;
    {
        // The block ends the store's life before Load reads the settings again.
        const auto store = OpenSettingsStore();
        store->setValue(QStringLiteral("Settings/ColumnWidth.5"), List->columnWidth(last));
    }
    AppSettings().Load();
    // The settings are loaded first, so that the new view is built with the stored width in them.
    // The old view is destroyed by this assignment, and List is stale until it is fetched again
    // below.
    View = std::make_unique<CHTML2PDFView>(&Pool);
    View->resize(1200, 300);
    View->show();
    List = View->ListCtrl();
    for (int i = 0; i < 30; ++i) // rows enough for a vertical scroll bar
        AddTask(Folder + QStringLiteral("/page%1.html").arg(i), kResultNone);
    QApplication::processEvents();
    // The scroll bar is what takes width from the viewport. Without it the stored width would fit
    // anyway and the checks below would pass for nothing.
    ASSERT_TRUE(List->verticalScrollBar()->isVisible());
    EXPECT_FALSE(List->horizontalScrollBar()->isVisible());
    // The right edge of the last column must lie within the viewport: starting at 900 and 280
    // wide, it ends at 1180 and fits a viewport of 1185.
    EXPECT_LE(List->columnViewportPosition(last) + List->columnWidth(last),
              List->viewport()->width());
    // The window's own resizing of the last column is never kept.
    View->resize(1400, 300);
    QApplication::processEvents();
    AppSettings().Save();
    // The test itself wrote this key above, so saving has to remove it and not merely leave it
    // unwritten.
    EXPECT_FALSE(OpenSettingsStore()->contains(QStringLiteral("Settings/ColumnWidth.5")));
}

// End and Home go to the last and first row; the list follows a row (the one being
// converted) until the user scrolls it, and again after FollowFromNow (the next Start).
TEST_F(TaskListCtrlTest, EndGoesToTheLastRowAndTheListFollowsUntilTheUserScrolls) {
    for (int i = 0; i < 60; ++i)
        AddTask(QStringLiteral("/srv/page-%1.html").arg(i), kResultNone);
    List->setFocus();
    // Starts in the middle of a row, because End and Home in a plain table view move along the
    // row, not to another one.
    List->setCurrentIndex(View->TaskList()->index(3, 2));
    QTest::keyClick(List, Qt::Key_End);
    EXPECT_EQ(List->currentIndex().row(), 59);
    QTest::keyClick(List, Qt::Key_Home);
    EXPECT_EQ(List->currentIndex().row(), 0);

    // A row that is only partly in sight counts as visible.
    auto visible = [&](int row) { return List->viewport()->rect().intersects(List->RowRect(row)); };
    List->scrollToTop();
    List->FollowFromNow();
    List->Follow(45);
    EXPECT_TRUE(visible(45));
    // triggerAction makes the scroll bar report an action, as a click on it does; setValue would
    // only report a new value.
    List->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum); // the user
    List->Follow(50);
    EXPECT_FALSE(visible(50));
    List->FollowFromNow();
    List->Follow(50);
    EXPECT_TRUE(visible(50));
}

// Why a row failed is read in the row itself, under its status, without pointing at it:
// cut to the cell's width, and whole in the row's tooltip.
TEST_F(TaskListCtrlTest, AFailedRowShowsWhyUnderItsStatus) {
    const QString longReason = QStringLiteral(
        "The page did not finish loading in 90 seconds: the server at a.example sent nothing "
        "after its headers, and the connection was closed");
    AddTask(QStringLiteral("/src/long.html"), kResultFailed)->SetFailureReason(longReason);
    AddTask(QStringLiteral("/src/short.html"), kResultFailed)
        ->SetFailureReason(QStringLiteral("HTTP status 404"));
    AddTask(QStringLiteral("/src/unsaid.html"), kResultFailed);
    AddTask(QStringLiteral("/src/done.html"), kResultCompleted);
    CCorvalaTaskList* model = View->TaskList();
    const QFontMetrics metrics(List->font());
    const int status = CCorvalaTaskList::ColStatus;
    // At 160 pixels the long reason has to be cut and "HTTP status 404" still fits; the last two
    // checks hold the test to both.
    const QRect area(0, 0, 160, List->ThumbnailHeight() - 20);
    struct Case {
        int Row;
        QString Reason; // the whole reason, empty for none
    };
    const Case cases[] = {
        {0, longReason}, {1, QStringLiteral("HTTP status 404")}, {2, {}}, {3, {}}};
    for (const Case& c : cases) {
        const QModelIndex index = model->index(c.Row, status);
        // The lines come from a function that needs only the index, the area and the metrics, so
        // they can be checked as text without drawing.
        const QStringList lines = StatusCellLines(index, area, metrics);
        ASSERT_FALSE(lines.isEmpty()) << c.Row;
        EXPECT_EQ(lines.first(), index.data().toString()) << c.Row;
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), area.width()) << c.Row;
        // No reason to show, either because the failure came without one (row 2) or because the
        // task did not fail (row 3): the status stands alone.
        if (c.Reason.isEmpty()) {
            EXPECT_EQ(lines.size(), 1) << c.Row;
            continue;
        }
        ASSERT_EQ(lines.size(), 2) << c.Row;
        QString shown = lines[1];
        // A cut reason ends in one ellipsis character. With that chopped off, "The page did…"
        // becomes "The page did", which must be how the whole reason begins and must not be empty.
        if (shown != c.Reason) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << c.Row;
            shown.chop(1);
            EXPECT_TRUE(c.Reason.startsWith(shown)) << c.Row;
            EXPECT_FALSE(shown.isEmpty()) << c.Row;
        }
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), c.Reason) << c.Row;
    }
    // value(1) gives an empty string when there is no second line, so a missing reason fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(StatusCellLines(model->index(1, status), area, metrics).value(1),
              QStringLiteral("HTTP status 404"));
    // Makes sure that the cut case really occurred, since the loop also accepts a reason shown
    // whole.
    EXPECT_NE(StatusCellLines(model->index(0, status), area, metrics).value(1), longReason);
}

// However the list was scrolled (following a run, keys, the scroll bar), its top row is a
// whole row: never a strip of buttons whose page is out of sight.
TEST_F(TaskListCtrlTest, TheTopRowIsNeverCutToItsButtons) {
    for (int i = 0; i < 30; ++i)
        AddTask(QStringLiteral("/srv/page-%1.html").arg(i), kResultNone);
    QApplication::processEvents();
    // rowAt(0) is the row under the viewport's top edge. If it starts at 0 it is whole; a start of
    // -30 would mean that its upper 30 pixels are out of sight.
    auto topIsWhole = [&] { return List->rowViewportPosition(List->rowAt(0)) == 0; };
    // The moves run in this order, each from where the one before left the list. The name only
    // serves the failure message.
    const std::pair<const char*, std::function<void()>> moves[] = {
        {"follow", [&] { List->Follow(20); }},
        {"centre",
         [&] { List->scrollTo(View->TaskList()->index(12, 0), QTableView::PositionAtCenter); }},
        {"step",
         [&] { List->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
        {"page",
         [&] { List->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); }},
        {"end",
         [&] {
             List->setFocus();
             QTest::keyClick(List, Qt::Key_End);
         }},
        {"wheel",
         [&] {
             const QPoint at = List->viewport()->rect().center();
             // An angle of 40 is a third of the usual 120 for one wheel notch, the kind of small
             // step that could stop inside a row. It scrolls up, which has room because the move
             // before went to the end.
             QWheelEvent wheel(at, List->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 40),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(List->viewport(), &wheel);
         }},
    };
    for (const auto& [name, move] : moves) {
        move();
        // Lets work that the move has queued finish before the position is judged.
        QApplication::processEvents();
        EXPECT_TRUE(topIsWhole()) << name << ": row " << List->rowAt(0) << " starts at "
                                  << List->rowViewportPosition(List->rowAt(0));
    }
}

// The right-aligned "File Size" and the "Status" after it read as two headings, with room
// between them as wide as a few letters, at any width of the size column.
TEST_F(TaskListCtrlTest, TheSizeAndStatusHeadingsNeverTouch) {
    QHeaderView* header = List->horizontalHeader();
    const int size = CCorvalaTaskList::ColSize, status = CCorvalaTaskList::ColStatus;
    // With an "x" 7 pixels wide, the gap has to be at least 14.
    const int least = 2 * header->fontMetrics().horizontalAdvance(u'x');
    for (int width : {70, 90, 140}) {
        List->setColumnWidth(size, width);
        QApplication::processEvents();
        const QImage image = header->grab().toImage();
        // The left edge of Status. The two searches below start here and go outwards, one to each
        // side.
        const int boundary = header->sectionViewportPosition(status);
        const QColor text = header->palette().color(QPalette::ButtonText);
        const QColor face = header->palette().color(QPalette::Button);
        // A column holds ink when a pixel there is nearer the text's colour than the face's.
        auto ink = [&](int x) {
            // Leaves out the 2 outermost lines at the top and bottom, where a border could be
            // taken for text.
            for (int y = 2; y < image.height() - 2; ++y) {
                const QColor c = image.pixelColor(x, y);
                auto distance = [&](const QColor& o) {
                    return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) +
                           std::abs(c.blue() - o.blue());
                };
                // With black text on a face of 240, a grey of 60 is 180 from the text and 540 from
                // the face: 180 < 270, so it is ink. A grey of 100 gives 300 against 420, and is
                // not.
                if (distance(text) < distance(face) / 2)
                    return true;
            }
            return false;
        };
        // -1 stands for not found yet. It keeps each loop going, and the asserts below catch a
        // heading with no text in reach.
        int lastOfSize = -1, firstOfStatus = -1;
        for (int x = boundary - 1; x > header->sectionViewportPosition(size) && lastOfSize < 0; --x)
            if (ink(x))
                lastOfSize = x;
        for (int x = boundary; x < std::min(image.width(), boundary + 80) && firstOfStatus < 0; ++x)
            if (ink(x))
                firstOfStatus = x;
        ASSERT_GE(lastOfSize, 0) << width;
        ASSERT_GE(firstOfStatus, 0) << width;
        // For example, ink ending at 195 and starting again at 212 leaves 17, enough for a least
        // of 14.
        EXPECT_GE(firstOfStatus - lastOfSize, least) << width;
    }
}

} // namespace
