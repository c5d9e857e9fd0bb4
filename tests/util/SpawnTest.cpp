#include "util/Spawn.h"
#include "TestSupport.h"
#include "util/StopFlag.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// A program's output goes to a new file: a file or a link put at its path beforehand is
// never written through.
TEST(Spawn, OutputGoesOnlyToANewFile) {
    const QString folder = MakeTestFolder(QStringLiteral("spawn"));
    const QString victim = folder + QStringLiteral("/victim");
    WriteBytes(victim, "keep me");
    const QString planted = folder + QStringLiteral("/listing");
    ASSERT_TRUE(QFile::link(victim, planted));
    CSpawnOptions options;
    options.Program = QStringLiteral("/bin/echo");
    options.Arguments = {QStringLiteral("written")};
    for (const QString& path : {planted, victim}) {
        options.StdoutFile = path;
        const pid_t pid = SpawnProcess(options);
        int code = 0;
        EXPECT_TRUE(pid < 0 || (WaitForProcess(pid, 10000, &code) && code != 0));
    }
    EXPECT_EQ(ReadBytes(victim), "keep me");
    options.StdoutFile = folder + QStringLiteral("/new");
    const pid_t pid = SpawnProcess(options);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForProcess(pid, 10000));
    EXPECT_EQ(ReadBytes(options.StdoutFile), "written\n");
}

// A wait ends with the program's end and its code, or at its limit while it still runs.
TEST(Spawn, AWaitEndsWithTheProgramOrAtItsLimit) {
    struct Case {
        const char* Script;
        int Code; // -1: ended by a signal
    };
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -9 $$", -1}}) {
        CSpawnOptions options;
        options.Program = QStringLiteral("/bin/sh");
        options.Arguments = {QStringLiteral("-c"), QString::fromLatin1(c.Script)};
        const pid_t pid = SpawnProcess(options);
        ASSERT_GT(pid, 0);
        int code = 99;
        EXPECT_TRUE(WaitForProcess(pid, 60000, &code)) << c.Script;
        EXPECT_EQ(code, c.Code) << c.Script;
    }
    CSpawnOptions options;
    options.Program = QStringLiteral("/bin/sleep");
    options.Arguments = {QStringLiteral("60")};
    const pid_t pid = SpawnProcess(options);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(WaitForProcess(pid, 100));
    ::kill(pid, SIGKILL);
    int code = 99;
    EXPECT_TRUE(WaitForProcess(pid, 60000, &code));
    EXPECT_EQ(code, -1);
}

// A wait without a time limit ends as soon as its stop is set from another thread, however
// long the program would run, and leaves the program running; one that ends first is ended.
TEST(Spawn, AStopEndsAWaitWithoutALimit) {
    CSpawnOptions options;
    options.Program = QStringLiteral("/bin/sleep");
    options.Arguments = {QStringLiteral("300")};
    const pid_t pid = SpawnProcess(options);
    ASSERT_GT(pid, 0);
    CStopFlag stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.Set();
    });
    EXPECT_EQ(WaitForProcess(pid, -1, &stop, nullptr), EProcessWait::Stopped);
    stopper.join();
    EXPECT_EQ(WaitForProcess(pid, 100, &stop, nullptr), EProcessWait::Stopped); // still set
    EXPECT_FALSE(WaitForProcess(pid, 0)); // not reaped: it still runs
    ::kill(pid, SIGKILL);
    int code = 99;
    EXPECT_TRUE(WaitForProcess(pid, 60000, &code));
    EXPECT_EQ(code, -1);

    CStopFlag never;
    options.Arguments = {QStringLiteral("60")};
    const pid_t other = SpawnProcess(options);
    ASSERT_GT(other, 0);
    EXPECT_EQ(WaitForProcess(other, 100, &never, nullptr), EProcessWait::TimedOut);
    ::kill(other, SIGKILL);
    EXPECT_EQ(WaitForProcess(other, -1, &never, nullptr), EProcessWait::Ended);
}

// A program's helpers can outlive it in its process group: the group runs until they end.
TEST(ProcessGroup, RunsUntilTheLastOfItsProcessesHasEnded) {
    // The shell says when its helper has started.
    const QString started = MakeTestFolder(QStringLiteral("group")) + QStringLiteral("/started");
    CSpawnOptions options;
    options.Program = QStringLiteral("/bin/sh");
    options.Arguments = {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $! > \"$0\"; wait"),
                         started};
    options.NewProcessGroup = true;
    const pid_t leader = SpawnProcess(options);
    ASSERT_GT(leader, 0);
    ASSERT_TRUE(WaitFor([&] { return !ReadBytes(started).trimmed().isEmpty(); }, 10000));
    EXPECT_TRUE(ProcessGroupRuns(leader));
    // The leader goes; the helper it started stays.
    ::kill(leader, SIGKILL);
    ASSERT_TRUE(WaitForProcess(leader, 10000));
    ASSERT_TRUE(WaitForProcessGroup(leader, 200) == false);
    EXPECT_TRUE(ProcessGroupRuns(leader));
    ::kill(-leader, SIGTERM);
    EXPECT_TRUE(WaitForProcessGroup(leader, 10000));
    EXPECT_FALSE(ProcessGroupRuns(leader));
    EXPECT_FALSE(ProcessGroupRuns(0));
}

} // namespace
