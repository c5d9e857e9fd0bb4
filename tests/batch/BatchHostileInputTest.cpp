// corvala-batch given input that works against it: a list piped in by a writer that pauses,
// a report shared by two runs or cut off in a line, a terminal that goes away mid-run.
// The real program, Chromium and Poppler, against pages served on 127.0.0.1.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "batch/BatchRunSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using batch_test::Page;
using batch_test::RunBatch;

constexpr int kLimit = 180000; // a safety net for a broken test, not a speed check

// `count` pages at `path` ("%1" their number); their addresses, in order.
QStringList ServeNumberedPages(TestHttpServer& server, const QString& path, int count) {
    QStringList urls;
    for (int i = 0; i < count; ++i) {
        const QByteArray word = path.arg(i).toUtf8();
        server.ServeHtml(path.arg(i), Page(word, "<p>" + word + "</p>"));
        urls << server.Url(path.arg(i));
    }
    return urls;
}

// Pages that never finish loading (each waits for its own image), until the run stops.
QStringList ServeSlowPages(TestHttpServer& server, int count) {
    QStringList urls;
    TestHttpServer::Reply hang;
    hang.Hang = true;
    for (int i = 0; i < count; ++i) {
        server.ServeHtml(QStringLiteral("/slow%1.html").arg(i),
                         Page("Slow", QStringLiteral("<img src='/never%1.png'>").arg(i).toUtf8()));
        server.Serve(QStringLiteral("/never%1.png").arg(i), hang);
        urls << server.Url(QStringLiteral("/slow%1.html").arg(i));
    }
    return urls;
}

// The report's lines as JSON objects; an empty object for a line that is not one.
QList<QJsonObject> ReportLines(const QString& path) {
    QList<QJsonObject> lines;
    QByteArray bytes = ReadBytes(path);
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return lines;
    for (const QByteArray& line : bytes.split('\n'))
        lines << QJsonDocument::fromJson(line).object();
    return lines;
}

QStringList InputsOf(const QList<QJsonObject>& lines) {
    QStringList inputs;
    for (const QJsonObject& line : lines)
        inputs << line.value("input").toString();
    return inputs;
}

// The ends of a pipe this test holds; -1 once closed.
struct CPipe {
    int Read = -1;
    int Write = -1;
    CPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            Read = fds[0];
            Write = fds[1];
        }
    }
    ~CPipe() {
        Close(Read);
        Close(Write);
    }
    static void Close(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Reads what there is on a non-blocking descriptor, without waiting.
void Drain(int fd, QByteArray* into = nullptr) {
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) {
        if (into)
            into->append(buf, n);
    }
}

class BatchHostileInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A run that ends early closes its end of the pipes this test writes.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // A temporary folder of the test's own for the runs it starts from now on.
    QString UseOwnTemp() { return m_temp.Use(); }

private:
    batch_test::COwnTemp m_temp;
};

// A list on standard input is read to its end before the run starts, however its writer
// pauses (here in the middle of an address) and however long it is.
TEST_F(BatchHostileInputTest, AListOnStandardInputIsReadToItsEnd) {
    TestHttpServer server;
    const QString work = MakeTestFolder(QStringLiteral("stdin"));
    struct Case {
        const char* what;
        QList<QByteArray> parts; // written one after another, each once the last was read
        QStringList converted;   // what the run converts
        QByteArray done;         // a --done report
        QString summary;
    };
    QList<Case> cases;
    {
        const QStringList pages = ServeNumberedPages(server, QStringLiteral("/paused%1.html"), 4);
        const QByteArray list = pages.join(u'\n').toUtf8() + '\n';
        const qsizetype cut = list.indexOf("paused2") - 3;
        cases.append(
            {"a writer that pauses", {list.left(cut), list.mid(cut)}, pages, {}, "4 of 4"});
    }
    {
        // Long enough to fill the pipe several times; all but the last two completed before.
        const QStringList pages = ServeNumberedPages(server, QStringLiteral("/last%1.html"), 2);
        QByteArray list, done;
        for (int i = 0; i < 4998; ++i) {
            const QString input = server.Url(QStringLiteral("/completed/before/%1.html").arg(i));
            list += input.toUtf8() + '\n';
            done += "{\"input\":\"" + input.toUtf8() + "\",\"status\":\"completed\"}\n";
        }
        list += pages.join(u'\n').toUtf8() + '\n';
        cases.append({"5,000 lines", {list}, pages, done, "2 of 2 converted (4998 left out"});
    }
    for (int n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const QString folder = work + QStringLiteral("/%1").arg(n);
        QDir().mkpath(folder);
        QStringList args{"--settle",          "0",      "-o", folder, "--report",
                         folder + "/r.jsonl", "--list", "-"};
        if (!c.done.isEmpty()) {
            WriteBytes(folder + QStringLiteral("/done.jsonl"), c.done);
            args << "--done" << folder + QStringLiteral("/done.jsonl");
        }
        CPipe in;
        ASSERT_GE(in.Write, 0);
        ::fcntl(in.Write, F_SETFL, O_NONBLOCK);
        QProcess batch;
        const int childIn = in.Read;
        batch.setChildProcessModifier([childIn] { ::dup2(childIn, STDIN_FILENO); });
        batch.start(QStringLiteral(CORVALA_BATCH), args);
        ASSERT_TRUE(batch.waitForStarted());
        CPipe::Close(in.Read);
        for (const QByteArray& part : c.parts) {
            qsizetype written = 0;
            // All of it in the pipe, then read from it: the writer's pause comes after that.
            ASSERT_TRUE(WaitFor(
                [&] {
                    if (batch.state() == QProcess::NotRunning)
                        return true;
                    const ssize_t k =
                        ::write(in.Write, part.constData() + written, part.size() - written);
                    written += std::max<ssize_t>(k, 0);
                    int unread = 0;
                    return written == part.size() && ::ioctl(in.Write, FIONREAD, &unread) == 0 &&
                           unread == 0;
                },
                kLimit))
                << c.what;
        }
        CPipe::Close(in.Write);
        ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
        const QString err = QString::fromUtf8(batch.readAllStandardError());
        EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(batch.exitCode(), 0) << c.what << "\n" << err.toStdString();
        EXPECT_TRUE(err.contains(c.summary)) << c.what << "\n" << err.toStdString();
        const QList<QJsonObject> lines = ReportLines(folder + QStringLiteral("/r.jsonl"));
        QStringList converted = InputsOf(lines);
        converted.sort();
        EXPECT_EQ(converted, c.converted) << c.what;
        for (const QJsonObject& line : lines)
            EXPECT_EQ(line.value("status").toString(), QStringLiteral("completed")) << c.what;
    }
}

// Whether the process handles `sig` itself by now (its SigCgt in /proc).
bool Catches(qint64 pid, int sig) {
    for (const QByteArray& line :
         ReadBytes(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    }
    return false;
}

// A writer that never closes the pipe keeps the run waiting, until it is told to stop: it
// then ends as a stopped run, having started nothing.
TEST_F(BatchHostileInputTest, AStopWhileTheListIsReadEndsTheRun) {
    TestHttpServer server;
    const QStringList pages = ServeNumberedPages(server, QStringLiteral("/waiting%1.html"), 1);
    const QString temp = UseOwnTemp();
    CPipe in;
    const QByteArray line = pages[0].toUtf8() + '\n';
    ASSERT_EQ(::write(in.Write, line.constData(), line.size()), line.size());
    QProcess batch;
    const int childIn = in.Read;
    batch.setChildProcessModifier([childIn] { ::dup2(childIn, STDIN_FILENO); });
    batch.start(QStringLiteral(CORVALA_BATCH),
                {"-o", MakeTestFolder(QStringLiteral("waiting")), "--list", "-"});
    ASSERT_TRUE(batch.waitForStarted());
    CPipe::Close(in.Read);
    ASSERT_TRUE(WaitFor(
        [&] { return batch.state() == QProcess::NotRunning || Catches(batch.processId(), SIGHUP); },
        kLimit));
    ASSERT_EQ(batch.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(batch.processId()), SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(batch.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(batch.readAllStandardError()),
              QStringLiteral("corvala-batch: the list on standard input: stopped before its end "
                             "was read\n"));
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_EQ(QDir(temp).entryList({QStringLiteral("corvala-batch-*")}, QDir::AllEntries),
              QStringList());
}

// Two runs given one report (shards on one machine, or a mistake): the second adds to it
// instead of emptying it, and every line of both is whole. Once neither is running, the
// next run's report is its own again.
TEST_F(BatchHostileInputTest, TwoRunsSharingAReportKeepEveryLine) {
    TestHttpServer server;
    const QStringList first = ServeNumberedPages(server, QStringLiteral("/first%1.html"), 5);
    const QStringList second = ServeNumberedPages(server, QStringLiteral("/second%1.html"), 5);
    const QStringList slow = ServeSlowPages(server, 1);
    const QString work = MakeTestFolder(QStringLiteral("shared"));
    const QString report = work + QStringLiteral("/r.jsonl");
    WriteBytes(report, "{\"input\":\"http://an.earlier.run/\",\"status\":\"failed\"}\n");

    QProcess running;
    running.start(QStringLiteral(CORVALA_BATCH),
                  QStringList{"--settle", "0", "--jobs", "1", "--timeout", "600", "-o",
                              work + "/first", "--report", report} +
                      first + slow);
    // Its pages written, its last one loading.
    ASSERT_TRUE(WaitFor(
        [&] {
            return running.state() == QProcess::NotRunning ||
                   (ReportLines(report).size() == first.size() &&
                    server.Requests().contains(QStringLiteral("/never0.png")));
        },
        kLimit));
    ASSERT_EQ(running.state(), QProcess::Running) << running.readAllStandardError().constData();
    QString err;
    EXPECT_EQ(
        RunBatch(QStringList{"--settle", "0", "-o", work + "/second", "--report", report} + second,
                 &err),
        0)
        << err.toStdString();
    ::kill(static_cast<pid_t>(running.processId()), SIGINT);
    ASSERT_TRUE(WaitFor([&] { return running.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(running.exitCode(), 1);

    const QList<QJsonObject> lines = ReportLines(report);
    QStringList inputs = InputsOf(lines);
    inputs.sort();
    QStringList expected = first + second + slow;
    expected.sort();
    EXPECT_EQ(inputs, expected) << ReadBytes(report).constData();
    for (const QJsonObject& line : lines) {
        const bool slowPage = slow.contains(line.value("input").toString());
        EXPECT_EQ(line.value("status").toString(),
                  slowPage ? QStringLiteral("canceled") : QStringLiteral("completed"));
    }

    EXPECT_EQ(
        RunBatch({"--settle", "0", "-o", work + "/third", "--report", report, second[0]}, &err), 0)
        << err.toStdString();
    EXPECT_EQ(InputsOf(ReportLines(report)), QStringList{second[0]});
}

// A report that ends in the middle of a line (a run killed while it wrote, a full disk, an
// edit) and is added to with --done: the new lines stay lines, so that the next --done
// leaves out every page that completed and --merge finds them all.
TEST_F(BatchHostileInputTest, AReportCutInALineIsAddedToOnALineOfItsOwn) {
    TestHttpServer server;
    const QStringList pages = ServeNumberedPages(server, QStringLiteral("/cut%1.html"), 3);
    const QString work = MakeTestFolder(QStringLiteral("cut"));
    const QString report = work + QStringLiteral("/r.jsonl");
    const QStringList run{"--settle", "0",    "-o",       work + "/pages",
                          "--done",   report, "--report", report};
    QString err;
    ASSERT_EQ(RunBatch(run + QStringList{pages[0]}, &err), 0) << err.toStdString();
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("{\"bytes\":1200,\"input\":\"" + pages[1].toUtf8() + "\",\"status\":\"compl");
    file.close();

    EXPECT_EQ(RunBatch(run + pages, &err), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("2 of 2 converted (1 left out: completed before)")))
        << err.toStdString();
    const QList<QJsonObject> lines = ReportLines(report);
    ASSERT_EQ(lines.size(), 4) << ReadBytes(report).constData();
    EXPECT_TRUE(lines[1].isEmpty()); // the cut line
    QStringList added = InputsOf(lines.mid(2));
    added.sort();
    EXPECT_EQ(added, pages.mid(1)) << ReadBytes(report).constData();

    EXPECT_EQ(RunBatch(run + pages, &err), 0) << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("0 of 0 converted (the 3 inputs left completed before)")))
        << err.toStdString();
    EXPECT_EQ(RunBatch({"--merge", "--single", "book.pdf", "-o", work, report}, &err), 0)
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("3 of 3 inputs merged into %1/book.pdf").arg(work)))
        << err.toStdString();
    EXPECT_EQ(PdfPages(work + QStringLiteral("/book.pdf")), 3);
}

// A report that cannot be written says why in the system's words, and the run fails though
// every page converted.
TEST_F(BatchHostileInputTest, AReportThatCannotBeWrittenSaysWhyAndTheRunFails) {
    TestHttpServer server;
    const QStringList pages = ServeNumberedPages(server, QStringLiteral("/full%1.html"), 1);
    const QString work = MakeTestFolder(QStringLiteral("full"));
    QString err;
    EXPECT_EQ(RunBatch({"--settle", "0", "-o", work, "--report", "/dev/full", pages[0]}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral(
        "corvala-batch: cannot write the report /dev/full: No space left on device")))
        << err.toStdString();
    EXPECT_GT(PdfPages(work + QStringLiteral("/full0.pdf")), 0) << err.toStdString();
}

// A report given as a pipe (`--report /dev/stdout | head -1`) whose reader goes: the next
// line fails as a write to any pipe without a reader does, and the run says so and fails,
// instead of filling a pipe that nobody reads until its writes block for good.
TEST_F(BatchHostileInputTest, AReportPipeWhoseReaderIsGoneFailsTheRun) {
    TestHttpServer server;
    const QStringList quick = ServeNumberedPages(server, QStringLiteral("/piped%1.html"), 1);
    // Printed as far as it came once its load time is up, long after the reader has gone.
    const QStringList slow = ServeSlowPages(server, 1);
    const QString work = MakeTestFolder(QStringLiteral("piped"));
    CPipe out;
    ASSERT_GE(out.Read, 0);
    ::fcntl(out.Read, F_SETFL, O_NONBLOCK);
    QProcess batch;
    const int childOut = out.Write;
    batch.setChildProcessModifier([childOut] { ::dup2(childOut, STDOUT_FILENO); });
    batch.start(QStringLiteral(CORVALA_BATCH),
                QStringList{"--settle", "0", "--jobs", "1", "--timeout", "10", "-o", work,
                            "--report", "/dev/stdout"} +
                    quick + slow);
    ASSERT_TRUE(batch.waitForStarted());
    CPipe::Close(out.Write);
    QByteArray first;
    ASSERT_TRUE(WaitFor(
        [&] {
            Drain(out.Read, &first);
            return batch.state() == QProcess::NotRunning || first.contains('\n');
        },
        kLimit));
    ASSERT_EQ(batch.state(), QProcess::Running) << batch.readAllStandardError().constData();
    CPipe::Close(out.Read);
    EXPECT_EQ(
        QJsonDocument::fromJson(first.left(first.indexOf('\n'))).object().value("input").toString(),
        quick[0]);
    ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(batch.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(
        QStringLiteral("corvala-batch: cannot write the report /dev/stdout: Broken pipe")))
        << err.toStdString();
}

// How the run loses its terminal.
enum class Hangup {
    Signal,          // SIGHUP, standard error still read
    SignalAfterPipe, // SIGHUP after the reader of standard error has gone (`| tee`)
    TerminalCloses,  // the run's terminal closes: the kernel sends SIGHUP, writes fail
};

class HangupTest : public BatchHostileInputTest, public ::testing::WithParamInterface<Hangup> {};

// A closed terminal or a dropped ssh session stops the run in order, as Ctrl+C does: every
// input has its line in the report and nothing of the run is left behind.
TEST_P(HangupTest, StopsTheRunInOrder) {
    TestHttpServer server;
    const QStringList quick = ServeNumberedPages(server, QStringLiteral("/quick%1.html"), 3);
    const QStringList slow = ServeSlowPages(server, 3);
    QStringList inputs;
    for (int i = 0; i < 3; ++i)
        inputs << quick[i] << slow[i];
    const QString work = MakeTestFolder(QStringLiteral("hangup"));
    const QString out = work + QStringLiteral("/out");
    const QString report = work + QStringLiteral("/r.jsonl");
    const QString temp = UseOwnTemp();

    // Standard error: a pipe, or the far side of a terminal that is the run's own.
    int reader = -1;
    int writer = -1;
    CPipe pipe;
    if (GetParam() == Hangup::TerminalCloses) {
        reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(::grantpt(reader), 0);
        ASSERT_EQ(::unlockpt(reader), 0);
        writer = ::open(::ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
    } else {
        std::swap(reader, pipe.Read);
        std::swap(writer, pipe.Write);
    }
    ::fcntl(reader, F_SETFL, O_NONBLOCK);
    const bool terminal = GetParam() == Hangup::TerminalCloses;
    QProcess batch;
    batch.setChildProcessModifier([writer, terminal] {
        if (terminal) {
            ::setsid();
            ::ioctl(writer, TIOCSCTTY, 0);
        }
        ::dup2(writer, STDERR_FILENO);
    });
    batch.start(QStringLiteral(CORVALA_BATCH),
                QStringList{"--settle", "0", "--jobs", "2", "--timeout", "600", "-o", out,
                            "--report", report} +
                    inputs);
    ASSERT_TRUE(batch.waitForStarted());
    ::close(writer);
    QByteArray err;
    ASSERT_TRUE(WaitFor(
        [&] {
            Drain(reader, &err);
            return batch.state() == QProcess::NotRunning ||
                   (!ReportLines(report).isEmpty() &&
                    server.Requests().contains(QStringLiteral("/never0.png")));
        },
        kLimit));
    ASSERT_EQ(batch.state(), QProcess::Running) << err.constData();
    if (GetParam() != Hangup::Signal)
        ::close(std::exchange(reader, -1));
    if (GetParam() != Hangup::TerminalCloses)
        ::kill(static_cast<pid_t>(batch.processId()), SIGHUP);
    ASSERT_TRUE(WaitFor(
        [&] {
            Drain(reader, &err);
            return batch.state() == QProcess::NotRunning;
        },
        kLimit));
    if (reader >= 0)
        ::close(reader);
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(batch.exitCode(), 1) << err.constData();
    if (GetParam() == Hangup::Signal) {
        EXPECT_TRUE(err.contains("corvala-batch: stopping")) << err.constData();
    }

    QStringList reported = InputsOf(ReportLines(report));
    reported.sort();
    QStringList expected = inputs;
    expected.sort();
    EXPECT_EQ(reported, expected) << ReadBytes(report).constData();
    EXPECT_EQ(QDir(temp).entryList({QStringLiteral("corvala-batch-*")}, QDir::AllEntries),
              QStringList());
    EXPECT_EQ(
        QDir(out).entryList({QStringLiteral(".corvala-run-*")}, QDir::AllEntries | QDir::Hidden),
        QStringList());
}

INSTANTIATE_TEST_SUITE_P(Ways, HangupTest,
                         ::testing::Values(Hangup::Signal, Hangup::SignalAfterPipe,
                                           Hangup::TerminalCloses),
                         [](const ::testing::TestParamInfo<Hangup>& info) {
                             switch (info.param) {
                             case Hangup::Signal:
                                 return std::string("Signal");
                             case Hangup::SignalAfterPipe:
                                 return std::string("SignalAfterStandardErrorIsGone");
                             case Hangup::TerminalCloses:
                                 return std::string("TerminalCloses");
                             }
                             return std::string();
                         });

// A run started with hang-ups ignored (`nohup corvala-batch … &`, then logging out) and
// with SIGINT ignored (a background job of a shell without job control) is meant to go
// on: those signals leave it converting, to the last page.
TEST_F(BatchHostileInputTest, ARunStartedUnderNohupOutlivesAHangup) {
    TestHttpServer server;
    const QStringList quick = ServeNumberedPages(server, QStringLiteral("/nohup%1.html"), 2);
    // Still loading when the signals come; printed as far as it came once its time is up.
    const QStringList slow = ServeSlowPages(server, 1);
    const QStringList inputs = QStringList{quick[0]} + slow + QStringList{quick[1]};
    const QString work = MakeTestFolder(QStringLiteral("nohup"));
    const QString report = work + QStringLiteral("/r.jsonl");
    QProcess batch;
    batch.setChildProcessModifier([] {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGINT, SIG_IGN);
    });
    batch.start(QStringLiteral(CORVALA_BATCH),
                QStringList{"--settle", "0", "--jobs", "1", "--timeout", "10", "-o", work + "/out",
                            "--report", report} +
                    inputs);
    ASSERT_TRUE(batch.waitForStarted());
    ASSERT_TRUE(WaitFor(
        [&] {
            return batch.state() == QProcess::NotRunning ||
                   (Catches(batch.processId(), SIGTERM) &&
                    server.Requests().contains(QStringLiteral("/never0.png")));
        },
        kLimit));
    ASSERT_EQ(batch.state(), QProcess::Running) << batch.readAllStandardError().constData();
    ::kill(static_cast<pid_t>(batch.processId()), SIGHUP);
    ::kill(static_cast<pid_t>(batch.processId()), SIGINT);
    ASSERT_TRUE(WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kLimit));
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(batch.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("stopping"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("3 of 3 converted"))) << err.toStdString();
    const QList<QJsonObject> lines = ReportLines(report);
    QStringList reported = InputsOf(lines);
    reported.sort();
    QStringList expected = inputs;
    expected.sort();
    EXPECT_EQ(reported, expected) << ReadBytes(report).constData();
    for (const QJsonObject& line : lines)
        EXPECT_EQ(line.value("status").toString(), QStringLiteral("completed"))
            << ReadBytes(report).constData();
}

} // namespace
