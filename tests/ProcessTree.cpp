#include "ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <unistd.h>

namespace {

qint64 ReadField(const QString& path, const QByteArray& field) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

QList<pid_t> ProcessTree(pid_t root) {
    QHash<pid_t, QList<pid_t>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        children[rest.value(1).toInt()].append(pid);
    }
    QList<pid_t> tree;
    QList<pid_t> todo{root};
    while (!todo.isEmpty()) {
        const pid_t pid = todo.takeLast();
        tree << pid;
        todo += children.value(pid);
    }
    return tree;
}

QString ProcessCommandLine(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll().replace('\0', ' ')).trimmed();
}

qint64 TreePssKiB(pid_t root) {
    qint64 total = 0;
    for (const pid_t pid : ProcessTree(root))
        total += ReadField(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
    return total;
}

double TreeCpuSeconds(pid_t root) {
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const pid_t pid : ProcessTree(root)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the name: state, then fields 4 on; user and system time are 14 and 15.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        total += (rest.value(11).toLongLong() + rest.value(12).toLongLong()) / tick;
    }
    return total;
}

qint64 OwnPeakRssKiB() {
    return ReadField(QStringLiteral("/proc/self/status"), "VmHWM:");
}
