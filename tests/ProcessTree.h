#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

// A process and all its descendants, the root first.
QList<pid_t> ProcessTree(pid_t root);
// A process's command line, its arguments separated by blanks (Chromium's children rewrite
// theirs into one text that way); empty once the process has gone.
QString ProcessCommandLine(pid_t pid);
// Memory of a process and all its descendants, as the sum of their proportional set sizes
// (shared pages counted once across the tree), in KiB.
qint64 TreePssKiB(pid_t root);
// The CPU time a process and all its descendants have used so far, in seconds.
double TreeCpuSeconds(pid_t root);
// This process's own peak resident set, in KiB.
qint64 OwnPeakRssKiB();
