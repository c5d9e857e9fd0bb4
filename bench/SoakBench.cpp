// A long run of good and hostile pages through corvala-batch, as a user who converts
// hundreds of pages unattended meets them: the Python documentation (Debian's
// python3.11-doc; generated pages when it is not there) with hostile pages among it, each
// served from 127.0.0.1. It checks what a user must be able to count on, and measures:
//   - one report line per input, and each "completed" line's file there, whole (Poppler
//     reads its pages) and holding a page of its own;
//   - nothing left behind: no partial file, no empty placeholder, no marker, no profile;
//   - the time, the peak memory of corvala-batch with its Chromium (the sum of their
//     proportional set sizes), and how often Chromium went away.
//   soak_bench CORVALA_BATCH [GOOD_PAGES [LOAD_LIMIT_SECONDS]]   (default 540, 10)
#include "Corpus.h"
#include "ProcessTree.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <zlib.h>

#include <cstdio>

namespace {

// The title goes in unescaped, both as the document's title and as its heading, so callers must
// pass text that is valid HTML.
QByteArray Page(const QByteArray& title, const QByteArray& body, const QByteArray& head = {}) {
    return "<!doctype html><html><head><meta charset='utf-8'><title>" + title + "</title>" + head +
           "</head><body><h1>" + title + "</h1>" + body + "</body></html>";
}

// A page that grows to `bytes` when inflated: a few megabytes on the wire.
QByteArray GzipBomb(qint64 bytes) {
    z_stream z{};
    // Window bits of 15 plus 16 make zlib write a gzip header and trailer, which the
    // "Content-Encoding: gzip" header of the bomb pages calls for.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    const QByteArray head = "<!doctype html><title>Bomb</title><p>";
    // A run of one letter deflates about a thousandfold, so 3 GiB shrink to roughly 3 MB.
    QByteArray chunk(1 << 20, 'a');
    char buffer[1 << 16];
    // Feeds one piece of input and drains what deflate gives back. A completely filled buffer
    // means more output may be waiting, so the loop goes on until a call leaves room in it.
    auto pump = [&](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    };
    pump(head, Z_NO_FLUSH);
    // Whole chunks of 1 MiB are written, so the size rounds up to the next MiB, with the head on
    // top. For 3 GiB that is 3072 rounds.
    for (qint64 done = 0; done < bytes; done += chunk.size())
        pump(chunk, Z_NO_FLUSH);
    // Finishing with empty input flushes what deflate still holds and writes the gzip trailer;
    // without it the stream would be cut short.
    pump(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

struct Hostile {
    QString Path;
    TestHttpServer::Reply Reply;
    bool Served = true; // false: an address nothing answers
};

// The hostile pages: each a way a page can try to stall, crash, fill or fool the converter.
QList<Hostile> HostilePages() {
    QList<Hostile> pages;
    auto html = [&](const QString& path, const QByteArray& body, const QByteArray& head = {}) {
        TestHttpServer::Reply reply;
        reply.Body = Page(path.toUtf8(), body, head);
        pages.append({path, reply});
    };
    auto raw = [&](const QString& path, int status, const QByteArray& type, const QByteArray& body,
                   const QByteArray& headers = {}) {
        TestHttpServer::Reply reply;
        reply.Status = status;
        reply.ContentType = type;
        reply.Body = body;
        reply.ExtraHeaders = headers;
        pages.append({path, reply});
    };
    const QByteArray loop = "<script>for (;;) {}</script>";
    for (int i = 0; i < 3; ++i) {
        html(QStringLiteral("/busy-before-%1.html").arg(i), "<p>busy before its load</p>" + loop);
        html(QStringLiteral("/busy-after-%1.html").arg(i),
             "<script>addEventListener('load', () => setTimeout(() => { for (;;) {} }, 0));"
             "</script>");
        html(QStringLiteral("/busy-frame-%1.html").arg(i), "<iframe src='/loop.html'></iframe>");
        html(QStringLiteral("/never-loads-%1.html").arg(i), "<img src='/hang.png'>");
        html(QStringLiteral("/goes-elsewhere-%1.html").arg(i),
             "<p>stays</p><script>addEventListener('load', () => setTimeout(() =>"
             " { location.href = '/elsewhere.html'; }, 100));</script>");
        html(QStringLiteral("/dialog-%1.html").arg(i),
             "<script>alert('a'); confirm('b'); prompt('c');</script><p>asked</p>");
        raw(QStringLiteral("/missing-%1.html").arg(i), 404, "text/html", Page("Gone", "gone"));
    }
    html(QStringLiteral("/loop.html"), loop);
    html(QStringLiteral("/elsewhere.html"), "<p>not the page asked for</p>");
    for (int i = 0; i < 2; ++i) {
        html(QStringLiteral("/refresh-later-%1.html").arg(i), "<p>stays</p>",
             "<meta http-equiv='refresh' content='1; url=/elsewhere.html'>");
        html(QStringLiteral("/moved-%1.html").arg(i), "<p>moved</p>",
             "<meta http-equiv='refresh' content='0; url=/moved-here.html'>");
        html(QStringLiteral("/grows-%1.html").arg(i),
             "<p>growing</p><script>const kept = []; setInterval(() => { for (let i = 0; i < 4;"
             " ++i) kept.push(new Array(1 << 20).fill(i)); }, 20);</script>");
        html(QStringLiteral("/popup-%1.html").arg(i),
             "<p>opens</p><script>window.open('/elsewhere.html'); onbeforeunload = e =>"
             " { e.preventDefault(); return ''; };</script>");
        raw(QStringLiteral("/archive-%1.zip").arg(i), 200, "application/zip", "PK\x03\x04zip");
        raw(QStringLiteral("/server-error-%1.html").arg(i), 500, "text/html", "broken");
        pages.append({QStringLiteral("/refused-%1.html").arg(i), {}, false});
        raw(QStringLiteral("/bomb-%1.html").arg(i), 200, "text/html", GzipBomb(qint64(3) << 30),
            "Content-Encoding: gzip\r\n");
    }
    html(QStringLiteral("/moved-here.html"), "<p>the page moved here</p>");
    for (int i = 0; i < 3; ++i) {
        html(QStringLiteral("/style-hangs-%1.html").arg(i), "<p>styled</p>",
             "<link rel='stylesheet' href='/hang.css'>");
        html(QStringLiteral("/font-hangs-%1.html").arg(i), "<p style='font-family:F'>fonted</p>",
             "<style>@font-face{font-family:F;src:url(/hang.woff2)}</style>");
    }
    html(QStringLiteral("/deep.html"),
         QByteArray("<div>").repeated(5000) + "deep" + QByteArray("</div>").repeated(5000));
    html(QStringLiteral("/wide.html"),
         "<table><tr>" + QByteArray("<td>cell</td>").repeated(2000) + "</tr></table>");
    QByteArray frames;
    for (int i = 0; i < 50; ++i)
        frames += "<iframe src='/moved-here.html' width=100 height=50></iframe>";
    html(QStringLiteral("/fifty-frames.html"), frames);
    html(
        QStringLiteral("/huge-image.html"),
        "<svg width='30000' height='30000'><rect width='30000' height='30000' fill='#888'/></svg>");
    html(QStringLiteral("/throws.html"), "<script>throw new Error('on purpose');</script><p>x</p>");
    QByteArray links;
    for (int i = 0; i < 50000; ++i)
        links +=
            "<a href='/l" + QByteArray::number(i) + "'>link " + QByteArray::number(i) + "</a> ";
    html(QStringLiteral("/fifty-thousand-links.html"), links);
    html(QStringLiteral("/long.html"),
         QByteArray("<p>A paragraph of a long page.</p>").repeated(20000));
    raw(QStringLiteral("/report.pdf"), 200, "application/pdf",
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]"
        "/Count 1>>endobj 3 0 obj<</Type/Page/MediaBox[0 0 200 200]/Parent 2 0 R>>endobj\n"
        "trailer<</Root 1 0 R>>\n%%EOF\n");
    raw(QStringLiteral("/attachment.html"), 200, "text/html", Page("Attached", "a"),
        "Content-Disposition: attachment; filename=x.html\r\n");
    raw(QStringLiteral("/data.json"), 200, "application/json", "{\"a\": [1, 2, 3]}");
    raw(QStringLiteral("/loops-back.html"), 302, "text/html", "", "Location: /loops-back.html\r\n");
    // A chain that ends, but after more hops than a browser follows.
    for (int i = 0; i < 25; ++i)
        raw(QStringLiteral("/hop-%1.html").arg(i), 302, "text/html", "",
            "Location: /hop-" + QByteArray::number(i + 1) + ".html\r\n");
    html(QStringLiteral("/hop-25.html"), "<p>the end of the chain</p>");
    // Documents that say they are PDFs and are not, or are not whole.
    raw(QStringLiteral("/not-a.pdf"), 200, "application/pdf", "this is not a PDF, only text.");
    {
        // A real PDF whose connection closes at half of what it announced.
        TestHttpServer::Reply cut;
        cut.ContentType = "application/pdf";
        cut.Body = "%PDF-1.4\n" + QByteArray("% filler\n").repeated(2000);
        cut.AnnouncedLength = cut.Body.size() * 2;
        pages.append({QStringLiteral("/cut-off.pdf"), cut});
        TestHttpServer::Reply page;
        page.Body = Page("Cut page", QByteArray("<p>the first half of a page</p>").repeated(500));
        page.AnnouncedLength = page.Body.size() * 2;
        pages.append({QStringLiteral("/cut-off.html"), page});
    }
    // Compressed content announced, plain bytes sent.
    raw(QStringLiteral("/bad-gzip.html"), 200, "text/html", Page("Bad gzip", "<p>plain</p>"),
        "Content-Encoding: gzip\r\n");
    raw(QStringLiteral("/too-long.html"), 414, "text/html", "too long");
    // A page that loads itself again and again, and one that goes elsewhere soon after its
    // load: each is printed as itself or fails, never as another page.
    html(QStringLiteral("/reloads-itself.html"), "<p>again</p>",
         "<meta http-equiv='refresh' content='0'>");
    html(QStringLiteral("/refresh-soon.html"), "<p>stays</p>",
         "<meta http-equiv='refresh' content='0.5; url=/elsewhere.html'>");
    html(QStringLiteral("/popup-at-load.html"),
         "<p>opens</p><script>addEventListener('load', () => window.open('/elsewhere.html'));"
         "</script>");
    TestHttpServer::Reply hang;
    hang.Hang = true;
    pages.append({QStringLiteral("/hang.png"), hang});
    pages.append({QStringLiteral("/hang.css"), hang});
    pages.append({QStringLiteral("/hang.woff2"), hang});
    pages.append({QStringLiteral("/never-answers.html"), hang});
    // Names a file system or a shell could trip over.
    for (const char* name : {"/%251%20off.html", "/-rf.html", "/.hidden.html", "/a%23b.html",
                             "/emoji-%F0%9F%93%84.html"})
        html(QString::fromLatin1(name), "<p>an odd name</p>");
    return pages;
}

// The inputs among the hostile pages (not the files they use).
bool IsInput(const QString& path) {
    static const QSet<QString> used{"/loop.html", "/elsewhere.html", "/moved-here.html",
                                    "/hang.png",  "/hang.css",       "/hang.woff2"};
    static const QRegularExpression hop(QStringLiteral("^/hop-([1-9]|[12][0-9])\\.html$"));
    return !used.contains(path) && !hop.match(path).hasMatch();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: soak_bench CORVALA_BATCH [GOOD_PAGES [LOAD_LIMIT_SECONDS]]\n");
        return 2;
    }
    const int goodCount = args.size() > 2 ? std::max(1, args[2].toInt()) : 540;
    const int timeout = args.size() > 3 ? std::max(1, args[3].toInt()) : 10;
    QThread serverThread;
    serverThread.start();
    auto* server = new TestHttpServer;
    QStringList good;
    QList<CorpusPage> corpus =
        LoadDocumentationCorpus(QStringLiteral("/usr/share/doc/python3.11/html"), goodCount);
    const char* corpusName = "Python 3.11 documentation";
    if (corpus.isEmpty()) {
        corpus = MakeCorpus(goodCount);
        corpusName = "generated pages";
    }
    for (const CorpusPage& page : corpus) {
        TestHttpServer::Reply reply;
        reply.ContentType = page.ContentType;
        reply.Body = page.Body;
        reply.ExtraHeaders = page.Headers;
        server->Serve(page.Path, reply);
        if (page.Path.endsWith(QStringLiteral(".html")))
            good << page.Path;
    }
    QStringList hostile;
    QTcpServer closed; // a port that refuses: taken, then let go
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 refusedPort = closed.serverPort();
    closed.close();
    for (const Hostile& page : HostilePages()) {
        if (page.Served)
            server->Serve(page.Path, page.Reply);
        if (IsInput(page.Path))
            hostile
                << (page.Served
                        ? server->Url(page.Path)
                        : QStringLiteral("http://127.0.0.1:%1%2").arg(refusedPort).arg(page.Path));
    }
    // A line of a list that is no address at all.
    hostile << QStringLiteral("not a url");
    // The hostile pages spread among the good ones.
    QStringList inputs;
    const qsizetype every =
        std::max<qsizetype>(1, good.size() / std::max<qsizetype>(1, hostile.size()));
    for (qsizetype i = 0, h = 0; i < good.size() || h < hostile.size(); ++i) {
        if (i < good.size())
            inputs << server->Url(good[i]);
        if (h < hostile.size() && (i % every == every - 1 || i >= good.size()))
            inputs << hostile[h++];
    }
    server->moveToThread(&serverThread);

    QTemporaryDir work;
    const QString out = work.filePath(QStringLiteral("pdf"));
    const QString list = work.filePath(QStringLiteral("list.txt"));
    const QString report = work.filePath(QStringLiteral("report.jsonl"));
    QFile listFile(list);
    listFile.open(QIODevice::WriteOnly);
    listFile.write(inputs.join(u'\n').toUtf8() + '\n');
    listFile.close();
    std::printf("%lld inputs: %lld pages of the %s, %lld hostile ones; load limit %d s.\n",
                static_cast<long long>(inputs.size()), static_cast<long long>(good.size()),
                corpusName, static_cast<long long>(hostile.size()), timeout);
    std::fflush(stdout);

    QProcess batch;
    batch.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    batch.start(args[1], {"-q", "--timeout", QString::number(timeout), "--list", list, "-o", out,
                          "--report", report});
    qint64 peakKiB = 0;
    while (!batch.waitForFinished(250))
        peakKiB = std::max(peakKiB, TreePssKiB(static_cast<pid_t>(batch.processId())));
    const double seconds = clock.elapsed() / 1000.0;
    const QString err = QString::fromUtf8(batch.readAllStandardError());

    // What the report says, and whether the disk agrees.
    QHash<QString, int> statuses;
    QSet<QString> outputs;
    int lines = 0, whole = 0, twice = 0, wrongPage = 0;
    QFile reportFile(report);
    reportFile.open(QIODevice::ReadOnly);
    for (const QByteArray& line : reportFile.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        ++lines;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QString status = entry.value(QStringLiteral("status")).toString();
        ++statuses[status];
        if (status != QStringLiteral("completed"))
            continue;
        const QString output = entry.value(QStringLiteral("output")).toString();
        twice += outputs.contains(output) ? 1 : 0;
        outputs.insert(output);
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {QStringLiteral("--"), output});
        info.waitForFinished(-1);
        whole += info.exitCode() == 0 && QString::fromUtf8(info.readAllStandardOutput())
                                             .contains(QStringLiteral("Pages:"))
                     ? 1
                     : 0;
        // A page that went elsewhere (a pop-up, a late refresh) must not be printed as the
        // page it left.
        const QString input = entry.value(QStringLiteral("input")).toString();
        if (!input.contains(QStringLiteral("/elsewhere.html"))) {
            QProcess text;
            text.start(QStringLiteral("pdftotext"),
                       {QStringLiteral("--"), output, QStringLiteral("-")});
            text.waitForFinished(-1);
            if (text.readAllStandardOutput().contains("not the page asked for")) {
                ++wrongPage;
                std::printf("printed as another page: %s\n", qPrintable(input));
            }
        }
    }
    int leftBehind = 0;
    QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (file.size() == 0 || file.fileName().contains(QStringLiteral(".part-")) ||
            file.fileName().startsWith(QStringLiteral(".corvala-")))
            ++leftBehind;
    }
    const int profiles = static_cast<int>(
        QDir(QDir::tempPath()).entryList({QStringLiteral("corvala-batch-*")}, QDir::Dirs).size());
    const QRegularExpression lost(QStringLiteral("Chromium went away (once|(\\d+) times)"));
    const QRegularExpressionMatch match = lost.match(err);
    const int crashes = !match.hasMatch()                             ? 0
                        : match.captured(1) == QStringLiteral("once") ? 1
                                                                      : match.captured(2).toInt();

    std::printf("\n| | |\n|---|---|\n");
    std::printf("| report lines | %d of %lld inputs%s |\n", lines,
                static_cast<long long>(inputs.size()), lines == inputs.size() ? "" : " (MISSING)");
    QStringList counted;
    for (auto s = statuses.cbegin(); s != statuses.cend(); ++s)
        counted << QStringLiteral("%1 %2").arg(s.value()).arg(s.key());
    counted.sort();
    std::printf("| outcomes | %s |\n", qPrintable(counted.join(QStringLiteral(", "))));
    std::printf("| completed files whole | %d of %d%s |\n", whole, statuses.value("completed"),
                twice ? " (A FILE NAMED TWICE)" : "");
    std::printf("| completed as another page | %d |\n", wrongPage);
    std::printf("| left behind | %d files, %d Chromium profiles |\n", leftBehind, profiles);
    std::printf("| Chromium went away | %d times |\n", crashes);
    std::printf("| peak memory of the tree | %.0f MiB |\n", peakKiB / 1024.0);
    std::printf("| time | %.0f s (%.2f inputs a second) |\n", seconds, inputs.size() / seconds);
    std::printf("| exit status | %d |\n", batch.exitCode());
    std::printf("\nWhy pages did not convert (the run's own lines):\n");
    for (const QString& line : err.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Failed: ")) ||
            line.startsWith(QStringLiteral("Skipped: ")))
            std::printf("  %s\n", qPrintable(line.contains(QStringLiteral("://"))
                                                 ? line.section(u'/', 3)
                                                 : line.section(QStringLiteral(": "), 1)));
    }
    std::fflush(stdout);
    QMetaObject::invokeMethod(server, &QObject::deleteLater);
    serverThread.quit();
    serverThread.wait();
    const bool sound = lines == inputs.size() && whole == statuses.value("completed") && !twice &&
                       leftBehind == 0 && wrongPage == 0;
    return sound ? 0 : 1;
}
