// A book run of corvala-batch (--single) that is killed, and the same command run again,
// against pages this test serves on 127.0.0.1.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "batch/BatchRunSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrl>

#include <csignal>
#include <sys/file.h>

namespace {

using batch_test::RunBatch;

constexpr int kLimit = 180000; // a safety net for a broken test, not a speed check

// Each input's last line of a report, as --done and --merge read it.
QMap<QString, QJsonObject> LastLines(const QString& report) {
    QMap<QString, QJsonObject> lines;
    for (const QByteArray& line : ReadBytes(report).split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (!entry.isEmpty())
            lines.insert(entry.value("input").toString(), entry);
    }
    return lines;
}

// What the output folder holds besides a run's hidden marker, hidden names included.
QStringList Entries(const QString& folder) {
    QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                 QDir::NoDotAndDotDot | QDir::System);
    entries.removeIf([](const QString& name) { return name.startsWith(".corvala-run"); });
    entries.sort();
    return entries;
}

// Waits until no process names a run's Chromium profile in the temporary folder any more: a
// killed run's Chromium goes on for a moment and writes its profile as it closes, so the next
// run could not yet remove it and the test would leave it behind.
void WaitForChromiumOfKilledRuns() {
    const QDir temp(QDir::tempPath());
    const QStringList profiles = temp.entryList({QStringLiteral("corvala-batch-*")}, QDir::Dirs);
    WaitFor(
        [&] {
            for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                if (pid.isEmpty() || !pid[0].isDigit())
                    continue;
                const QByteArray line = ReadBytes(QStringLiteral("/proc/%1/cmdline").arg(pid));
                for (const QString& profile : profiles) {
                    if (line.contains(temp.filePath(profile).toUtf8()))
                        return false;
                }
            }
            return true;
        },
        kLimit);
}

QString Word(int page) {
    return QStringLiteral("Book-page-%1-end").arg(page);
}

// What the pages' PDFs are called (all alike, or each its own), and what is done to a file of
// a page's name.
struct BookCase {
    const char* name;
    bool sameName;
    QString ifExists;
};

class BookRunTest : public ::testing::TestWithParam<BookCase> {};

// Killed after six of ten pages: the report has those six, each naming its PDF kept in the
// book's hidden pages folder, and nothing lies loose beside the user's own file; --merge
// makes a book of them. The same command with --done over the report converts only the four
// missing pages and makes the one book of all ten, in the list's order (a new page never
// takes the place of a kept one, whatever --if-exists says); nothing of either run is left
// but the book, and a --merge over the report makes that book again.
TEST_P(BookRunTest, AKilledBookRunIsFinishedByTheSameCommandWithItsReportAsDone) {
    const BookCase& c = GetParam();
    TestHttpServer server;
    TestHttpServer::Reply hang;
    hang.Hang = true;
    server.Serve("/wait.png", hang);
    constexpr int kPages = 10;
    constexpr int kBeforeKill = 6; // the page that waits for its image
    QStringList urls;
    for (int i = 0; i < kPages; ++i) {
        const QByteArray image = i == kBeforeKill ? "<img src='/wait.png'>" : "";
        const QString path =
            c.sameName ? QStringLiteral("/d%1/p.html").arg(i) : QStringLiteral("/p%1.html").arg(i);
        server.ServeHtml(path, "<html><head><title>P</title></head><body><p>" + Word(i).toUtf8() +
                                   "</p>" + image + "</body></html>");
        urls << server.Url(path);
    }
    const QString out = MakeTestFolder(QStringLiteral("book"));
    WriteBytes(out + QStringLiteral("/mine.txt"), "the user's own file");
    const QString report = MakeTestFolder(QStringLiteral("report")) + QStringLiteral("/r.jsonl");
    const QStringList args =
        QStringList{"--single",  "book.pdf", "--jobs",   "1",    "--settle", "0",
                    "--timeout", "600",      "--report", report, "-o",       out} +
        (c.ifExists.isEmpty() ? QStringList() : QStringList{"--if-exists", c.ifExists}) + urls;
    const QString pages = out + QStringLiteral("/.book.pdf.pages/");

    QProcess killed;
    killed.start(QStringLiteral(CORVALA_BATCH), args);
    QByteArray err;
    ASSERT_TRUE(WaitFor(
        [&] {
            err += killed.readAllStandardError();
            return err.count("Completed  ") == kBeforeKill &&
                   server.Requests().contains(QStringLiteral("/wait.png"));
        },
        kLimit))
        << err.constData();
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return killed.state() == QProcess::NotRunning; }, kLimit));
    WaitForChromiumOfKilledRuns();

    QMap<QString, QJsonObject> lines = LastLines(report);
    EXPECT_EQ(lines.size(), kBeforeKill) << ReadBytes(report).constData();
    for (int i = 0; i < kBeforeKill; ++i) {
        const QJsonObject line = lines.value(urls[i]);
        EXPECT_EQ(line.value("status").toString(), QStringLiteral("completed")) << i;
        const QString output = line.value("output").toString();
        EXPECT_TRUE(output.startsWith(pages)) << output.toStdString();
        EXPECT_TRUE(PdfText(output).contains(Word(i))) << output.toStdString();
    }
    EXPECT_EQ(Entries(out), (QStringList{".book.pdf.pages", "mine.txt"}));
    const QString early = MakeTestFolder(QStringLiteral("early"));
    EXPECT_EQ(RunBatch({"--merge", "--single", "early.pdf", "-o", early, report}), 0);
    EXPECT_EQ(PdfPages(early + QStringLiteral("/early.pdf")), kBeforeKill);

    // What a print cut by the kill leaves (the killed page here was still loading): the
    // empty file that held its name and its unfinished PDF.
    WriteBytes(pages + QStringLiteral("cut.pdf"), "");
    WriteBytes(pages + QStringLiteral("cut.pdf.part-a1b2c3"), "%PDF-1.7 and no more");
    // An hour later (whatever was written then is older than any run going now), the page
    // that waited loads; the run again converts only what is missing.
    QDirIterator written(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (written.hasNext()) {
        QFile file(written.next());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
    }
    TestHttpServer::Reply none;
    none.Status = 404;
    server.Serve("/wait.png", none);
    const qsizetype before = server.Requests().size();
    // Every PDF that pdfinfo reads this time is named in its log: the kept pages' counts come
    // from the report, not from a pdfinfo per page before the run starts.
    const QString tools = MakeTestFolder(QStringLiteral("tools"));
    const QString looked = tools + QStringLiteral("/looked.txt");
    WriteBytes(tools + QStringLiteral("/pdfinfo"),
               "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\" >> '" + looked.toUtf8() +
                   "'; done\nexec /usr/bin/pdfinfo \"$@\"\n");
    ASSERT_TRUE(QFile::setPermissions(tools + QStringLiteral("/pdfinfo"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), tools + u':' + env.value(QStringLiteral("PATH")));
    QProcess again;
    again.setProcessEnvironment(env);
    again.start(QStringLiteral(CORVALA_BATCH), args + QStringList{"--done", report});
    ASSERT_TRUE(WaitFor([&] { return again.state() == QProcess::NotRunning; }, kLimit));
    const QString said = QString::fromUtf8(again.readAllStandardError());
    EXPECT_EQ(again.exitCode(), 0) << said.toStdString();
    // The kept pages are in this book: the summary says so, not that they were left out.
    EXPECT_TRUE(said.contains(
        QStringLiteral("4 of 4 converted (6 converted before, kept for the book); merged into ")))
        << said.toStdString();
    const QString read = QString::fromUtf8(ReadBytes(looked));
    EXPECT_TRUE(read.contains(pages)) << "the wrapper was not used"; // the new pages' counts
    for (int i = 0; i < kBeforeKill; ++i) {
        const QString kept = lines.value(urls[i]).value("output").toString();
        EXPECT_FALSE(read.contains(kept)) << kept.toStdString();
    }
    QStringList converted;
    static const QRegularExpression page(QStringLiteral("^(/d\\d+/p|/p\\d+)\\.html$"));
    for (const QString& path : server.Requests().mid(before)) {
        if (page.match(path).hasMatch())
            converted << path;
    }
    const QStringList missing = urls.mid(kBeforeKill);
    QStringList missingPaths;
    for (const QString& url : missing)
        missingPaths << QUrl(url).path();
    EXPECT_EQ(converted, missingPaths);

    const QString book = out + QStringLiteral("/book.pdf");
    EXPECT_EQ(PdfPages(book), kPages) << said.toStdString();
    const QString text = PdfText(book);
    qsizetype at = -1;
    for (int i = 0; i < kPages; ++i) {
        const qsizetype next = text.indexOf(Word(i));
        EXPECT_GT(next, at) << "page " << i << " missing or out of order";
        at = std::max(at, next);
    }
    QProcess check;
    check.start(QStringLiteral("qpdf"), {"--check", book});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData();
    // Nothing of either run is left, the killed run's marker neither.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"book.pdf", "mine.txt"}));
    // Every input's last line names the book, which holds its page.
    lines = LastLines(report);
    EXPECT_EQ(lines.size(), kPages);
    for (const QString& url : urls) {
        EXPECT_EQ(lines.value(url).value("status").toString(), QStringLiteral("completed"));
        EXPECT_EQ(lines.value(url).value("output").toString(), book) << url.toStdString();
        EXPECT_EQ(lines.value(url).value("pages").toInt(), 1) << url.toStdString();
    }
    const QString merged = MakeTestFolder(QStringLiteral("again"));
    EXPECT_EQ(RunBatch({"--merge", "--single", "again.pdf", "-o", merged, report}), 0);
    EXPECT_EQ(PdfPages(merged + QStringLiteral("/again.pdf")), kPages);
}

INSTANTIATE_TEST_SUITE_P(Cases, BookRunTest,
                         ::testing::Values(BookCase{"names_of_their_own", false, QString()},
                                           BookCase{"one_name_overwrite", true, "overwrite"},
                                           BookCase{"one_name_skip", true, "skip"}),
                         [](const auto& info) { return std::string(info.param.name); });

// How the run after a kill names its report: the one file it reads as --done, under another
// name (a link to it, or a path through a linked folder), or none at all.
struct AgainCase {
    const char* name;
    enum class Report { Link, LinkedFolder, None } report;
    bool otherRunGoing = false; // another run holds its marker in the output folder
};

class BookRunAgainTest : public ::testing::TestWithParam<AgainCase> {};

// Killed after three of five pages, then run again: one book of all five pages, each once, in
// the list's order. With a report, the run after the kill adds to the report it reads
// whatever the name it is given, converts only the missing pages, and nothing of either run
// is left beside the book (no hidden pages folder, no marker), unless another run that may
// still be going holds its marker in the folder: what the killed run left is then left for
// it, and the run says so once. Without a report the run converts every page again and takes
// none of those the killed run kept: it leaves them in their folder (they may be another
// list's book's pages), and says so once.
TEST_P(BookRunAgainTest, TheRunAfterAKillMakesTheOneBookAndLeavesNothing) {
    const AgainCase& c = GetParam();
    TestHttpServer server;
    TestHttpServer::Reply hang;
    hang.Hang = true;
    server.Serve("/wait.png", hang);
    constexpr int kPages = 5;
    constexpr int kBeforeKill = 3;
    QStringList urls;
    for (int i = 0; i < kPages; ++i) {
        const QByteArray image = i == kBeforeKill ? "<img src='/wait.png'>" : "";
        const QString path = QStringLiteral("/p%1.html").arg(i);
        server.ServeHtml(path,
                         "<html><body><p>" + Word(i).toUtf8() + "</p>" + image + "</body></html>");
        urls << server.Url(path);
    }
    const QString out = MakeTestFolder(QStringLiteral("book"));
    const QString reports = MakeTestFolder(QStringLiteral("reports"));
    const QString report = reports + QStringLiteral("/r.jsonl");
    const QStringList common = {"--single", "book.pdf",  "--jobs", "1",  "--settle",
                                "0",        "--timeout", "600",    "-o", out};
    const bool reported = c.report != AgainCase::Report::None;
    QProcess killed;
    killed.start(QStringLiteral(CORVALA_BATCH),
                 common + (reported ? QStringList{"--report", report} : QStringList()) + urls);
    QByteArray err;
    ASSERT_TRUE(WaitFor(
        [&] {
            err += killed.readAllStandardError();
            return err.count("Completed  ") == kBeforeKill &&
                   server.Requests().contains(QStringLiteral("/wait.png"));
        },
        kLimit))
        << err.constData();
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return killed.state() == QProcess::NotRunning; }, kLimit));
    WaitForChromiumOfKilledRuns();
    ASSERT_EQ(Entries(out), QStringList{".book.pdf.pages"});

    QStringList again = common;
    if (c.report == AgainCase::Report::Link) {
        const QString link = reports + QStringLiteral("/link.jsonl");
        ASSERT_TRUE(QFile::link(report, link));
        again << "--report" << link << "--done" << report;
    } else if (c.report == AgainCase::Report::LinkedFolder) {
        const QString folder = MakeTestFolder(QStringLiteral("elsewhere")) + QStringLiteral("/in");
        ASSERT_TRUE(QFile::link(reports, folder));
        again << "--report" << folder + QStringLiteral("/r.jsonl") << "--done" << report;
    }
    // A run that goes on (a shard of the same book, say) may still take in what the killed
    // one left: the marker it holds, locked as long as it lives.
    QFile going(out + QStringLiteral("/.corvala-run-going"));
    if (c.otherRunGoing) {
        ASSERT_TRUE(going.open(QIODevice::WriteOnly));
        ASSERT_EQ(::flock(going.handle(), LOCK_EX), 0);
    }
    TestHttpServer::Reply none;
    none.Status = 404;
    server.Serve("/wait.png", none);
    const qsizetype before = server.Requests().size();
    QProcess run;
    run.start(QStringLiteral(CORVALA_BATCH), again + urls);
    ASSERT_TRUE(WaitFor([&] { return run.state() == QProcess::NotRunning; }, kLimit));
    const QString said = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    int converted = 0;
    for (const QString& path : server.Requests().mid(before))
        converted += path.endsWith(QStringLiteral(".html"));
    EXPECT_EQ(converted, reported ? kPages - kBeforeKill : kPages);

    const QString book = out + QStringLiteral("/book.pdf");
    EXPECT_EQ(PdfPages(book), kPages) << said.toStdString();
    const QString text = PdfText(book);
    qsizetype at = -1;
    for (int i = 0; i < kPages; ++i) {
        const qsizetype next = text.indexOf(Word(i));
        EXPECT_GT(next, at) << "page " << i << " missing or out of order";
        at = std::max(at, next);
    }
    if (c.otherRunGoing || !reported) {
        // Left, and said so; the killed run's marker has gone.
        const QStringList left =
            c.otherRunGoing ? QStringList{".book.pdf.pages", ".corvala-run-going", "book.pdf"}
                            : QStringList{".book.pdf.pages", "book.pdf"};
        EXPECT_EQ(
            QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
            left);
        EXPECT_EQ(QDir(out + QStringLiteral("/.book.pdf.pages")).entryList(QDir::Files).size(),
                  kBeforeKill);
        EXPECT_EQ(said.count(QStringLiteral("3 files of earlier runs left in ") + out +
                             QStringLiteral("/.book.pdf.pages")),
                  1)
            << said.toStdString();
    } else {
        EXPECT_EQ(
            QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"book.pdf"})
            << said.toStdString();
    }
    if (reported) {
        const QMap<QString, QJsonObject> lines = LastLines(report);
        EXPECT_EQ(lines.size(), kPages) << ReadBytes(report).constData();
        for (const QString& url : urls)
            EXPECT_EQ(lines.value(url).value("output").toString(), book) << url.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookRunAgainTest,
    ::testing::Values(AgainCase{"report_by_a_link", AgainCase::Report::Link},
                      AgainCase{"report_in_a_linked_folder", AgainCase::Report::LinkedFolder},
                      AgainCase{"no_report", AgainCase::Report::None},
                      AgainCase{"no_report_beside_a_run_going", AgainCase::Report::None, true}),
    [](const auto& info) { return std::string(info.param.name); });

// How a stopped book run is finished: what --if-exists says, what stops it, and whether the
// user put a file of their own in the stopped run's book's place meanwhile.
struct StopCase {
    const char* name;
    QString ifExists;
    int signal;
    bool userReplacesBook = false;
};

class BookRunStopTest : public ::testing::TestWithParam<StopCase> {};

// Stopped after three of five pages: the book of those three is written, and their pages
// stay in the hidden folder, each input's last line naming its kept PDF (a stop is no kill,
// but the run is no more finished). The same command with --done converts the two missing
// pages and makes the one book of all five under the stopped run's book's name, in its
// place; nothing else is left. A file the user put there instead is their own: kept, the
// book taking the next free name.
TEST_P(BookRunStopTest, AStoppedBookRunIsFinishedInItsOwnBook) {
    const StopCase& c = GetParam();
    TestHttpServer server;
    TestHttpServer::Reply hang;
    hang.Hang = true;
    server.Serve("/wait.png", hang);
    constexpr int kPages = 5;
    constexpr int kBeforeStop = 3; // the page that waits for its image
    QStringList urls;
    for (int i = 0; i < kPages; ++i) {
        const QByteArray image = i == kBeforeStop ? "<img src='/wait.png'>" : "";
        const QString path = QStringLiteral("/p%1.html").arg(i);
        server.ServeHtml(path,
                         "<html><body><p>" + Word(i).toUtf8() + "</p>" + image + "</body></html>");
        urls << server.Url(path);
    }
    const QString out = MakeTestFolder(QStringLiteral("book"));
    const QString report = MakeTestFolder(QStringLiteral("report")) + QStringLiteral("/r.jsonl");
    const QStringList args =
        QStringList{"--single", "book.pdf", "--jobs", "1",      "--settle", "0",  "--timeout",
                    "600",      "--report", report,   "--done", report,     "-o", out} +
        (c.ifExists.isEmpty() ? QStringList() : QStringList{"--if-exists", c.ifExists}) + urls;
    const QString book = out + QStringLiteral("/book.pdf");
    const QString pages = out + QStringLiteral("/.book.pdf.pages/");

    QProcess stopped;
    stopped.start(QStringLiteral(CORVALA_BATCH), args);
    QByteArray err;
    ASSERT_TRUE(WaitFor(
        [&] {
            err += stopped.readAllStandardError();
            return err.count("Completed  ") == kBeforeStop &&
                   server.Requests().contains(QStringLiteral("/wait.png"));
        },
        kLimit))
        << err.constData();
    ::kill(static_cast<pid_t>(stopped.processId()), c.signal);
    ASSERT_TRUE(WaitFor([&] { return stopped.state() == QProcess::NotRunning; }, kLimit));
    err += stopped.readAllStandardError();
    EXPECT_EQ(stopped.exitCode(), 1) << err.constData();
    // What a user who stops gets: the book of the pages so far.
    EXPECT_EQ(PdfPages(book), kBeforeStop) << err.constData();
    QMap<QString, QJsonObject> lines = LastLines(report);
    for (int i = 0; i < kBeforeStop; ++i) {
        const QString output = lines.value(urls[i]).value("output").toString();
        EXPECT_TRUE(output.startsWith(pages)) << output.toStdString();
        EXPECT_TRUE(PdfText(output).contains(Word(i))) << output.toStdString();
    }
    if (c.userReplacesBook) {
        QFile::remove(book);
        WriteBytes(book, "the user's own file");
    }

    TestHttpServer::Reply none;
    none.Status = 404;
    server.Serve("/wait.png", none);
    const qsizetype before = server.Requests().size();
    QProcess again;
    again.start(QStringLiteral(CORVALA_BATCH), args);
    ASSERT_TRUE(WaitFor([&] { return again.state() == QProcess::NotRunning; }, kLimit));
    const QString said = QString::fromUtf8(again.readAllStandardError());
    EXPECT_EQ(again.exitCode(), 0) << said.toStdString();
    int converted = 0;
    for (const QString& path : server.Requests().mid(before))
        converted += path.endsWith(QStringLiteral(".html"));
    EXPECT_EQ(converted, kPages - kBeforeStop);

    const QString made = c.userReplacesBook ? out + QStringLiteral("/book (1).pdf") : book;
    EXPECT_EQ(PdfPages(made), kPages) << said.toStdString();
    const QString text = PdfText(made);
    qsizetype at = -1;
    for (int i = 0; i < kPages; ++i) {
        const qsizetype next = text.indexOf(Word(i));
        EXPECT_GT(next, at) << "page " << i << " missing or out of order";
        at = std::max(at, next);
    }
    if (c.userReplacesBook) {
        EXPECT_EQ(ReadBytes(book), QByteArray("the user's own file"));
    }
    const QStringList left =
        c.userReplacesBook ? QStringList{"book (1).pdf", "book.pdf"} : QStringList{"book.pdf"};
    EXPECT_EQ(Entries(out), left) << said.toStdString();
    lines = LastLines(report);
    EXPECT_EQ(lines.size(), kPages) << ReadBytes(report).constData();
    for (const QString& url : urls) {
        EXPECT_EQ(lines.value(url).value("status").toString(), QStringLiteral("completed"));
        EXPECT_EQ(lines.value(url).value("output").toString(), made) << url.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BookRunStopTest,
                         ::testing::Values(StopCase{"ctrl_c", QString(), SIGINT},
                                           StopCase{"sigterm_overwrite", "overwrite", SIGTERM},
                                           StopCase{"sigterm_skip", "skip", SIGTERM},
                                           StopCase{"book_replaced_by_the_user", QString(), SIGINT,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// How the first list's run ends before a run of another list makes a book of the same name.
struct OtherListCase {
    const char* name;
    int signal; // a stop writes the book of the pages so far; a kill writes none
};

class BookRunOtherListTest : public ::testing::TestWithParam<OtherListCase> {};

// A run of one list is stopped or killed after three of its five pages; then a run of another
// list, with no --done, makes a book of the same name in the same folder. That book is no
// continuation of the first: the first run's book stays as it was (the new one takes the next
// free name), and the pages it kept stay, the run saying once that it left them. The first
// list's own command with --done over its report then still finishes its book, in its place
// when the stop wrote one.
TEST_P(BookRunOtherListTest, ARunOfAnotherListLeavesTheKeptBookAndItsPages) {
    const OtherListCase& c = GetParam();
    TestHttpServer server;
    TestHttpServer::Reply hang;
    hang.Hang = true;
    server.Serve("/wait.png", hang);
    constexpr int kPages = 5;
    constexpr int kBeforeStop = 3; // the page that waits for its image
    constexpr int kOtherPages = 2;
    const auto otherWord = [](int page) { return QStringLiteral("Other-page-%1-end").arg(page); };
    const QString lists = MakeTestFolder(QStringLiteral("lists"));
    QByteArray first;
    QStringList urls;
    for (int i = 0; i < kPages; ++i) {
        const QByteArray image = i == kBeforeStop ? "<img src='/wait.png'>" : "";
        const QString path = QStringLiteral("/a%1.html").arg(i);
        server.ServeHtml(path,
                         "<html><body><p>" + Word(i).toUtf8() + "</p>" + image + "</body></html>");
        urls << server.Url(path);
        first += server.Url(path).toUtf8() + '\n';
    }
    QByteArray second;
    for (int i = 0; i < kOtherPages; ++i) {
        const QString path = QStringLiteral("/b%1.html").arg(i);
        server.ServeHtml(path, "<html><body><p>" + otherWord(i).toUtf8() + "</p></body></html>");
        second += server.Url(path).toUtf8() + '\n';
    }
    WriteBytes(lists + QStringLiteral("/a.txt"), first);
    WriteBytes(lists + QStringLiteral("/b.txt"), second);
    const QString out = MakeTestFolder(QStringLiteral("book"));
    const QString report = MakeTestFolder(QStringLiteral("report")) + QStringLiteral("/ra.jsonl");
    const QStringList common = {"--single", "book.pdf",  "--jobs", "1",  "--settle",
                                "0",        "--timeout", "600",    "-o", out};
    const QStringList argsA =
        common + QStringList{"--list", lists + QStringLiteral("/a.txt"), "--report", report};
    const QString book = out + QStringLiteral("/book.pdf");
    const QString next = out + QStringLiteral("/book (1).pdf");
    const QString pages = out + QStringLiteral("/.book.pdf.pages");
    const bool killed = c.signal == SIGKILL;

    QProcess a;
    a.start(QStringLiteral(CORVALA_BATCH), argsA);
    QByteArray err;
    ASSERT_TRUE(WaitFor(
        [&] {
            err += a.readAllStandardError();
            return err.count("Completed  ") == kBeforeStop &&
                   server.Requests().contains(QStringLiteral("/wait.png"));
        },
        kLimit))
        << err.constData();
    ::kill(static_cast<pid_t>(a.processId()), c.signal);
    ASSERT_TRUE(WaitFor([&] { return a.state() == QProcess::NotRunning; }, kLimit));
    if (killed)
        WaitForChromiumOfKilledRuns();
    const QByteArray firstBook = killed ? QByteArray() : ReadBytes(book);
    if (!killed) {
        ASSERT_EQ(PdfPages(book), kBeforeStop);
    }
    const QMap<QString, QJsonObject> keptLines = LastLines(report);
    QStringList kept;
    for (int i = 0; i < kBeforeStop; ++i) {
        kept << keptLines.value(urls[i]).value("output").toString();
        ASSERT_TRUE(kept.last().startsWith(pages + u'/')) << kept.last().toStdString();
    }

    QProcess b;
    b.start(QStringLiteral(CORVALA_BATCH),
            common + QStringList{"--list", lists + QStringLiteral("/b.txt")});
    ASSERT_TRUE(WaitFor([&] { return b.state() == QProcess::NotRunning; }, kLimit));
    const QString saidB = QString::fromUtf8(b.readAllStandardError());
    EXPECT_EQ(b.exitCode(), 0) << saidB.toStdString();
    const QString otherBook = killed ? book : next;
    EXPECT_EQ(PdfPages(otherBook), kOtherPages) << saidB.toStdString();
    EXPECT_TRUE(PdfText(otherBook).contains(otherWord(1))) << saidB.toStdString();
    if (!killed) {
        EXPECT_EQ(ReadBytes(book), firstBook) << "the stopped run's book was written over";
    }
    for (int i = 0; i < kBeforeStop; ++i)
        EXPECT_TRUE(PdfText(kept[i]).contains(Word(i))) << kept[i].toStdString();
    EXPECT_EQ(saidB.count(QStringLiteral("3 files of earlier runs left in ") + pages), 1)
        << saidB.toStdString();

    TestHttpServer::Reply none;
    none.Status = 404;
    server.Serve("/wait.png", none);
    QProcess again;
    again.start(QStringLiteral(CORVALA_BATCH), argsA + QStringList{"--done", report});
    ASSERT_TRUE(WaitFor([&] { return again.state() == QProcess::NotRunning; }, kLimit));
    const QString said = QString::fromUtf8(again.readAllStandardError());
    EXPECT_EQ(again.exitCode(), 0) << said.toStdString();
    // In the stopped run's book's place; after a kill, beside the other list's book.
    const QString made = killed ? next : book;
    EXPECT_EQ(PdfPages(made), kPages) << said.toStdString();
    const QString text = PdfText(made);
    qsizetype at = -1;
    for (int i = 0; i < kPages; ++i) {
        const qsizetype found = text.indexOf(Word(i));
        EXPECT_GT(found, at) << "page " << i << " missing or out of order";
        at = std::max(at, found);
    }
    EXPECT_EQ(PdfPages(otherBook), kOtherPages);
    EXPECT_TRUE(PdfText(otherBook).contains(otherWord(0)));
    EXPECT_EQ(Entries(out), (QStringList{"book (1).pdf", "book.pdf"})) << said.toStdString();
    const QMap<QString, QJsonObject> lines = LastLines(report);
    EXPECT_EQ(lines.size(), kPages) << ReadBytes(report).constData();
    for (const QString& url : urls)
        EXPECT_EQ(lines.value(url).value("output").toString(), made) << url.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, BookRunOtherListTest,
                         ::testing::Values(OtherListCase{"stopped", SIGINT},
                                           OtherListCase{"killed", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
