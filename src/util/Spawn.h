#pragma once

#include <QByteArray>

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <utility>
#include <vector>

class CStopFlag;

// Starting outside programs with posix_spawn: nothing of this program runs in the child
// before the new program does (QProcess runs code in a child that shares this process's
// memory, which thread checkers cannot follow), and it is safe from any thread.
struct CSpawnOptions {
    QString Program; // a full path
    QStringList Arguments;
    QString StdoutFile; // empty: /dev/null; else a new file (the start fails when it exists)
    QString StderrFile; // empty: /dev/null; appended to
    bool NewProcessGroup = false;
    // "NAME=value" entries that replace or add to this process's environment.
    QStringList Environment;
    // Descriptors of this process handed to the child under other numbers: {ours, theirs}.
    std::vector<std::pair<int, int>> Descriptors;
};

// The new process's id, or -1 with `error` set.
pid_t SpawnProcess(const CSpawnOptions& options, QString* error = nullptr);

// Sets a variable of this process's environment without racing a start of a program on
// another thread, which reads the environment as it is (qputenv alone could move it under
// that read).
void SetProcessEnvironment(const char* name, const QByteArray& value);

// Waits up to `timeoutMs` (-1: without limit) for the process to end. true once it has
// ended and been reaped, with `exitCode` its exit code (-1 when it ended by a signal).
bool WaitForProcess(pid_t pid, int timeoutMs, int* exitCode = nullptr);
enum class EProcessWait { Ended, TimedOut, Stopped };
// The same, ended early also by `stop` (none: no stop), which wakes the wait once set; the
// process is left as it is when the wait was stopped or timed out.
EProcessWait WaitForProcess(pid_t pid, int timeoutMs, const CStopFlag* stop, int* exitCode);

// Whether any process of the process group still runs (a zombie, already ended, does not
// count: it writes nothing).
bool ProcessGroupRuns(pid_t group);
// Waits up to `timeoutMs` for every process of the group to end; true once none runs.
bool WaitForProcessGroup(pid_t group, int timeoutMs);
