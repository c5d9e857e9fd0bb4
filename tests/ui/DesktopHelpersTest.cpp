#include "TestSupport.h"
#include "ui/util/Clipboard.h"
#include "ui/util/DesktopServices.h"
#include "ui/util/SystemInfo.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCompleter>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QUrlQuery>

namespace {

TEST(Clipboard, TextGoesAndComesBack) {
    EXPECT_EQ(SetClipboardText(QString()), 0);
    ASSERT_EQ(SetClipboardText(QStringLiteral("  http://a/\r\nhttp://b/  ")), 1);
    QString text;
    EXPECT_EQ(GetClipboardText(text, true), 1);
    EXPECT_EQ(text, QStringLiteral("http://a/\r\nhttp://b/"));
    EXPECT_EQ(GetClipboardText(text, false), 1);
    EXPECT_EQ(text, QStringLiteral("  http://a/\r\nhttp://b/  "));
}

TEST(Clipboard, FileListsAreReadAsLocalPaths) {
    QStringList files{QStringLiteral("already")};
    QGuiApplication::clipboard()->setText(QStringLiteral("no files"));
    EXPECT_EQ(GetClipboardFiles(files), -1);

    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/a b/x.html")),
                   QUrl(QStringLiteral("http://remote/")),
                   QUrl::fromLocalFile(QStringLiteral("/y.htm"))});
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(GetClipboardFiles(files), 3);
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
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral(" more")));

    const QUrl withBody = MakeMailUrl(QStringLiteral("a@b"), QStringLiteral("s"),
                                      QStringLiteral("line1\nx=1&cc=evil@example.com"));
    const QUrlQuery q2(withBody);
    EXPECT_EQ(q2.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("line1\nx=1&cc=evil@example.com"));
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

TEST(EnableAutoComplete, CompletesPathsInAnEditBox) {
    EXPECT_FALSE(EnableAutoComplete(nullptr));
    QLineEdit edit;
    EXPECT_TRUE(EnableAutoComplete(&edit));
    ASSERT_NE(edit.completer(), nullptr);
    EXPECT_NE(qobject_cast<QFileSystemModel*>(edit.completer()->model()), nullptr);
}

} // namespace
