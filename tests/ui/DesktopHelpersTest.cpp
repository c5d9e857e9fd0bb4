/*
 * Exercises the desktop helpers against Qt's own clipboard, URL classes, the primary screen and
 * the real file system. The clipboard is shared by the whole process, so each clipboard test puts
 * its own contents there before it reads. The completion tests type into a shown, focused line
 * edit and read the completer's model after its listed signal, since the folder names may arrive
 * later than the key clicks.
 */
#include "TestSupport.h"
#include "ui/controls/FolderCompleter.h"
#include "ui/desktop/Clipboard.h"
#include "ui/desktop/DesktopServices.h"
#include "ui/desktop/SystemInfo.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

namespace {

TEST(Clipboard, TextGoesAndComesBack) {
    // The result tells the two cases apart: 0 for a null string, 1 for the text below.
    EXPECT_EQ(SetClipboardText(QString()), 0);
    ASSERT_EQ(SetClipboardText(QStringLiteral("  http://a/\r\nhttp://b/  ")), 1);
    QString text;
    // With true, the outer blanks go but the CR LF between the addresses stays. The second read,
    // with false, gets the blanks back, so trimming changes the copy and not the clipboard.
    EXPECT_EQ(GetClipboardText(text, true), 1);
    EXPECT_EQ(text, QStringLiteral("http://a/\r\nhttp://b/"));
    EXPECT_EQ(GetClipboardText(text, false), 1);
    EXPECT_EQ(text, QStringLiteral("  http://a/\r\nhttp://b/  "));
}

TEST(Clipboard, FileListsAreReadAsLocalPaths) {
    // This entry must survive both calls: paths are appended to the caller's list, not put in its
    // place.
    QStringList files{QStringLiteral("already")};
    QGuiApplication::clipboard()->setText(QStringLiteral("no files"));
    EXPECT_EQ(GetClipboardFiles(files), -1);

    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/a b/x.html")),
                   QUrl(QStringLiteral("http://remote/")),
                   QUrl::fromLocalFile(QStringLiteral("/y.htm"))});
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(GetClipboardFiles(files), 3);
    // The http address has no local path and adds nothing: one entry grows to three, not four.
    EXPECT_EQ(files, (QStringList{"already", "/a b/x.html", "/y.htm"}));
}

TEST(MakeMailUrl, KeepsSubjectAndBodyInTheirFields) {
    const QUrl url = MakeMailUrl(QStringLiteral("support@example.com"),
                                 QStringLiteral("About Corvala 3.0.2 & more"), QString());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("support@example.com"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("About Corvala 3.0.2 & more"));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("body")));
    // An unescaped & would end the subject after "3.0.2 " and begin a query item named " more".
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral(" more")));

    const QUrl withBody = MakeMailUrl(QStringLiteral("a@b"), QStringLiteral("s"),
                                      QStringLiteral("line1\nx=1&cc=evil@example.com"));
    const QUrlQuery q2(withBody);
    EXPECT_EQ(q2.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("line1\nx=1&cc=evil@example.com"));
    // Text in the body must not be able to add a recipient: "&cc=" has to stay part of the body's
    // value.
    EXPECT_FALSE(q2.hasQueryItem(QStringLiteral("cc")));
}

} // namespace

namespace {

TEST(CSystemInfo, ReadsThePrimaryScreen) {
    CSystemInfo info;
    EXPECT_EQ(info.Init(), 0);
    EXPECT_EQ(info.GetBitness(), 64);
    EXPECT_GT(info.PixelsPerInchX, 0);
    EXPECT_GT(info.PixelsPerInchY, 0);
}

// What the completer offers once its listing has arrived.
QStringList Offered(QLineEdit& edit, const QString& typed) {
    auto* completer = qobject_cast<CFolderCompleter*>(edit.completer());
    if (!completer)
        return {};
    // Set up before typing, so that a listing that arrives during the key clicks is counted too.
    QSignalSpy listed(completer, &CFolderCompleter::listed);
    QTest::keyClicks(&edit, typed);
    if (listed.isEmpty() && !WaitFor([&] { return !listed.isEmpty(); }, 60000))
        return {};
    QStringList offered;
    for (int row = 0; row < completer->model()->rowCount(); ++row)
        offered << completer->model()->index(row, 0).data().toString();
    return offered;
}

TEST(EnableAutoComplete, OffersTheFoldersOfTheFolderBeingTyped) {
    EXPECT_FALSE(EnableAutoComplete(nullptr));
    const QString base = MakeTestFolder(QStringLiteral("complete"));
    QDir().mkpath(base + QStringLiteral("/Reports"));
    QDir().mkpath(base + QStringLiteral("/Receipts"));
    // It begins with the typed "Re" as well, so its absence from the offer shows that files are
    // left out.
    WriteBytes(base + QStringLiteral("/Readme.txt"), "a file, not a folder");
    QLineEdit edit;
    edit.show();
    edit.setFocus();
    ASSERT_TRUE(EnableAutoComplete(&edit));
    EXPECT_EQ(Offered(edit, base + QStringLiteral("/Re")),
              (QStringList{base + QStringLiteral("/Receipts"), base + QStringLiteral("/Reports")}));
}

TEST(EnableAutoComplete, TypingIntoProcNeverHoldsUpTheWindow) {
    // /proc holds files that block whoever reads them (/proc/kmsg): the window must go on
    // answering while the box offers the folders there.
    QLineEdit edit;
    edit.show();
    edit.setFocus();
    ASSERT_TRUE(EnableAutoComplete(&edit));
    const QStringList offered = Offered(edit, QStringLiteral("/proc/"));
    EXPECT_TRUE(offered.contains(QStringLiteral("/proc/self"))) << offered.size();
    EXPECT_FALSE(offered.contains(QStringLiteral("/proc/kmsg")));
    QTest::keyClicks(&edit, QStringLiteral("k"));
    bool answered = false;
    // A zero timer fires as soon as the event loop gets a turn, so it would stay silent if the
    // listing blocked this thread.
    QTimer::singleShot(0, [&] { answered = true; });
    EXPECT_TRUE(WaitFor([&] { return answered; }, 60000));
    EXPECT_EQ(edit.text(), QStringLiteral("/proc/k"));
}

} // namespace
