/*
 * Sends Qt's messages to one bounded log file per user. InstallLogFile fills the shared state and
 * only then installs Handle, through which messages from any thread pass; the file itself is
 * opened by the first of them. Lock covers the file and its size, while the handler that was there
 * before is called outside it.
 */
#include "LogFile.h"

#include "util/Product.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct LogState {
    std::mutex Lock;
    QString Path;
    QByteArray Program;
    int Fd = -1;
    qint64 Size = 0;
    bool StandardError = true;
    QtMessageHandler Previous = nullptr;
};

LogState& State() {
    static LogState state;
    return state;
}

const char* TypeName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

// Opens the log for appending (s.Lock held); past its bound it is kept as ".1" first.
void Open(LogState& s) {
    const QByteArray path = QFile::encodeName(s.Path);
    struct stat st {};
    // The rename replaces an older ".1", so at most two files remain.
    if (::stat(path.constData(), &st) == 0 && st.st_size >= kMaxLogBytes)
        ::rename(path.constData(), (path + ".1").constData());
    s.Fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    s.Size = s.Fd >= 0 && ::fstat(s.Fd, &st) == 0 ? st.st_size : 0;
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogState& s = State();
    {
        const QByteArray line =
            QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + s.Program +
            '[' + QByteArray::number(::getpid()) + "] " + TypeName(type) + ' ' +
            (context.category ? context.category : "default") + ": " + message.toUtf8() + '\n';
        std::lock_guard lock(s.Lock);
        // Size grows only by this process's writes; Open looks at the file itself, so a log
        // another process has just moved aside is not moved twice.
        if (s.Fd >= 0 && s.Size >= kMaxLogBytes) {
            ::close(s.Fd);
            s.Fd = -1;
        }
        if (s.Fd < 0)
            Open(s);
        // Each line goes out in one write, and O_APPEND puts it at the file's current end, so
        // processes sharing the log do not overwrite each other.
        if (s.Fd >= 0 && ::write(s.Fd, line.constData(), line.size()) == line.size())
            s.Size += line.size();
    }
    if (s.StandardError || type == QtFatalMsg)
        s.Previous(type, context, message);
}

} // namespace

QString LogFilePath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/%1/%2/corvala.log")
                       .arg(QString::fromLatin1(kMakerName), QString::fromLatin1(kProductName));
}

void InstallLogFile(const QString& program, bool alsoStandardError) {
    LogState& s = State();
    {
        std::lock_guard lock(s.Lock);
        s.Path = LogFilePath();
        s.Program = program.toUtf8();
        s.StandardError = alsoStandardError;
        QDir().mkpath(QFileInfo(s.Path).absolutePath());
    }
    // A second install gets Handle back; kept as Previous, it would make Handle call itself
    // without end.
    QtMessageHandler previous = qInstallMessageHandler(Handle);
    if (previous != Handle)
        s.Previous = previous;
}
