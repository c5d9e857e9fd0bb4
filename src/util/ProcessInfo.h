#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

// What /proc tells of processes.

// A process and all its descendants, the root first (none once the root has gone).
QList<pid_t> ProcessTree(pid_t root);
// A process's command line, its arguments separated by blanks (Chromium's children rewrite
// theirs into one text that way); empty once the process has gone.
QString ProcessCommandLine(pid_t pid);
// A "Field:" value of /proc/PID/status (or another such file), in KiB; 0 when not there.
qint64 ProcessStatusKiB(const QString& file, const char* field);
// The anonymous memory a process has resident (its heap, not the code it shares), in KiB.
qint64 ProcessAnonKiB(pid_t pid);
