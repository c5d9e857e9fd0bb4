#include "BatchReport.h"

#include "util/StopSignals.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// An empty output or error and a negative number become null, while 0 stays 0. Seconds are rounded
// to milliseconds: 1.23456 gives 1.235. Compact output has no line breaks, which reading line by
// line depends on.
QByteArray ReportJson(const CReportLine& line) {
    auto text = [](const QString& value) {
        return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
    };
    QJsonObject object;
    object.insert(QStringLiteral("input"), line.Input);
    object.insert(QStringLiteral("status"), line.Status);
    object.insert(QStringLiteral("output"), text(line.Output));
    object.insert(QStringLiteral("pages"),
                  line.Pages >= 0 ? QJsonValue(line.Pages) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("bytes"),
                  line.Bytes >= 0 ? QJsonValue(line.Bytes) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("error"), text(line.Error));
    object.insert(QStringLiteral("seconds"),
                  line.Seconds >= 0 ? QJsonValue(std::round(line.Seconds * 1000) / 1000)
                                    : QJsonValue(QJsonValue::Null));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace {

QString ReportError(const QString& path, int error) {
    return QStringLiteral("cannot write the report %1: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

CBatchReport::~CBatchReport() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CBatchReport::Open(const QString& path, QString& error, bool append) {
    m_path = path;
    const QByteArray name = QFile::encodeName(path);
    // A regular file is read too, to see whether it ends in the middle of a line. Anything
    // else (`--report /dev/stdout` into a pipe, a FIFO, a terminal) is only written: a read
    // end of a pipe held here would keep its writes from failing once its reader has gone,
    // until the pipe is full and they block for good.
    struct stat st = {};
    const bool regular = ::stat(name.constData(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
    int fd = -1;
    if (regular) {
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        // Replaced by something else meanwhile: written only, as it is now.
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EACCES;
        }
    }
    if (fd < 0 && (!regular || errno == EACCES))
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = ReportError(path, errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Nothing to empty, so nothing to lock.
        m_fd = fd;
        return true;
    }
    // Each run holds a shared lock on the report while it writes it; the kernel lets go of
    // it when the process ends, however it ends. A run that can hold it alone is the only
    // one there, so it may empty the report. flock, not fcntl's locks: those would go when
    // this process closes any descriptor of the file (reading it for --done). Where the file
    // system has no locks, the report is emptied as it always was.
    bool alone = true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        alone = errno != EWOULDBLOCK;
    if (alone && !append && ::ftruncate(fd, 0) != 0) {
        error = ReportError(path, errno);
        ::close(fd);
        return false;
    }
    // Another run's start holds it alone only for the moment of its check; another program
    // (a `flock -x` around a tool of the user's) may hold it as long as it likes. The start
    // waits for it without a bound, as `flock` does, and says nothing meanwhile; a stop
    // signal ends the wait, any other signal does not. Nothing tells of a lock let go, so it
    // is tried again every tenth of a second, the wait listening for the stop meanwhile (a
    // blocking flock would rest on the stop interrupting it, which not every signal
    // delivery does at once).
    for (;;) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            break; // no locks on this file system
        if (StopSignalReceived()) {
            error = QStringLiteral("stopped while waiting for the report %1, which another "
                                   "program has locked")
                        .arg(path);
            ::close(fd);
            return false;
        }
        pollfd stop{StopSignalDescriptor(), POLLIN, 0};
        ::poll(&stop, 1, 100); // a descriptor of -1 is no descriptor: a plain pause
    }
    m_fd = fd;
    return true;
}

bool CBatchReport::Write(const CReportLine& line, QString& error) {
    QByteArray bytes = ReportJson(line) + '\n';
    // After a line that was cut off (a full disk, a kill, an edit) this one starts on a line
    // of its own, so that it is not glued to the broken one and lost with it.
    struct stat st = {};
    char last = '\n';
    if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        ::pread(m_fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        bytes.prepend('\n');
    // One write at the end of the file (O_APPEND): lines of runs writing at once stay whole.
    // A regular file writes less only when it is full; the rest then says why.
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = ReportError(m_path, n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

bool ReadLastLines(const QStringList& reports, QList<CReportEntry>& entries, QString& error,
                   bool missingIsEmpty) {
    QHash<QString, qsizetype> at; // an input's place in `entries`
    for (const QString& path : reports) {
        QFile file(path);
        if (!file.exists() && missingIsEmpty)
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the report %1: %2").arg(path, file.errorString());
            return false;
        }
        while (!file.atEnd()) {
            const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
            CReportEntry entry{line.value(QStringLiteral("input")).toString(),
                               line.value(QStringLiteral("status")).toString(),
                               line.value(QStringLiteral("output")).toString()};
            // null, or anything but a count, says nothing
            entry.Pages = std::max(-1, line.value(QStringLiteral("pages")).toInt(-1));
            if (entry.Input.isEmpty())
                continue;
            if (const auto known = at.constFind(entry.Input); known != at.constEnd()) {
                entries[*known] = entry;
            } else {
                at.insert(entry.Input, entries.size());
                entries << entry;
            }
        }
        if (file.error() != QFileDevice::NoError) {
            error = QStringLiteral("cannot read the report %1: %2").arg(path, file.errorString());
            return false;
        }
    }
    return true;
}

bool ReadCompletedInputs(const QStringList& reports, QSet<QString>& completed, QString& error) {
    QList<CReportEntry> entries;
    if (!ReadLastLines(reports, entries, error, true))
        return false;
    completed += CompletedInputs(entries);
    return true;
}

QSet<QString> CompletedInputs(const QList<CReportEntry>& entries) {
    QSet<QString> completed;
    for (const CReportEntry& entry : entries) {
        if (entry.Status == QStringLiteral("completed"))
            completed.insert(entry.Input);
    }
    return completed;
}
