// The operations of the three mode views on their task lists, with real files and the
// real clipboard (offscreen).
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "tasks/ListRunner.h"
#include "tasks/TaskFileIO.h"
#include "ui/bars/OptionsBar.h"
#include "ui/common/Commands.h"
#include "ui/common/MessageBox.h"
#include "ui/dialogs/FileExistsDlg.h"
#include "ui/tasklist/TaskListCtrl.h"
#include "ui/views/ModeViews.h"
#include "util/PathUtil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Walks the rows in list order, so comparing the result checks the order of the tasks as well as
// their addresses. An empty list gives an empty result.
QStringList Sources(const CCorvalaView& view) {
    QStringList sources;
    for (int row = 0; row < view.TaskList()->TaskCount(); ++row)
        sources << view.TaskList()->TaskAt(row)->Options().URL();
    return sources;
}

// Puts a task into a finished state with an output file, as a run would leave it.
QString Finish(CCorvalaView& view, int row, int result, const QString& folder) {
    // The raw pointer is used only within this helper, while the row keeps its task.
    CCorvalaTask* task = view.TaskList()->TaskAt(row).get();
    // The row number goes into the file name, so several finished rows can share one folder: row 3
    // writes task3.pdf and leaves task0.pdf alone.
    const QString pdf = QStringLiteral("%1/task%2.pdf").arg(folder).arg(row);
    WriteBytes(pdf, "%PDF-1.4\n");
    task->Destination().SetFilePath(pdf);
    task->Destination().SetFileName(QStringLiteral("task%1.pdf").arg(row));
    // The result is set before the state, so the task is at no moment finished with its outcome
    // still missing.
    task->State().Result = result;
    task->SetState(kStateFinished);
    return pdf;
}

// Fixture for the view tests. The message boxes' texts end up in Messages, which lets a test check
// both what was said and, by comparing the whole list, that nothing else was.
class ViewTest : public MessageRecordingTest {
protected:
    // The views take a pointer to this pool. As a member of the fixture it outlives the views that
    // a test body creates on its stack.
    CPrintToPDFBrowserManager Pool;
};

// Paste splits the clipboard text into lines, trims each one and passes over blank ones. The
// result is the number of tasks added, or -1 when there was nothing to paste from.
TEST_F(ViewTest, PastedLinesBecomeOneTaskEach) {
    CPage2PDFView view(&Pool);
    // Spaces at both ends, CRLF line ends and an empty last line are all in this one text, and
    // still exactly two tasks may come of it.
    QGuiApplication::clipboard()->setText(
        QStringLiteral("  http://a.example/one\r\nhttp://a.example/two  \r\n\r\n"));
    EXPECT_EQ(view.PasteURLs(), 2);
    EXPECT_EQ(Sources(view), QStringList({QStringLiteral("http://a.example/one"),
                                          QStringLiteral("http://a.example/two")}));
    // The newest task is the one selected, and it was remembered.
    EXPECT_EQ(view.ListCtrl()->SelectedRows(), QList<int>{1});
    // The newest address stands first in the recent list. value(0) gives an empty string if the
    // list is empty, so a failure shows up as a mismatch and not as a crash.
    EXPECT_EQ(UserData().RecentPageURLs.Entries.value(0), QStringLiteral("http://a.example/two"));

    QGuiApplication::clipboard()->clear();
    // An empty clipboard gives -1 and a message, unlike text without a usable address, which gives
    // 0.
    EXPECT_EQ(view.PasteURLs(), -1);
    EXPECT_EQ(Messages, QStringList{QStringLiteral("The clipboard is empty.")});
    EXPECT_EQ(view.TaskList()->TaskCount(), 2);
}

// Text that is no web address would only fail after Start: it is left out at paste, and
// said; a bare host is an address the repair completes.
TEST_F(ViewTest, PastedTextThatIsNoAddressIsSkippedAndSaid) {
    CPage2PDFView view(&Pool);
    QGuiApplication::clipboard()->setText(
        QStringLiteral("hello world\nexample.com\nsee notes below\nhttps://a.example/x#%1\n"
                       "localhost:8080/docs\n#\nfile:///srv/page.html\n"));
    QSignalSpy notices(&view, &CCorvalaView::notice);
    // Of the seven lines, two are plain text and are reported, the lone "#" is dropped without a
    // word, and four become tasks.
    EXPECT_EQ(view.PasteURLs(), 4);
    // The addresses are kept as they were written: example.com gets no scheme at this point, and
    // the "%1" in the second one must come through as plain text.
    EXPECT_EQ(Sources(view), (QStringList{"example.com", "https://a.example/x#%1",
                                          "localhost:8080/docs", "file:///srv/page.html"}));
    // Said beside the work, not in a box that stops it; the rows that came in are the ones
    // selected. A line that begins with "#" is a comment, as in a list file.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(),
              QStringLiteral("4 addresses added. Not added, as it is not a web address: "
                             "\"hello world\", \"see notes below\"."));
    EXPECT_EQ(view.ListCtrl()->SelectedRows(), (QList<int>{0, 1, 2, 3}));
    // A message box that was queued would only appear once events are handled, so the queue is run
    // twice before the test claims that there was none.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();

    // Added to a list that has rows already: only the new ones are selected.
    QGuiApplication::clipboard()->setText(QStringLiteral("not an address\nhttp://b.example/"));
    EXPECT_EQ(view.PasteURLs(), 1);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1][0].toString(),
              QStringLiteral("1 address added. Not added, as it is not a web address: "
                             "\"not an address\"."));
    // The list held rows 0 to 3, so the one new task is row 4, and the earlier selection has been
    // replaced.
    EXPECT_EQ(view.ListCtrl()->SelectedRows(), QList<int>{4});

    // Where nothing is an address, nothing was done: that is a message to read.
    QGuiApplication::clipboard()->setText(QStringLiteral("see notes below"));
    EXPECT_EQ(view.PasteURLs(), 0);
    // This message does not have to be there when PasteURLs returns, so the test waits for it
    // while events run.
    ASSERT_TRUE(WaitFor([&] { return !Messages.isEmpty(); }));
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Not added, as it is not a web address: "
                                                   "\"see notes below\".")});
    // Still two, from the earlier pastes: with nothing added, the message box takes the place of
    // the notice.
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(view.TaskList()->TaskCount(), 5);
}

// The kind of a task lies in its option flags, which the view sets when it adds one. Each mode
// also remembers its addresses in a recent list of its own.
TEST_F(ViewTest, EachModeMakesItsOwnKindOfTask) {
    CPage2PDFView page(&Pool);
    CSite2PDFView site(&Pool);
    CHTML2PDFView html(&Pool);
    page.AddURL(QStringLiteral("http://p.example/"));
    site.AddURL(QStringLiteral("http://s.example/"));
    html.AddFile(QStringLiteral("/tmp/x.html"));
    // The flags are compared as whole values, so a further bit set by default would fail here too,
    // not just a missing one.
    EXPECT_EQ(page.TaskList()->TaskAt(0)->Options().Flags, 0u);
    EXPECT_EQ(site.TaskList()->TaskAt(0)->Options().Flags, 0x10u);
    EXPECT_EQ(html.TaskList()->TaskAt(0)->Options().Flags, 0x1u);
    EXPECT_EQ(UserData().RecentSiteURLs.Entries.value(0), QStringLiteral("http://s.example/"));
    EXPECT_EQ(UserData().RecentFilePaths.Entries.value(0), QStringLiteral("/tmp/x.html"));
    // An empty address is refused with -1 and leaves no row behind, which the unchanged count
    // confirms.
    EXPECT_EQ(page.AddURL(QString()), -1);
    EXPECT_EQ(page.TaskList()->TaskCount(), 1);
}

// AddUrlText takes one address or several separated by line feeds and appends them, so a second
// call adds to the rows of the first. A null string is refused with -1.
TEST_F(ViewTest, HandedOverTextIsSplitAtLineFeeds) {
    CPage2PDFView view(&Pool);
    EXPECT_EQ(view.AddUrlText(QString()), -1);
    view.AddUrlText(QStringLiteral("http://a/\nhttp://b/"));
    view.AddUrlText(QStringLiteral("http://c/"));
    EXPECT_EQ(Sources(view), QStringList({QStringLiteral("http://a/"), QStringLiteral("http://b/"),
                                          QStringLiteral("http://c/")}));
}

// AddFolder takes its patterns as one string separated by semicolons, and enters subfolders only
// when its last argument is true.
TEST_F(ViewTest, FoldersGiveTheirMatchingFilesAndSubfoldersOnlyWhenAsked) {
    const QString root = MakeTestFolder(QStringLiteral("site"));
    // b.HTM has to match "*.htm", which shows that letter case does not count. The files in sub
    // must stay out unless the search is recursive.
    for (const char* name : {"a.html", "b.HTM", "c.txt", "sub/d.html", "sub/e.png"})
        WriteBytes(root + u'/' + QString::fromLatin1(name), "x");
    struct Case {
        QString Patterns;
        bool Recurse;
        QStringList Expected;
    };
    // The third case pairs "*" with no recursion: c.txt now comes in, but nothing from sub, so a
    // wide pattern does not widen the depth.
    const Case cases[] = {
        {QStringLiteral("*.html;*.htm"),
         false,
         {QStringLiteral("a.html"), QStringLiteral("b.HTM")}},
        {QStringLiteral("*.html;*.htm"),
         true,
         {QStringLiteral("a.html"), QStringLiteral("b.HTM"), QStringLiteral("sub/d.html")}},
        {QStringLiteral("*"),
         false,
         {QStringLiteral("a.html"), QStringLiteral("b.HTM"), QStringLiteral("c.txt")}},
    };
    for (const Case& c : cases) {
        CHTML2PDFView view(&Pool);
        view.AddFolder(root, c.Patterns, c.Recurse);
        QStringList names;
        for (const QString& source : Sources(view))
            names << source.mid(root.size() + 1);
        // Sorted because this test is about which files are found, not the order in which they are
        // listed.
        names.sort();
        EXPECT_EQ(names, c.Expected) << c.Patterns.toStdString() << " recurse " << c.Recurse;
        // The list is emptied so that the next case's view does not begin with these rows.
        view.DeleteAllRows();
    }
}

// Latin-1 names, which Qt's folder listing leaves out: a file, and a file in a folder. Each
// is added by its file: address, kept so in the list's file, and named by it when pasted.
TEST_F(ViewTest, FilesWhoseNamesAreNotUtf8AreAddedByTheirBytes) {
    const QString root = MakeTestFolder(QStringLiteral("latin1"));
    // Paths with Latin-1 bytes are put together as byte arrays from here on, since a QString
    // cannot carry a lone 0xE9 byte through to the file system as it is.
    const QByteArray base = QFile::encodeName(root);
    // Qt's removal of the test's folder cannot see such names to remove them.
    const auto remove = qScopeGuard([&] {
        ::unlink((base + "/caf\xe9.html").constData());
        ::unlink((base + "/d\xe9j\xe0/page.html").constData());
        ::rmdir((base + "/d\xe9j\xe0").constData());
    });
    ASSERT_EQ(::mkdir((base + "/d\xe9j\xe0").constData(), 0755), 0);
    for (const QByteArray& name :
         {QByteArray("caf\xe9.html"), QByteArray("d\xe9j\xe0/page.html")}) {
        // The file is made with the system call because it takes the name as raw bytes, with no
        // conversion from QString in between.
        const int fd =
            ::open((base + '/' + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    WriteBytes(root + QStringLiteral("/plain.html"), "x");
    // Each raw byte is percent-encoded by itself: 0xE9 becomes %E9, whereas the same letter in
    // UTF-8 would be the two bytes %C3%A9.
    const QString file = QStringLiteral("file://") + root + QStringLiteral("/caf%E9.html");
    const QString inFolder =
        QStringLiteral("file://") + root + QStringLiteral("/d%E9j%E0/page.html");
    CHTML2PDFView view(&Pool);
    view.AddFolder(root, QStringLiteral("*.html"), true);
    // Only names that need it get the file: form; plain.html keeps its ordinary path. The files of
    // the folder itself come before those of its subfolder.
    EXPECT_EQ(Sources(view), (QStringList{file, root + QStringLiteral("/plain.html"), inFolder}));

    // This array only borrows the tasks of the view for writing, and is emptied afterwards so that
    // it no longer refers to them.
    CCorvalaTaskArray tasks;
    for (const CTaskPtr& task : view.TaskList()->Tasks())
        tasks.Add(task.get());
    const QString listFile = root + QStringLiteral("/HTML2PDF.xml");
    ASSERT_EQ(CTaskFileIO::WriteTaskFile(listFile, tasks, false), 0);
    tasks.RemoveAll();
    CCorvalaTaskArray read;
    // Reading creates new tasks that no view holds, so this array has to own them and free them at
    // the end.
    read.OwnsTasks = 1;
    ASSERT_EQ(CTaskFileIO::ReadTaskFile(listFile, read), 0);
    ASSERT_EQ(read.GetSize(), 3u);
    EXPECT_EQ(read.GetAt(0)->Options().URL(), file);
    // Turns the address back into the bytes on disk: %E9 and %E0 must give 0xE9 and 0xE0 again, or
    // the file could not be opened after the list is reloaded.
    EXPECT_EQ(LocalFileBytes(read.GetAt(2)->Options().URL()), base + "/d\xe9j\xe0/page.html");

    // The clipboard takes ownership of the mime data in setMimeData, so it is allocated with new
    // and not deleted here.
    auto* mime = new QMimeData;
    mime->setUrls(
        {QUrl(file), QUrl(QStringLiteral("file://") + root + QStringLiteral("/d%E9j%E0"))});
    QGuiApplication::clipboard()->setMimeData(mime);
    // A second view receives the paste: one address names a file directly, the other a folder that
    // has to be expanded into the page inside it.
    CHTML2PDFView pasted(&Pool);
    pasted.PasteFiles(false);
    EXPECT_EQ(Sources(pasted), (QStringList{file, inFolder}));
}

// The second call finds both files in the list already and adds neither, and the rows keep the
// order of the first call.
TEST_F(ViewTest, AFolderAddedTwiceAddsEachFileOnce) {
    const QString root = MakeTestFolder(QStringLiteral("twice"));
    for (const char* name : {"a.html", "b.html"})
        WriteBytes(root + u'/' + QString::fromLatin1(name), "x");
    CHTML2PDFView view(&Pool);
    view.AddFolder(root, QStringLiteral("*.html"), false);
    view.AddFolder(root, QStringLiteral("*.html"), false);
    EXPECT_EQ(Sources(view),
              (QStringList{root + QStringLiteral("/a.html"), root + QStringLiteral("/b.html")}));
}

// Delete All (Ctrl+Delete) empties the list only when the user says yes.
TEST_F(ViewTest, DeleteAllAsksFirst) {
    CPage2PDFView view(&Pool);
    view.AddURLs({QStringLiteral("http://a.example/1"), QStringLiteral("http://a.example/2")});
    // The hook captures this variable by reference, so assigning Yes further down changes the
    // reply to the next question without installing another hook.
    QMessageBox::StandardButton answer = QMessageBox::No;
    SetMessageBoxHook([&](const QString& text) {
        Messages << text;
        return answer;
    });
    // Sent as a command, the way a menu or shortcut would do it, since the question to the user
    // belongs to what is tested.
    view.ExecuteCommand(Cmd::DeleteAll);
    EXPECT_EQ(view.TaskList()->TaskCount(), 2);
    EXPECT_EQ(Messages, QStringList{QStringLiteral(
                            "Delete all 2 items from the list? Converted PDFs stay on disk.")});
    answer = QMessageBox::Yes;
    view.ExecuteCommand(Cmd::DeleteAll);
    EXPECT_EQ(view.TaskList()->TaskCount(), 0);
}

// A pasted folder is expanded without a name pattern, so notes.txt comes in beside page.html. A
// path that does not exist is passed over and the paths after it are still added.
TEST_F(ViewTest, PastedFilesAddEveryFileOfAFolderAndSkipMissingPaths) {
    const QString root = MakeTestFolder(QStringLiteral("pasted"));
    WriteBytes(root + QStringLiteral("/dir/page.html"), "x");
    WriteBytes(root + QStringLiteral("/dir/notes.txt"), "x");
    WriteBytes(root + QStringLiteral("/single.htm"), "x");
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(root + QStringLiteral("/dir")),
                   QUrl::fromLocalFile(root + QStringLiteral("/gone.html")),
                   QUrl::fromLocalFile(root + QStringLiteral("/single.htm"))});
    QGuiApplication::clipboard()->setMimeData(mime);
    CHTML2PDFView view(&Pool);
    view.PasteFiles(false);
    // The entries follow the clipboard's order, with the folder's files standing, sorted by name,
    // where the folder stood.
    EXPECT_EQ(Sources(view), QStringList({root + QStringLiteral("/dir/notes.txt"),
                                          root + QStringLiteral("/dir/page.html"),
                                          root + QStringLiteral("/single.htm")}));

    // What the clipboard holds instead is said as it is.
    QGuiApplication::clipboard()->setText(QStringLiteral("text only"));
    view.PasteFiles(false);
    QGuiApplication::clipboard()->clear();
    view.PasteFiles(false);
    // The whole list is compared, so this also proves that the missing gone.html caused no message
    // earlier.
    EXPECT_EQ(Messages,
              (QStringList{QStringLiteral("The clipboard holds text, not files. Copy files in the "
                                          "file manager first, then click this button."),
                           QStringLiteral("The clipboard is empty. Copy files in the file manager "
                                          "first, then click this button.")}));
}

// Import trims lines and skips blank ones, as paste does, but takes "a" and "b" without asking
// whether they look like web addresses.
TEST_F(ViewTest, UrlListsImportTrimmedAndExportWithCrLf) {
    const QString folder = MakeTestFolder(QStringLiteral("lists"));
    const QString in = folder + QStringLiteral("/in.txt");
    WriteBytes(in, "a\r\n\r\n   b  \r\n");
    CPage2PDFView view(&Pool);
    // With no rows there is nothing to export, so the command is off until the import has added
    // some.
    EXPECT_FALSE(view.IsCommandEnabled(Cmd::ExportList));
    EXPECT_EQ(view.ImportURLList(in), 2);
    EXPECT_EQ(Sources(view), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(Messages.isEmpty());
    // A file that is not a text list adds nothing, and says which line it stumbled on.
    const QString bad = folder + QStringLiteral("/bad.txt");
    WriteBytes(bad, QByteArray("c\nd\0\ne\n", 7));
    EXPECT_EQ(view.ImportURLList(bad), 0);
    EXPECT_EQ(view.ImportURLList(folder + QStringLiteral("/missing.txt")), 0);
    EXPECT_EQ(Sources(view), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_EQ(Messages.size(), 2);
    EXPECT_EQ(Messages[0], QStringLiteral("\"bad.txt\": line 2 holds a NUL byte; a list must be "
                                          "plain text. Nothing was added."));
    // Only the beginning is compared, as the reason that follows is the system's wording.
    EXPECT_TRUE(Messages[1].startsWith(QStringLiteral("\"missing.txt\": cannot be read: ")));

    EXPECT_TRUE(view.IsCommandEnabled(Cmd::ExportList));
    const QString out = folder + QStringLiteral("/out.txt");
    EXPECT_EQ(view.ExportURLList(out), 0);
    // Each address is followed by CRLF, the last one too, and the blank line and the spaces of the
    // imported file are gone.
    EXPECT_EQ(ReadBytes(out), QByteArray("a\r\nb\r\n"));
}

// Deleting a row can also delete its PDF, and the result of the task decides: the output of a
// failed task goes with the row, that of a completed one stays.
TEST_F(ViewTest, DeletingKeepsCompletedPdfsAndRemovesOthers) {
    const QString folder = MakeTestFolder(QStringLiteral("pdfs"));
    CPage2PDFView view(&Pool);
    // The two failed tasks are rows 0 and 3 with other rows between them, so deleting must cope
    // with row numbers that shift as rows go.
    view.AddURLs({QStringLiteral("failed"), QStringLiteral("done"), QStringLiteral("waiting"),
                  QStringLiteral("failed2")});
    const QString failedPdf = Finish(view, 0, kResultFailed, folder);
    const QString donePdf = Finish(view, 1, kResultCompleted, folder);
    Finish(view, 3, kResultFailed, folder);

    EXPECT_EQ(view.DeleteFailedRows(), 2);
    EXPECT_EQ(Sources(view), QStringList({QStringLiteral("done"), QStringLiteral("waiting")}));
    EXPECT_FALSE(QFile::exists(failedPdf));

    EXPECT_EQ(view.DeleteCompletedRows(), 1);
    EXPECT_TRUE(QFile::exists(donePdf)); // a finished PDF is the user's
    EXPECT_EQ(Sources(view), QStringList{QStringLiteral("waiting")});
}

// The rule holds for both ways of deleting: the selected rows and the whole list. The converting
// row is left out and the others still go.
TEST_F(ViewTest, AConvertingTaskIsNeverDeleted) {
    CPage2PDFView view(&Pool);
    view.AddURLs({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The state is set by hand, so no conversion has to run for this test.
    view.TaskList()->TaskAt(1)->SetState(kStateConverting);
    view.ListCtrl()->selectAll();
    view.DeleteSelectedRows();
    EXPECT_EQ(Sources(view), QStringList{QStringLiteral("b")});
    EXPECT_EQ(view.DeleteAllRows(), 0);
    // After the deletion "b" is the only row and so has moved from 1 to 0. Once it is waiting
    // again it can be deleted like any other.
    view.TaskList()->TaskAt(0)->SetState(kStateWaiting);
    EXPECT_EQ(view.DeleteAllRows(), 1);
}

// One table is checked against three situations in turn: an empty list, a waiting task selected,
// and a completed task selected.
TEST_F(ViewTest, CommandsFollowTheSelection) {
    const QString folder = MakeTestFolder(QStringLiteral("cmds"));
    CPage2PDFView view(&Pool);
    struct Case {
        int Command;
        bool Empty, WaitingSelected, CompletedSelected;
    };
    // Stop is off in all three columns because no run is active. OpenPdf, Rename and ShowInFolder
    // need a finished PDF, while DeleteCompleted is on even for an empty list.
    const Case cases[] = {
        {Cmd::Start, false, true, true},          {Cmd::Stop, false, false, false},
        {Cmd::DeleteAll, false, true, true},      {Cmd::ExportList, false, true, true},
        {Cmd::OpenPdf, false, false, true},       {Cmd::Rename, false, false, true},
        {Cmd::ShowInFolder, false, false, true},  {Cmd::CopyURL, false, true, true},
        {Cmd::DeleteSelected, false, true, true}, {Cmd::DeleteCompleted, true, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.IsCommandEnabled(c.Command), c.Empty) << c.Command;
    view.AddURLs({QStringLiteral("waiting"), QStringLiteral("done")});
    Finish(view, 1, kResultCompleted, folder);
    view.ListCtrl()->SelectOnly(0);
    for (const Case& c : cases)
        EXPECT_EQ(view.IsCommandEnabled(c.Command), c.WaitingSelected) << c.Command;
    // Only the selection changes here, not the list, so any difference from the loop before comes
    // from the selected row.
    view.ListCtrl()->SelectOnly(1);
    for (const Case& c : cases)
        EXPECT_EQ(view.IsCommandEnabled(c.Command), c.CompletedSelected) << c.Command;
}

// With several rows selected the copy commands take the first one only and do not join the
// addresses.
TEST_F(ViewTest, CopyCommandsPutTheFirstSelectedTaskOnTheClipboard) {
    const QString folder = MakeTestFolder(QStringLiteral("copy"));
    CPage2PDFView view(&Pool);
    view.AddURLs({QStringLiteral("http://x.example/a"), QStringLiteral("http://x.example/b")});
    // Only row 0 gets an output file, so the name copied below can come from no other row. It is
    // the bare file name, without the folder.
    Finish(view, 0, kResultCompleted, folder);
    view.ListCtrl()->selectAll();
    view.ExecuteCommand(Cmd::CopyURL);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://x.example/a"));
    view.ExecuteCommand(Cmd::CopyPdfName);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("task0.pdf"));
}

// For a web address the proposal is the host in lower case; for a local file it is the name of its
// folder. An address without a host gives no proposal.
TEST_F(ViewTest, TheMergedNameIsProposedFromTheFirstTask) {
    struct Case {
        TaskListMode Mode;
        QString First;
        QString Proposed;
    };
    const QString root = MakeTestFolder(QStringLiteral("docs"));
    const Case cases[] = {
        {TaskListMode::Page2PDF, QStringLiteral("https://WWW.Example.COM/a/b.html#top"),
         QStringLiteral("www.example.com.pdf")},
        {TaskListMode::Site2PDF, QStringLiteral("http://Docs.Example.org/"),
         QStringLiteral("docs.example.org.pdf")},
        {TaskListMode::Page2PDF, QStringLiteral("not a url"), QString()},
        {TaskListMode::HTML2PDF, root + QStringLiteral("/site/index.html"),
         QStringLiteral("site.pdf")},
        {TaskListMode::HTML2PDF, QStringLiteral("/index.htm"), QStringLiteral("index.pdf")},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CCorvalaView> view;
        if (c.Mode == TaskListMode::HTML2PDF)
            view = std::make_unique<CHTML2PDFView>(&Pool);
        else if (c.Mode == TaskListMode::Site2PDF)
            view = std::make_unique<CSite2PDFView>(&Pool);
        else
            view = std::make_unique<CPage2PDFView>(&Pool);
        view->AddURL(c.First);
        // The second task must not change the proposal, which stays with the first.
        view->AddURL(QStringLiteral("http://second.example/"));
        EXPECT_EQ(view->OptionsBar()->SingleFileNameText(), c.Proposed) << c.First.toStdString();
        view->DeleteAllRows(); // the next view of this mode would load them again
    }
}

TEST_F(ViewTest, ANameTypedBeforeTheFirstTaskIsKept) {
    CPage2PDFView view(&Pool);
    // The edit is played in two steps: the text is put into the box, then the bar's signal for an
    // edited name is sent by hand.
    view.OptionsBar()->NameBox()->setEditText(QStringLiteral("mine.pdf"));
    emit view.OptionsBar()->singleFileNameEdited(QStringLiteral("mine.pdf"));
    view.AddURL(QStringLiteral("http://host.example/"));
    // Without the edit, the first task would have brought the proposal host.example.pdf, as its
    // host is host.example.
    EXPECT_EQ(view.OptionsBar()->SingleFileNameText(), QStringLiteral("mine.pdf"));
}

TEST_F(ViewTest, SummaryTexts) {
    CPage2PDFView view(&Pool);
    CCorvalaTaskList* list = view.TaskList();
    // An empty list has no summary at all, rather than "0 items".
    EXPECT_EQ(view.SummaryText(), QString());
    view.AddURL(QStringLiteral("a"));
    EXPECT_EQ(view.SummaryText(), QStringLiteral("1 item"));
    view.AddURLs(
        {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")});
    // The counts describe the rows as they are now.
    list->TaskAt(0)->State().Result = kResultCompleted;
    list->TaskAt(0)->SetState(kStateFinished);
    list->TaskAt(1)->State().Result = kResultCompleted;
    list->TaskAt(1)->SetState(kStateFinished);
    list->TaskAt(2)->State().Result = kResultFailed;
    list->TaskAt(2)->SetState(kStateFinished);
    // Rows 3 and 4 are still waiting and count only in the total of 5. A group with no rows is
    // left out, so "processing" appears only after the next state change.
    EXPECT_EQ(view.SummaryText(), QStringLiteral("5 items: 2 completed, 1 failed"));
    list->TaskAt(3)->SetState(kStateConverting);
    EXPECT_EQ(view.SummaryText(), QStringLiteral("5 items: 2 completed, 1 failed, 1 processing"));
}

// Only the site list has the choice to keep a crawl below its start page's folder; it is
// the setting "SiteUnderStartFolder", off by default, and the next start shows it again.
TEST_F(ViewTest, OnlyASiteListOffersToKeepBelowTheStartFolder) {
    // The view is a temporary that lives to the end of the statement. For these modes the box does
    // not exist at all, so callers must expect a null pointer.
    EXPECT_EQ(CPage2PDFView(&Pool).OptionsBar()->UnderStartFolderCheck(), nullptr);
    EXPECT_EQ(CHTML2PDFView(&Pool).OptionsBar()->UnderStartFolderCheck(), nullptr);
    {
        CSite2PDFView site(&Pool);
        QCheckBox* check = site.OptionsBar()->UnderStartFolderCheck();
        ASSERT_NE(check, nullptr);
        EXPECT_FALSE(check->isChecked());
        EXPECT_EQ(check->text().trimmed(),
                  QStringLiteral("Only pages under the start page's folder"));
        check->click();
        // Store carries the tick from the box into the settings, and the block then ends the view
        // before the settings are read again.
        site.OptionsBar()->Store();
    }
    EXPECT_EQ(AppSettings().SiteUnderStartFolder, 1);
    // Loading from the file shows that the value was saved there and was not just left over in
    // memory.
    AppSettings().Load();
    EXPECT_EQ(AppSettings().SiteUnderStartFolder, 1);
    CSite2PDFView again(&Pool);
    EXPECT_TRUE(again.OptionsBar()->UnderStartFolderCheck()->isChecked());
}

// The folder is checked before anything starts: StartTasks gives -1, one message appears, and the
// runner stays idle.
TEST_F(ViewTest, AnEmptyOutputFolderBlocksTheStart) {
    CPage2PDFView view(&Pool);
    view.AddURL(QStringLiteral("http://a.example/"));
    view.OptionsBar()->SetOutputFolder(QString());
    EXPECT_EQ(view.StartTasks(), -1);
    EXPECT_EQ(Messages, QStringList{QStringLiteral("You must select an output folder!")});
    EXPECT_FALSE(view.IsRunning());
}

TEST_F(ViewTest, AnExistingMergedPdfIsAskedAboutAtStart) {
    // "Overwrite" says ask: the file-exists question comes at Start, and only the answer
    // "overwrite" lets the run replace the user's file.
    AppSettings().Overwrite = EExistingFile::Ask;
    const QString out = MakeTestFolder(QStringLiteral("merged"));
    WriteBytes(out + QStringLiteral("/all.pdf"), "the user's own file");
    CPage2PDFView view(&Pool);
    view.AddURL(QStringLiteral("http://a.example/"));
    view.OptionsBar()->SetOutputFolder(out);
    view.OptionsBar()->SingleCheck()->setChecked(true);
    view.OptionsBar()->SetSingleFileNameText(QStringLiteral("all.pdf"));
    // StartTasks blocks while its dialog is open, so the answer has to be set up beforehand. The
    // zero timer fires inside the dialog's own event loop, and choice is copied because this
    // function has returned by then.
    auto answer = [](int choice) {
        QTimer::singleShot(0, [choice] {
            auto* dialog =
                qobject_cast<CZinniaAutoCloseOverwriteDlg*>(QApplication::activeModalWidget());
            // Inside a lambda the ASSERT only leaves the lambda, not the test; it keeps the lines
            // below from using a null dialog.
            ASSERT_NE(dialog, nullptr);
            dialog->Choices()->button(choice)->click();
            dialog->accept();
        });
    };
    answer(2); // skip
    // Skipping the only output leaves nothing to do, so the start is given up with -1.
    EXPECT_EQ(view.StartTasks(), -1);
    EXPECT_FALSE(view.IsRunning());
    answer(0); // save under the proposed new name
    ASSERT_EQ(view.StartTasks(), 0);
    // all.pdf is taken, so the first number is added before the ending: all (1).pdf.
    EXPECT_EQ(view.Runner()->SingleFilePath(), out + QStringLiteral("/all (1).pdf"));
    // The run has really begun by now and is brought to an end before the files are checked and
    // the view goes away.
    StopAndWait(*view.Runner());
    EXPECT_EQ(ReadBytes(out + QStringLiteral("/all.pdf")), "the user's own file");
}

// Each list's bar keeps its own "Save as a single PDF" across a restart (the settings read
// back from their file), and a crawl into one PDF that is not over shows its book.
TEST_F(ViewTest, EachListKeepsItsOwnSingleTickAndACrawlItsBook) {
    {
        CPage2PDFView page(&Pool);
        CSite2PDFView site(&Pool);
        CHTML2PDFView html(&Pool);
        // The values differ from bar to bar, so one shared setting could not satisfy all three
        // checks after the reload.
        page.OptionsBar()->SetSaveAsSingle(true);
        site.OptionsBar()->SetSaveAsSingle(false);
        html.OptionsBar()->SetSaveAsSingle(true);
    } // each bar stores its values as it goes, the site's last
    // Overwriting the values in memory makes sure that the ones checked below can only come from
    // the file.
    for (int& single : AppSettings().SaveAsSingleOf)
        single = -1; // read back from the file
    ASSERT_EQ(AppSettings().Load(), 0);
    {
        CPage2PDFView page(&Pool);
        CSite2PDFView site(&Pool);
        CHTML2PDFView html(&Pool);
        EXPECT_TRUE(page.OptionsBar()->SaveAsSingle());
        EXPECT_FALSE(site.OptionsBar()->SaveAsSingle());
        EXPECT_TRUE(html.OptionsBar()->SaveAsSingle());
    }

    const QString out = MakeTestFolder(QStringLiteral("book"));
    const QString book = out + QStringLiteral("/site.pdf");
    WriteBytes(book, "%PDF-1.4\n");
    CCorvalaTaskArray tasks;
    // This task lives on the stack and the array merely points to it, so the array is emptied once
    // the list is written.
    CCorvalaTask waiting;
    waiting.Options().SetURL(QStringLiteral("http://a.example/next.html"));
    waiting.Options().Flags = kOptionSiteTask;
    tasks.Add(&waiting);
    CTaskListExtras extras;
    // The book's path and one finished part are stored next to the waiting task; together they
    // describe a crawl that has written its PDF but still has a page to visit.
    extras.Book.Written(book);
    extras.Book.Parts.push_back(
        {CCrawlBook::PagesFolder(book) + QStringLiteral("/a.example/index.pdf"),
         QStringLiteral("http://a.example/"), QString(), false});
    // The list is written to the place where the site view looks for its own, and before that view
    // is created, since it loads the list as it is built.
    ASSERT_EQ(CTaskFileIO::WriteTaskFile(GetTaskListPath(QStringLiteral("Site2PDF")), tasks, false,
                                         &extras),
              0);
    tasks.RemoveAll();
    CSite2PDFView site(&Pool);
    // The site's stored tick is off, as checked above, so it is the unfinished book that turns it
    // on here.
    EXPECT_TRUE(site.OptionsBar()->SaveAsSingle());
    EXPECT_EQ(site.OptionsBar()->SingleFileNameText(), QStringLiteral("site.pdf"));
    EXPECT_TRUE(site.Runner()->IsKeptBook(book));
}

// The question about an existing merged PDF names that file and offers the next free name,
// also for a name with dots and for a name numbered by an earlier run.
TEST_F(ViewTest, TheMergedPdfQuestionNamesTheFileAndOffersTheNextFreeName) {
    AppSettings().Overwrite = EExistingFile::Ask;
    // Box is the name typed into the bar, with its ending; Offered is what the dialog proposes,
    // without it.
    struct Case {
        QStringList Existing;
        QString Box;
        QString Offered;
    };
    // In the third case the number is counted on, giving "name (2)" and not "name (1) (1)". In the
    // last one only ".pdf" counts as the ending, so the final ".1" of the address stays in the
    // name.
    const Case cases[] = {
        {{"name.pdf"}, "name.pdf", "name (1)"},
        {{"name.pdf", "name (1).pdf"}, "name.pdf", "name (2)"},
        {{"name.pdf", "name (1).pdf"}, "name (1).pdf", "name (2)"},
        {{"127.0.0.1.pdf"}, "127.0.0.1.pdf", "127.0.0.1 (1)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Box.toStdString());
        // Each case gets a fresh folder, merged1 to merged4, because files left from an earlier
        // case would change which name is free.
        const QString out = MakeTestFolder(QStringLiteral("merged%1").arg(++index));
        for (const QString& name : c.Existing)
            WriteBytes(out + u'/' + name, "the user's own file");
        CPage2PDFView view(&Pool);
        view.AddURL(QStringLiteral("http://a.example/"));
        view.OptionsBar()->SetOutputFolder(out);
        view.OptionsBar()->SingleCheck()->setChecked(true);
        view.OptionsBar()->SetSingleFileNameText(c.Box);
        QString shownPath, offered;
        // Capturing by reference is sound here: the timer fires while StartTasks waits in the
        // dialog, when these variables still exist.
        QTimer::singleShot(0, [&] {
            auto* dialog =
                qobject_cast<CZinniaAutoCloseOverwriteDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The path of the existing file stands in a read-only field, which tells it apart from
            // the field for the new name.
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
                if (edit->isReadOnly())
                    shownPath = edit->text();
            }
            offered = dialog->NameEdit()->text();
            dialog->Choices()->button(0)->click(); // save under the offered name
            dialog->accept();
        });
        ASSERT_EQ(view.StartTasks(), 0);
        EXPECT_EQ(shownPath, out + u'/' + c.Box);
        EXPECT_EQ(offered, c.Offered);
        // The runner adds the ending to the accepted name, so "name (2)" is written as name
        // (2).pdf.
        EXPECT_EQ(view.Runner()->SingleFilePath(), out + u'/' + c.Offered + QStringLiteral(".pdf"));
        StopAndWait(*view.Runner());
        // Checks each file that was there before, including numbered ones, and not only the one
        // the question was about.
        for (const QString& name : c.Existing)
            EXPECT_EQ(ReadBytes(out + u'/' + name), "the user's own file");
    }
}

} // namespace
