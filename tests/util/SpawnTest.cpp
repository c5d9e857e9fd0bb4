#include "util/Spawn.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A program's helpers can outlive it in its process group: the group runs until they end.
TEST(ProcessGroup, RunsUntilTheLastOfItsProcessesHasEnded) {
    // The shell says when its helper has started.
    const QString started = MakeTestFolder(QStringLiteral("group")) + QStringLiteral("/started");
    CSpawnOptions options;
    options.Program = QStringLiteral("/bin/sh");
    options.Arguments = {QStringLiteral("-c"),
                         QStringLiteral("sleep 30 & echo $! > \"$0\"; wait"), started};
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
