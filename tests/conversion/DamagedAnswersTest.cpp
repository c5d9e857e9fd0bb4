// Answers that are not what they say they are (a PDF that is no PDF or only half of one, a
// page whose compression is broken or whose body stops short), and the words a user reads
// for them and for other failures, through corvala-batch with the real Chromium and Poppler.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "batch/BatchRunSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

using batch_test::Page;
using batch_test::RunBatch;

constexpr int kLimit = 180000; // a safety net for a broken test, not a speed check

// The report's lines by their input.
QHash<QString, QJsonObject> ReportLines(const QString& report) {
    QHash<QString, QJsonObject> lines;
    for (const QByteArray& line : ReadBytes(report).split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        lines.insert(entry.value(QStringLiteral("input")).toString(), entry);
    }
    return lines;
}

struct CWordCase {
    QString Address;
    QString Reason;
};

// Each answer below is served as described; each fails, saying why, and leaves no file.
std::vector<CWordCase> ServeDamagedAnswers(TestHttpServer& server) {
    const QByteArray pdf = ReadBytes(QStringLiteral(CORVALA_FIXTURES "/links.pdf"));
    server.Serve("/fake.pdf", {200, "application/pdf", "this is a text and not a PDF.\n", {}});
    // A PDF's header and its first objects: no reader can open it.
    server.Serve("/headless.pdf", {200, "application/pdf", pdf.left(pdf.size() / 2), {}});
    TestHttpServer::Reply cut{200, "application/pdf", pdf.left(pdf.size() / 2), {}};
    cut.AnnouncedLength = pdf.size();
    server.Serve("/cut.pdf", cut);
    server.Serve("/gzip.html", {200, "text/html", Page("Plain", "<p>not compressed</p>"),
                                "Content-Encoding: gzip\r\n"});
    QByteArray long_;
    for (int i = 0; i < 200; ++i)
        long_ += "<p>Line " + QByteArray::number(i) + " of a page that stops short</p>";
    const QByteArray whole = Page("Cut", long_);
    TestHttpServer::Reply cutPage{200, "text/html", whole.left(whole.size() / 2), {}};
    cutPage.AnnouncedLength = whole.size();
    server.Serve("/cut.html", cutPage);
    return {
        {server.Url("/fake.pdf"), "the address gave a damaged PDF"},
        {server.Url("/headless.pdf"), "the address gave a damaged PDF"},
        {server.Url("/cut.pdf"), QStringLiteral("the download was cut off (%1 of %2 bytes came)")
                                     .arg(pdf.size() / 2)
                                     .arg(pdf.size())},
        {server.Url("/gzip.html"), "the page's compressed content is damaged"},
        {server.Url("/cut.html"), "the download was cut off"},
    };
}

} // namespace

TEST(DamagedAnswers, FailSayingWhyAndLeaveNoFile) {
    TestHttpServer server;
    server.ServeHtml("/good.html", Page("Good", "<p>a good page</p>"));
    const std::vector<CWordCase> cases = ServeDamagedAnswers(server);
    QStringList inputs{server.Url("/good.html")};
    for (const CWordCase& c : cases)
        inputs << c.Address;
    const QString out = MakeTestFolder(QStringLiteral("damaged"));
    const QString report = out + QStringLiteral("/../damaged.jsonl");
    QString err;
    EXPECT_EQ(
        RunBatch(QStringList{"-q", "--settle", "0", "-o", out, "--report", report} + inputs, &err),
        1);
    for (const CWordCase& c : cases) {
        const QString line = QStringLiteral("Failed: %1: %2\n").arg(c.Address, c.Reason);
        EXPECT_EQ(err.count(line), 1) << line.toStdString() << err.toStdString();
    }
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"good.pdf"});
    const QHash<QString, QJsonObject> lines = ReportLines(report);
    for (const CWordCase& c : cases)
        EXPECT_EQ(lines.value(c.Address).value("status").toString(), QStringLiteral("failed"))
            << c.Address.toStdString();
}

// A page whose body stalls part of the way is not a body that failed: at its time limit it
// is printed as far as it came, as any page still loading then is.
TEST(DamagedAnswers, APageThatStallsIsPrintedAsFarAsItCame) {
    TestHttpServer server;
    const QByteArray whole =
        Page("Stalls", "<p>the first part</p>" + QByteArray(4000, ' ') + "<p>the second part</p>");
    TestHttpServer::Reply stalls{200, "text/html", whole.left(whole.indexOf("<p>the second")), {}};
    stalls.AnnouncedLength = whole.size();
    stalls.KeepOpen = true;
    server.Serve("/stalls.html", stalls);
    const QString out = MakeTestFolder(QStringLiteral("stalls"));
    QString err;
    EXPECT_EQ(
        RunBatch({"--settle", "0", "--timeout", "2", "-o", out, server.Url("/stalls.html")}, &err),
        0)
        << err.toStdString();
    const QString text = PdfText(out + QStringLiteral("/stalls.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("the first part"))) << err.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("the second part")));
}

// A book made of a list with a damaged PDF in it holds the other pages and says which one
// it lacks; a PDF whose table of objects is off, which readers open, is in it.
TEST(DamagedAnswers, ABookLeavesOutADamagedPdfAndHoldsTheRest) {
    TestHttpServer server;
    QStringList inputs;
    for (const char* name : {"one", "two", "three"}) {
        const QString path = QStringLiteral("/%1.html").arg(QLatin1String(name));
        server.ServeHtml(path, Page(name, "<p>page</p>"));
        inputs << server.Url(path);
    }
    server.Serve("/fake.pdf", {200, "application/pdf", "this is a text and not a PDF.\n", {}});
    inputs.insert(1, server.Url("/fake.pdf"));
    QByteArray offTable = ReadBytes(QStringLiteral(CORVALA_FIXTURES "/links.pdf"));
    const qsizetype at = offTable.lastIndexOf("startxref") + 10;
    const qsizetype end = offTable.indexOf('\n', at);
    offTable.replace(at, end - at, QByteArray::number(offTable.mid(at, end - at).toLongLong() + 7));
    server.Serve("/off-table.pdf", {200, "application/pdf", offTable, {}});
    inputs.insert(3, server.Url("/off-table.pdf"));
    const int offTablePages = PdfPages(QStringLiteral(CORVALA_FIXTURES "/links.pdf"));
    ASSERT_GT(offTablePages, 0);
    const QString out = MakeTestFolder(QStringLiteral("book"));
    QString err;
    EXPECT_EQ(
        RunBatch(QStringList{"--settle", "0", "--single", "book.pdf", "-o", out} + inputs, &err),
        1);
    EXPECT_TRUE(err.contains(QStringLiteral("Failed: %1: the address gave a damaged PDF\n")
                                 .arg(server.Url("/fake.pdf"))))
        << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("4 of 5 converted; merged into %1/book.pdf\n").arg(out)))
        << err.toStdString();
    EXPECT_EQ(PdfPages(out + QStringLiteral("/book.pdf")), 3 + offTablePages) << err.toStdString();
    const QString text = PdfText(out + QStringLiteral("/book.pdf"));
    for (const char* name : {"one", "two", "three"})
        EXPECT_TRUE(text.contains(QLatin1String(name))) << text.toStdString();
}

// The words of failures a user meets, each as it is printed.
TEST(FailureWords, SayWhatWentWrongInPlainWords) {
    TestHttpServer server;
    server.Serve("/long", {414, "text/html", "<title>URI Too Long</title>", {}});
    server.Serve("/proxy", {407, "text/html", "<title>Proxy</title>", {}});
    server.Serve("/legal", {451, "text/html", "<title>Unavailable</title>", {}});
    // A chain of redirects longer than a browser follows, that ends all the same.
    for (int i = 0; i < 25; ++i)
        server.Serve(QStringLiteral("/hop%1").arg(i),
                     {302, "text/html", "", "Location: /hop" + QByteArray::number(i + 1) + "\r\n"});
    server.ServeHtml("/hop25", Page("End", "<p>the end of the chain</p>"));
    const std::vector<CWordCase> cases = {
        {server.Url("/long"), "the server answered 414 (the address is too long)"},
        {server.Url("/proxy"), "the server asked for a proxy's login, but it is no proxy "
                               "(net::ERR_UNEXPECTED_PROXY_AUTH)"},
        {server.Url("/legal"), "the server answered 451 (unavailable for legal reasons)"},
        {server.Url("/hop0"), "too many redirects (net::ERR_TOO_MANY_REDIRECTS)"},
        {"not a url", "the address is not a valid web address"},
    };
    QStringList inputs;
    for (const CWordCase& c : cases)
        inputs << c.Address;
    const QString out = MakeTestFolder(QStringLiteral("words"));
    QString err;
    EXPECT_EQ(RunBatch(QStringList{"-q", "--settle", "0", "-o", out} + inputs, &err), 1);
    for (const CWordCase& c : cases) {
        const QString line = QStringLiteral("Failed: %1: %2\n").arg(c.Address, c.Reason);
        EXPECT_EQ(err.count(line), 1) << line.toStdString() << err.toStdString();
    }
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

// A page ended for its memory while it is being printed says so, not that its print failed.
TEST(FailureWords, APageThatGrowsWhilePrintingIsEndedForItsMemory) {
    TestHttpServer server;
    server.ServeHtml(
        "/grow.html",
        Page("Grow", "<p>grows when printed</p><script>window.kept = [];"
                     "addEventListener('beforeprint', () => { for (let i = 0; i < 100; ++i) {"
                     " kept.push(new Array(1 << 20).fill(i));"
                     " const until = performance.now() + 20; while (performance.now() < until); }"
                     " });</script>"));
    server.ServeHtml("/after.html", Page("After", "<p>after</p>"));
    const QString out = MakeTestFolder(QStringLiteral("grow"));
    QString err;
    EXPECT_EQ(RunBatch({"-q", "--jobs", "1", "--settle", "0", "--max-page-memory", "300", "-o", out,
                        server.Url("/grow.html"), server.Url("/after.html")},
                       &err),
              1);
    EXPECT_TRUE(err.contains(QStringLiteral("Failed: %1: the page used more than 300 MiB\n")
                                 .arg(server.Url("/grow.html"))))
        << err.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"after.pdf"});
}

// Pages asked for that the page does not have fail in words, naming what was asked.
TEST(FailureWords, PagesPastThePagesEndAreNamed) {
    TestHttpServer server;
    server.ServeHtml("/short.html",
                     Page("Short", "<p style='break-after: page'>one</p>"
                                   "<p style='break-after: page'>two</p><p>three</p>"));
    const QString out = MakeTestFolder(QStringLiteral("range"));
    QString err;
    EXPECT_EQ(
        RunBatch({"-q", "--settle", "0", "--pages", "99", "-o", out, server.Url("/short.html")},
                 &err),
        1);
    EXPECT_TRUE(
        err.contains(QStringLiteral("Failed: %1: the pages asked for (99) are past the page's "
                                    "end: it has 3 pages\n")
                         .arg(server.Url("/short.html"))))
        << err.toStdString();
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

// A merge whose report names a PDF that is no longer there says so.
TEST(FailureWords, AMergeSaysWhichPdfIsNotThere) {
    TestHttpServer server;
    server.ServeHtml("/a.html", Page("A", "<p>a</p>"));
    server.ServeHtml("/b.html", Page("B", "<p>b</p>"));
    const QString work = MakeTestFolder(QStringLiteral("merge"));
    const QString report = work + QStringLiteral("/r.jsonl");
    QString err;
    ASSERT_EQ(RunBatch({"-q", "--settle", "0", "-o", work + QStringLiteral("/pages"), "--report",
                        report, server.Url("/a.html"), server.Url("/b.html")},
                       &err),
              0)
        << err.toStdString();
    const QString gone =
        ReportLines(report).value(server.Url("/b.html")).value("output").toString();
    ASSERT_TRUE(QFile::remove(gone)) << gone.toStdString();
    EXPECT_EQ(RunBatch({"--merge", "--single", "book.pdf", "-o", work, report}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Not in the book: %1 (its PDF is not there: %2)\n")
                                 .arg(server.Url("/b.html"), gone)))
        << err.toStdString();
    EXPECT_EQ(PdfPages(work + QStringLiteral("/book.pdf")), 1);
}

// A page printed onto a disk that is full says so in words, on a small disk of the test's
// own (where the machine lets a user mount one).
TEST(FailureWords, APageOnAFullDiskSaysTheDiskIsFull) {
    TestHttpServer server;
    QByteArray body;
    for (int i = 0; i < 80; ++i)
        body += "<p>Line " + QByteArray::number(i) + " of a page larger than the disk</p>";
    server.ServeHtml("/page.html", Page("Page", body));
    const QString out = MakeTestFolder(QStringLiteral("full"));
    const QString script = MakeTestFolder(QStringLiteral("script")) + QStringLiteral("/run.sh");
    WriteBytes(script, "mount -t tmpfs -o size=4096 tmpfs \"$1\" || exit 99\n"
                       "shift\n"
                       "\"$@\"; echo \"status=$?\"\n");
    QString said, err;
    if (!batch_test::RunInOwnMounts(script,
                                    {out, QStringLiteral(CORVALA_BATCH), "-q", "--settle", "0",
                                     "-o", out, server.Url("/page.html")},
                                    said, err))
        GTEST_SKIP() << "no private small disk here: " << err.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("status=1\n"))) << said.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Failed: %1: Failure at Page.printToPDF: cannot write "
                                            "%2/page.pdf: no space left on the disk\n")
                                 .arg(server.Url("/page.html"), out)))
        << err.toStdString();
}
