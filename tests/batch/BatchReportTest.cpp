// The report file of corvala-batch: shared by runs, added to after a cut line, and its
// failures said in the system's words.
#include "batch/BatchReport.h"
#include "TestSupport.h"
#include "util/StopSignals.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

CReportLine Completed(const QString& input) {
    CReportLine line;
    line.Input = input;
    line.Status = QStringLiteral("completed");
    line.Output = QStringLiteral("/out/") + input + QStringLiteral(".pdf");
    line.Pages = 1;
    return line;
}

// The inputs of a report's lines; an empty string for a line that is not a JSON object.
QStringList InputsOf(const QString& path) {
    QStringList inputs;
    QByteArray bytes = ReadBytes(path);
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    for (const QByteArray& line : bytes.split('\n'))
        inputs << QJsonDocument::fromJson(line).object().value("input").toString();
    return inputs;
}

// Two runs holding one report (two descriptors, as two processes have): neither empties
// what the other wrote, and lines of both stay whole; once both have let go, the next run
// starts it afresh.
TEST(BatchReport, IsEmptiedOnlyWhenNoRunIsWritingIt) {
    const QString path = MakeTestFolder(QStringLiteral("shared")) + QStringLiteral("/r.jsonl");
    WriteBytes(path, ReportJson(Completed(QStringLiteral("old"))) + '\n');
    QString error;
    {
        CBatchReport first;
        ASSERT_TRUE(first.Open(path, error)) << error.toStdString();
        ASSERT_TRUE(first.Write(Completed(QStringLiteral("a1")), error));
        CBatchReport second;
        ASSERT_TRUE(second.Open(path, error)) << error.toStdString();
        ASSERT_TRUE(second.Write(Completed(QStringLiteral("b1")), error));
        ASSERT_TRUE(first.Write(Completed(QStringLiteral("a2")), error));
        ASSERT_TRUE(second.Write(Completed(QStringLiteral("b2")), error));
        EXPECT_EQ(InputsOf(path), (QStringList{"a1", "b1", "a2", "b2"}));
    }
    CBatchReport next;
    ASSERT_TRUE(next.Open(path, error)) << error.toStdString();
    ASSERT_TRUE(next.Write(Completed(QStringLiteral("c")), error));
    EXPECT_EQ(InputsOf(path), QStringList{"c"});
}

// A report whose last line was cut off (a full disk, a kill, an edit): the next line
// starts on a line of its own, so that --done and --merge still see it.
TEST(BatchReport, ALineAfterACutOneStartsOnItsOwnLine) {
    const QString path = MakeTestFolder(QStringLiteral("cut")) + QStringLiteral("/r.jsonl");
    const QByteArray whole = ReportJson(Completed(QStringLiteral("a"))) + '\n';
    const QByteArray cut = ReportJson(Completed(QStringLiteral("b")));
    WriteBytes(path, whole + cut.left(cut.size() / 2));
    QString error;
    {
        CBatchReport report;
        ASSERT_TRUE(report.Open(path, error, true)) << error.toStdString();
        ASSERT_TRUE(report.Write(Completed(QStringLiteral("c")), error));
        ASSERT_TRUE(report.Write(Completed(QStringLiteral("d")), error));
    }
    EXPECT_EQ(InputsOf(path), (QStringList{"a", "", "c", "d"}));
    QSet<QString> completed;
    ASSERT_TRUE(ReadCompletedInputs({path}, completed, error));
    EXPECT_EQ(completed, (QSet<QString>{"a", "c", "d"}));
}

std::atomic<int> g_usr1 = 0;
void OnUsr1(int) {
    ++g_usr1;
}

// How many of this process's descriptors are open on `path`.
int DescriptorsOn(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files))
        count += fd.symLinkTarget() == target ? 1 : 0;
    return count;
}

// A report that another program holds locked alone (a `flock -x` around a tool of the
// user's): the start waits for it, through any other signal, and only a stop signal ends
// the wait, as a run that started nothing.
TEST(BatchReport, WaitsForAnotherProgramsLockUntilAStop) {
    struct Case {
        const char* what;
        int signal;   // sent to the waiting start
        bool stopped; // it ends the wait
    };
    const QList<Case> cases = {
        {"another signal", SIGUSR1, false},
        {"a stop signal", SIGTERM, true},
    };
    struct sigaction usr1 = {};
    usr1.sa_handler = OnUsr1; // no SA_RESTART: the wait is interrupted
    sigemptyset(&usr1.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &usr1, nullptr), 0);
    QObject context;
    WatchStopSignals(&context, [] {});
    const QString folder = MakeTestFolder(QStringLiteral("locked"));
    for (const Case& c : cases) {
        const QString path = folder + QStringLiteral("/%1.jsonl").arg(c.signal);
        const QByteArray before = ReportJson(Completed(QStringLiteral("theirs"))) + '\n';
        WriteBytes(path, before);
        const int theirs = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(theirs, 0);
        ASSERT_EQ(::flock(theirs, LOCK_EX), 0);
        const pthread_t waiting = ::pthread_self();
        const int usr1Before = g_usr1;
        std::thread other([&] {
            auto until = [](auto condition) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
                while (!condition() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
            // The start has the report open, and cannot have it locked while this holds it.
            until([&] { return DescriptorsOn(path) > 1; });
            ::pthread_kill(waiting, c.signal);
            if (c.stopped)
                return; // held until the start has given up
            // Let go only once the signal has come to the start waiting.
            until([&] { return g_usr1 > usr1Before; });
            ::flock(theirs, LOCK_UN);
        });
        CBatchReport report;
        QString error;
        const bool opened = report.Open(path, error);
        other.join();
        EXPECT_EQ(opened, !c.stopped) << c.what << ": " << error.toStdString();
        if (c.stopped) {
            EXPECT_EQ(error.toStdString(),
                      QStringLiteral("stopped while waiting for the report %1, which another "
                                     "program has locked")
                          .arg(path)
                          .toStdString());
            EXPECT_EQ(ReadBytes(path), before) << c.what;
        } else {
            EXPECT_GT(g_usr1, usr1Before) << c.what;
            // Held now: another run there would not empty it.
            EXPECT_NE(::flock(theirs, LOCK_EX | LOCK_NB), 0) << c.what;
        }
        ::close(theirs);
    }
}

// A write that fails says why as the system does, also when the disk fills in the middle of
// a line (the kernel then takes part of it and says nothing).
TEST(BatchReport, AFailedWriteSaysTheSystemsReason) {
    struct Case {
        QString path;
        rlim_t sizeLimit; // of any file this process writes; RLIM_INFINITY: none
        QString reason;
    };
    const QString folder = MakeTestFolder(QStringLiteral("full"));
    const QList<Case> cases = {
        {QStringLiteral("/dev/full"), RLIM_INFINITY, QStringLiteral("No space left on device")},
        // Room for part of the first line only.
        {folder + QStringLiteral("/r.jsonl"), 20, QStringLiteral("File too large")},
    };
    // Past the size limit a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    for (const Case& c : cases) {
        CBatchReport report;
        QString error;
        ASSERT_TRUE(report.Open(c.path, error)) << error.toStdString();
        rlimit limit = old;
        limit.rlim_cur = c.sizeLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool written = report.Write(Completed(QStringLiteral("a")), error);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(written) << c.path.toStdString();
        EXPECT_EQ(
            error.toStdString(),
            QStringLiteral("cannot write the report %1: %2").arg(c.path, c.reason).toStdString());
    }
}

} // namespace
