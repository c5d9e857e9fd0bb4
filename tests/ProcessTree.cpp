/*
 * Sums the memory and CPU time of a process tree from each process's files under /proc.
 */
#include "ProcessTree.h"

#include <QFile>

#include <unistd.h>

qint64 TreePssKiB(pid_t root) {
    qint64 total = 0;
    for (const pid_t pid : ProcessTree(root))
        total += ProcessStatusKiB(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
    return total;
}

double TreeCpuSeconds(pid_t root) {
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const pid_t pid : ProcessTree(root)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process that ended after the listing has no stat file any more and adds nothing.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the name: state, then fields 4 on; user and system time are 14 and 15.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // `rest` starts at field 3, so field 14 is index 11; dividing by the ticks per second
        // gives seconds.
        total += (rest.value(11).toLongLong() + rest.value(12).toLongLong()) / tick;
    }
    return total;
}

qint64 OwnPeakRssKiB() {
    return ProcessStatusKiB(QStringLiteral("/proc/self/status"), "VmHWM:");
}
