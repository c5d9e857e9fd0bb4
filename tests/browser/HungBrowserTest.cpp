#include "ProcessTree.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "batch/BatchRunSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

namespace {

using batch_test::BrowserOf;
using batch_test::CompletedPaths;

constexpr int kLimit = 180000; // a safety net for a broken test, not a speed check

// A Chromium that stops answering (here stopped outright) while it holds pages is ended and
// started again: the pages it held go back to the queue, and every page is converted, by
// the next Chromium, into a file of its own. Its answer limit is short for the test.
TEST(HungBrowserTest, AStoppedChromiumIsReplacedAndEveryPageStillConverts) {
    TestHttpServer server;
    QStringList urls;
    for (int i = 0; i < 16; ++i) {
        const QByteArray word = "Page-" + QByteArray::number(i);
        server.ServeHtml(QStringLiteral("/p%1.html").arg(i), "<html><head><title>" + word +
                                                                 "</title></head><body><h1>" +
                                                                 word + "</h1></body></html>");
        urls << server.Url(QStringLiteral("/p%1.html").arg(i));
    }
    const QString out = MakeTestFolder(QStringLiteral("stopped"));
    QProcess batch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVALA_BROWSER_ANSWER_LIMIT_MS"), QStringLiteral("5000"));
    batch.setProcessEnvironment(env);
    pid_t stopped = 0;
    server.OnRequest = [&](const QString&) {
        if (server.Requests().size() == 6 && !stopped) {
            stopped = BrowserOf(batch.processId());
            if (stopped > 0)
                ::kill(stopped, SIGSTOP);
        }
    };
    // Page loads far longer than the answer limit: without the watch, the pages in the
    // stopped Chromium would only fail at their own limits.
    batch.start(QStringLiteral(CORVALA_BATCH),
                QStringList{"--settle", "200", "--timeout", "120", "-o", out} + urls);
    const bool ended = WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit);
    if (stopped > 0 && ::kill(stopped, 0) == 0) {
        ::kill(stopped, SIGKILL); // left behind by a broken run: never the test's to keep
        ::kill(stopped, SIGCONT);
    }
    if (!ended) {
        batch.kill();
        batch.waitForFinished();
    }
    ASSERT_TRUE(ended);
    ASSERT_GT(stopped, 0);
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(batch.exitCode(), 0) << err.toStdString();
    // Once at least: a busy machine may take a slow answer for another hang, which costs a
    // restart and never a page.
    EXPECT_TRUE(err.contains(QStringLiteral("16 of 16 converted; Chromium went away ")))
        << err.toStdString();
    const QStringList paths = CompletedPaths(err);
    EXPECT_EQ(paths.size(), 16) << err.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 16);
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).completeBaseName(); // "p7"
        EXPECT_TRUE(PdfText(path).contains(QStringLiteral("Page-") + name.mid(1)))
            << path.toStdString();
    }
}

// Pages of a server that never answers time out one after another in every tab, nothing
// printed in between: that alone is no hang of Chromium's (it still prints a blank page), so
// it is not started again; those pages fail in their own words and the others convert.
TEST(HungBrowserTest, PagesTimingOutInEveryTabDoNotHaveAWorkingChromiumStartedAgain) {
    TestHttpServer server;
    QStringList urls;
    for (int i = 0; i < 12; ++i) {
        const QString path = QStringLiteral("/p%1.html").arg(i);
        if (i < 6) {
            TestHttpServer::Reply never;
            never.Hang = true;
            server.Serve(path, never);
        } else {
            const QByteArray word = "Page-" + QByteArray::number(i);
            server.ServeHtml(path, "<html><head><title>" + word + "</title></head><body><h1>" +
                                       word + "</h1></body></html>");
        }
        urls << server.Url(path);
    }
    const QString out = MakeTestFolder(QStringLiteral("slow"));
    // A load limit that a page of nothing meets on any machine, and a usual answer limit: a
    // blank page is printed well within it.
    QProcess batch;
    batch.start(QStringLiteral(CORVALA_BATCH),
                QStringList{"-v", "--timeout", "10", "--jobs", "3", "-o", out} + urls);
    ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(batch.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("6 of 12 converted\n"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Chromium went away"))) << err.toStdString();
    EXPECT_EQ(CompletedPaths(err).size(), 6) << err.toStdString();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(err.contains(QStringLiteral("Failed: ") + urls[i] +
                                 QStringLiteral(": the page did not load within 10 s")))
            << err.toStdString();
}

} // namespace
