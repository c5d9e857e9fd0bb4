#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A message is its length (4 bytes, big-endian), then 'U' and the addresses for the page
// list joined with '\n', 'F' and the HTML files for the file list joined with '\0' (a
// file name may hold a line break, never a NUL), or 'A' to come to the front. A later
// start may send several on one connection, the first of them 'T' and the token it was
// started with, which lets the running instance raise its window (an older instance
// answers it and ignores it); the running instance answers each with one
// byte once it has acted, so a later start ends only when everything is in the lists.
constexpr char kUrls = 'U';
constexpr char kFiles = 'F';
constexpr char kActivate = 'A';
constexpr char kToken = 'T';
constexpr qsizetype kMaxToken = 1024;
constexpr char kDone = '1';
constexpr quint32 kMaxMessage = 16 * 1024 * 1024;

// A token is a short word of printable ASCII: anything else is not passed on.
bool IsToken(const QByteArray& token) {
    return !token.isEmpty() && token.size() <= kMaxToken &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

QByteArray Frame(const QByteArray& body) {
    const quint32 n = static_cast<quint32>(body.size());
    QByteArray message;
    message.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return message + body;
}

} // namespace

CSingleInstance::CSingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_path(SocketPath(name)),
      m_lockPath(m_path.chopped(7) + QStringLiteral(".lock")) {}

CSingleInstance::~CSingleInstance() {
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd); // the lock goes with it
}

bool CSingleInstance::TryLock() {
    if (m_lockFd >= 0)
        return true;
    const int fd =
        ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

QString CSingleInstance::SocketPath(const QString& name) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + u'/' + name + QStringLiteral(".socket");
}

bool CSingleInstance::ActivateFirstInstance(const QStringList& urls, const QStringList& files) {
    QLocalSocket socket;
    // The running instance may still be starting: it listens a moment after taking the
    // lock.
    QDeadlineTimer deadline(TimeoutMs);
    for (;;) {
        socket.connectToServer(m_path);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    if (const QByteArray token = StartupActivationToken();
        !token.isEmpty() && !SendMessage(socket, kToken + token))
        return false;
    if (!files.isEmpty() && !SendMessage(socket, kFiles + files.join(QChar(0)).toUtf8()))
        return false;
    if (!urls.isEmpty() && !SendMessage(socket, kUrls + urls.join(u'\n').toUtf8()))
        return false;
    if (urls.isEmpty() && files.isEmpty())
        return SendMessage(socket, QByteArray(1, kActivate));
    return true;
}

QByteArray CSingleInstance::StartupActivationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (!token.isEmpty())
            return IsToken(token) ? token : QByteArray();
    }
    return QByteArray();
}

QByteArray CSingleInstance::TakeActivationToken() {
    return std::exchange(m_activationToken, QByteArray());
}

bool CSingleInstance::SendMessage(QLocalSocket& socket, const QByteArray& body) {
    socket.write(Frame(body));
    if (!socket.waitForBytesWritten(TimeoutMs))
        return false;
    // The running instance took the message once it answers; a hung one never does, and
    // this start then says so and ends.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(TimeoutMs))
            return false;
    }
    return socket.read(1) == QByteArray(1, kDone);
}

bool CSingleInstance::Listen() {
    // Listening puts a new socket file in place of any old one (Qt makes it elsewhere and
    // renames it over the name), so only the lock holder may: a running instance's socket
    // is never replaced.
    if (!HoldsLock())
        return false;
    m_server = new QLocalServer(this);
    // Only this user may talk to the instance.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
    if (m_server->listen(m_path))
        return true;
    // A socket file left by an instance that ended without removing it: with the lock
    // held here, no living instance can own it.
    QLocalServer::removeServer(m_path);
    return m_server->listen(m_path);
}

void CSingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            while (buffer->size() >= 4) {
                const auto* b = reinterpret_cast<const uchar*>(buffer->constData());
                const quint32 n =
                    quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
                if (n < 1 || n > kMaxMessage) {
                    socket->abort();
                    return;
                }
                if (quint32(buffer->size()) < 4 + n)
                    break; // the rest is still on its way
                const char kind = buffer->at(4);
                const QByteArray text = buffer->mid(5, n - 1);
                buffer->remove(0, 4 + n);
                if (kind == kUrls)
                    emit urlsReceived(QString::fromUtf8(text));
                else if (kind == kFiles)
                    emit filesReceived(QString::fromUtf8(text).split(QChar(0), Qt::SkipEmptyParts));
                else if (kind == kActivate)
                    emit activateRequested();
                else if (kind == kToken)
                    m_activationToken = IsToken(text) ? text : QByteArray();
                socket->write(QByteArray(1, kDone));
            }
            socket->flush();
        });
    }
}
