#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// "U" + addresses for the list, or "A" to come to the front.
constexpr char kUrls = 'U';
constexpr char kActivate = 'A';
constexpr int kTimeoutMs = 5000;
constexpr qint64 kMaxMessage = 16 * 1024 * 1024;

} // namespace

CSingleInstance::CSingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_path(SocketPath(name)) {}

CSingleInstance::~CSingleInstance() {
    if (m_server)
        m_server->close();
}

QString CSingleInstance::SocketPath(const QString& name) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + u'/' + name + QStringLiteral(".socket");
}

bool CSingleInstance::ActivateFirstInstance(const QStringList& urls) {
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    QByteArray message(1, urls.isEmpty() ? kActivate : kUrls);
    message += urls.join(u'\n').toUtf8();
    socket.write(message);
    if (!socket.waitForBytesWritten(kTimeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kTimeoutMs);
    return true;
}

bool CSingleInstance::Listen() {
    m_server = new QLocalServer(this);
    // Only this user may talk to the instance.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
    if (m_server->listen(m_path))
        return true;
    // A socket file left by an instance that crashed: nobody answered above.
    QLocalServer::removeServer(m_path);
    return m_server->listen(m_path);
}

void CSingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessage)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
            if (buffer->isEmpty() || buffer->size() > kMaxMessage)
                return;
            const char kind = buffer->at(0);
            if (kind == kUrls)
                emit urlsReceived(QString::fromUtf8(buffer->mid(1)));
            else if (kind == kActivate)
                emit activateRequested();
        });
    }
}
