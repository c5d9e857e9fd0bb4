/*
 * Answers questions about running processes from the text files under /proc, read afresh on each
 * call. A process may end at any moment in between, so one whose file no longer opens is left out
 * or yields an empty or zero result.
 */
#include "ProcessInfo.h"

#include <QDir>
#include <QFile>
#include <QHash>

QList<pid_t> ProcessTree(pid_t root) {
    QHash<pid_t, QList<pid_t>> children;
    bool rootSeen = false;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the name (which may hold anything, even ") "): the state, then the parent.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // "42 (a b) S 7 ..." leaves "S 7 ...", so 42 is filed under its parent 7.
        children[rest.value(1).toInt()].append(pid);
        rootSeen = rootSeen || pid == root;
    }
    QList<pid_t> tree;
    QList<pid_t> todo;
    if (rootSeen)
        todo << root;
    // Taking from the end walks one branch down before the next. A parent comes before its
    // descendants, but siblings are in no promised order.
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

qint64 ProcessStatusKiB(const QString& file, const char* field) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name(field);
    for (const QByteArray& line : f.readAll().split('\n')) {
        // `field` must include the colon: "RssAnon:" on the line "RssAnon:  1234 kB" gives 1234.
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 ProcessAnonKiB(pid_t pid) {
    return ProcessStatusKiB(QStringLiteral("/proc/%1/status").arg(pid), "RssAnon:");
}
