#include "Spawn.h"

#include "StopFlag.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Held while the process's environment is read to start a program or changed: programs are
// started from the run's pool while the main thread may set a variable, which can move the
// array of the environment that a start is reading.
std::mutex& EnvironmentLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

void SetProcessEnvironment(const char* name, const QByteArray& value) {
    std::lock_guard lock{EnvironmentLock()};
    qputenv(name, value);
}

pid_t SpawnProcess(const CSpawnOptions& options, QString* error) {
    const QByteArray program = QFile::encodeName(options.Program);
    std::vector<QByteArray> args{program};
    for (const QString& arg : options.Arguments)
        args.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const QByteArray out = options.StdoutFile.isEmpty() ? QByteArray("/dev/null")
                                                        : QFile::encodeName(options.StdoutFile);
    const QByteArray err = options.StderrFile.isEmpty() ? QByteArray("/dev/null")
                                                        : QFile::encodeName(options.StderrFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A program's output goes to a new file only: never through a file or a link that was
    // there already.
    if (options.StdoutFile.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    for (const auto& [ours, theirs] : options.Descriptors)
        posix_spawn_file_actions_adddup2(&actions, ours, theirs);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    if (options.NewProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    // This process's environment, with the given entries in place of those of their names.
    std::vector<QByteArray> entries;
    for (const QString& entry : options.Environment)
        entries.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    // Read as it is, while no other thread changes it (see SetProcessEnvironment).
    std::lock_guard environmentLock{EnvironmentLock()};
    for (char** e = environ; *e; ++e) {
        const QByteArray inherited = QByteArray::fromRawData(*e, qstrlen(*e));
        const QByteArray name = inherited.left(inherited.indexOf('=') + 1);
        const bool replaced = std::any_of(entries.begin(), entries.end(), [&](const QByteArray& x) {
            return !name.isEmpty() && x.startsWith(name);
        });
        if (!replaced)
            envp.push_back(*e);
    }
    for (QByteArray& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, program.constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(rc));
        return -1;
    }
    return pid;
}

namespace {

// A descriptor that becomes readable when the process ends, so that a wait is woken by the
// end itself; -1 where the kernel has none (before Linux 5.3).
class CProcessHandle {
public:
    explicit CProcessHandle(pid_t pid)
        : m_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~CProcessHandle() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CProcessHandle(const CProcessHandle&) = delete;
    CProcessHandle& operator=(const CProcessHandle&) = delete;
    // Waits up to `ms` (-1: without limit) for the end or for `wakeFd` (-1: none) to become
    // readable; a short while when there is no descriptor for the end. poll passes over an
    // entry whose descriptor is -1.
    void WaitForEnd(int ms, int wakeFd) const {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        ::poll(fds, 2, m_fd >= 0 ? ms : ms < 0 ? 5 : std::min(ms, 5));
        // An interruption only means another look.
    }

private:
    int m_fd;
};

} // namespace

EProcessWait WaitForProcess(pid_t pid, int timeoutMs, const CStopFlag* stop, int* exitCode) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<CProcessHandle> handle;
    const int wakeFd = stop ? stop->WakeFd() : -1;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (exitCode)
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return EProcessWait::Ended;
        }
        if (done < 0 && errno != EINTR) {
            if (exitCode)
                *exitCode = -1; // not our child any more
            return EProcessWait::Ended;
        }
        if (done != 0)
            continue;
        if (stop && stop->IsSet())
            return EProcessWait::Stopped;
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return EProcessWait::TimedOut;
            wait = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
        if (!stop && timeoutMs < 0) {
            // Nothing else can end this wait: the end is waited for in the kernel.
            if (::waitpid(pid, &status, 0) == pid) {
                if (exitCode)
                    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return EProcessWait::Ended;
            }
            continue;
        }
        if (!handle)
            handle.emplace(pid);
        // Woken by the end, by the stop or by the time limit.
        handle->WaitForEnd(wait, wakeFd);
    }
}

bool WaitForProcess(pid_t pid, int timeoutMs, int* exitCode) {
    return WaitForProcess(pid, timeoutMs, nullptr, exitCode) == EProcessWait::Ended;
}

namespace {

// The processes of the group that still run (a zombie, already ended, is not one of them);
// with `first`, at most one.
std::vector<pid_t> GroupMembers(pid_t group, bool first) {
    std::vector<pid_t> members;
    if (group <= 0 || (::kill(-group, 0) != 0 && errno == ESRCH))
        return members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" &&
            fields[0] != "X") {
            members.push_back(pid);
            if (first)
                break;
        }
    }
    return members;
}

} // namespace

bool ProcessGroupRuns(pid_t group) {
    return !GroupMembers(group, true).empty();
}

bool WaitForProcessGroup(pid_t group, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::vector<pid_t> members = GroupMembers(group, false);
        if (members.empty())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        // Until one of them ends (then the group is looked at again), each woken by its own
        // end; a short while for a process that has no descriptor for it.
        std::vector<pollfd> ends;
        bool unwatched = false;
        for (const pid_t pid : members) {
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (fd >= 0)
                ends.push_back({fd, POLLIN, 0});
            else
                unwatched = unwatched || errno != ESRCH;
        }
        const int wait = static_cast<int>(std::min<long long>(left, unwatched ? 20 : INT_MAX));
        if (!ends.empty() || unwatched) // else they all ended meanwhile: look again
            ::poll(ends.data(), ends.size(), wait);
        for (const pollfd& end : ends)
            ::close(end.fd);
    }
}
