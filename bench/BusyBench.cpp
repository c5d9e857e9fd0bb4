// Pages whose script never yields, among good pages: how long corvala-batch takes for them
// and how many good pages convert, at a given load limit and 1 and 2 jobs. Each busy page
// costs at most its load limit and its print limit (three times the load limit, 30 s or
// more); the good pages after it convert as usual.
//   busy_bench CORVALA_BATCH [TIMEOUT_SECONDS]   (default 10)
#include "TestHttpServer.h"
#include "conversion/ConversionJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: busy_bench CORVALA_BATCH [TIMEOUT_SECONDS]\n");
        return 2;
    }
    const int timeout = args.size() > 2 ? std::max(1, args[2].toInt()) : 10;
    QThread serverThread;
    serverThread.start();
    auto* server = new TestHttpServer;
    const QByteArray loop = "<script>for (;;) {}</script>";
    auto page = [](const QByteArray& title, const QByteArray& body) {
        return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
    };
    server->ServeHtml("/before.html", page("Before", "<p>busy before its load</p>" + loop));
    server->ServeHtml("/after.html",
                      page("After", "<script>addEventListener('load', () => setTimeout(() => "
                                    "{ for (;;) {} }, 0));</script>"));
    server->ServeHtml("/frame.html", page("Frame", "<iframe src='/loop.html'></iframe>"));
    server->ServeHtml("/loop.html", loop);
    QStringList urls;
    for (const char* busy : {"/before.html", "/after.html", "/frame.html"}) {
        urls << server->Url(QString::fromLatin1(busy));
        for (int i = 0; i < 3; ++i) {
            const QString path = QStringLiteral("%1-good-%2.html").arg(QLatin1String(busy)).arg(i);
            server->ServeHtml(path, page("Good", "<p>a good page</p>"));
            urls << server->Url(path);
        }
    }
    server->moveToThread(&serverThread);
    const int printLimit = PrintLimitFor(timeout * 1000) / 1000;
    std::printf("3 busy pages (before load, after load, in a frame), each followed by 3 good "
                "pages; load limit %d s, print limit %d s: each busy page costs at most %d s.\n\n",
                timeout, printLimit, timeout + printLimit);
    std::printf("jobs | wall s | converted\n---|---|---\n");
    for (const int jobs : {1, 2}) {
        QTemporaryDir out;
        QProcess batch;
        QElapsedTimer clock;
        clock.start();
        batch.start(args[1],
                    QStringList{"--jobs", QString::number(jobs), "--timeout",
                                QString::number(timeout), "--settle", "0", "-q", "-o", out.path()} +
                        urls);
        batch.waitForFinished(-1);
        const qsizetype converted = QDir(out.path()).entryList(QDir::Files).size();
        std::printf("%d | %.1f | %lld of %lld (all %d good ones: %s)\n", jobs,
                    clock.elapsed() / 1000.0, static_cast<long long>(converted),
                    static_cast<long long>(urls.size()), 9, converted >= 9 ? "yes" : "no");
        std::fflush(stdout);
    }
    QMetaObject::invokeMethod(server, &QObject::deleteLater);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
