#pragma once

#include "util/ProcessInfo.h"

#include <QList>
#include <QString>

#include <sys/types.h>

// Memory of a process and all its descendants, as the sum of their proportional set sizes
// (shared pages counted once across the tree), in KiB.
qint64 TreePssKiB(pid_t root);
// The CPU time a process and all its descendants have used so far, in seconds.
double TreeCpuSeconds(pid_t root);
// This process's own peak resident set, in KiB.
qint64 OwnPeakRssKiB();
