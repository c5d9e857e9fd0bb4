// Pages that want one file name at the same moment, converted by corvala-batch with several
// jobs, against pages this test serves on 127.0.0.1.
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kLimit = 180000; // a safety net for a broken test, not a speed check

int RunBatch(const QStringList& args, QString* err) {
    QProcess batch;
    batch.start(QStringLiteral(CORVALA_BATCH), args);
    batch.closeWriteChannel();
    WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit);
    *err = QString::fromUtf8(batch.readAllStandardError());
    return batch.exitStatus() == QProcess::NormalExit ? batch.exitCode() : -1;
}

// Twelve pages in folders of their own, all called "slow.html", each waiting for an image
// that never comes: each wave of pages reaches its load limit, and so its naming, together.
// The names are the next free ones of the one title, and each file holds its own page.
TEST(SameNameTest, PagesNamedAtOnceTakeTheNextFreeNumberOfTheirTitle) {
    TestHttpServer server;
    TestHttpServer::Reply hang;
    hang.Hang = true;
    server.Serve("/never.png", hang);
    constexpr int kPages = 12;
    QStringList urls;
    for (int i = 0; i < kPages; ++i) {
        const QByteArray word = "Slow-page-" + QByteArray::number(i) + "-end";
        const QString path = QStringLiteral("/d%1/slow.html").arg(i);
        server.ServeHtml(path, "<html><head><title>Slow</title></head><body><p>" + word +
                                   "</p><img src='/never.png'></body></html>");
        urls << server.Url(path);
    }
    const QString out = MakeTestFolder(QStringLiteral("same name"));
    QString err;
    EXPECT_EQ(
        RunBatch(QStringList{"--jobs", "4", "--settle", "0", "--timeout", "3", "-o", out} + urls,
                 &err),
        0)
        << err.toStdString();
    QStringList expected{QStringLiteral("slow.pdf")};
    for (int n = 1; n < kPages; ++n)
        expected << QStringLiteral("slow (%1).pdf").arg(n);
    QStringList names = QDir(out).entryList(QDir::Files);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(names.begin(), names.end(), numeric);
    std::sort(expected.begin(), expected.end(), numeric);
    EXPECT_EQ(names, expected) << err.toStdString();
    // Each file holds a page of its own, and every page is in one.
    QSet<int> pages;
    static const QRegularExpression word(QStringLiteral("Slow-page-(\\d+)-end"));
    for (const QString& name : names) {
        const QRegularExpressionMatch match = word.match(PdfText(out + u'/' + name));
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        pages.insert(match.captured(1).toInt());
    }
    EXPECT_EQ(pages.size(), kPages);
}

} // namespace
