/*
 * Answers HTTP requests on a loopback port with replies that a test registered by path. Each
 * accepted socket gathers its bytes until the blank line that ends the headers; the path is then
 * logged, shown to the test's hook and looked up, and the reply is written, held back or turned
 * into a reset. It all runs in slots, so nothing is answered unless the event loop of the server's
 * thread runs.
 */
#include "TestHttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

TestHttpServer::TestHttpServer() : m_server(new QTcpServer(this)) {
    // Port 0 lets the system pick a free port, so servers of tests running side by side do not
    // collide; Port() tells which.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::OnConnection);
}

TestHttpServer::~TestHttpServer() = default;

void TestHttpServer::Serve(const QString& path, const Reply& reply) {
    m_replies.insert(path, reply);
}

void TestHttpServer::ServeHtml(const QString& path, const QByteArray& html) {
    Reply reply;
    reply.Body = html;
    Serve(path, reply);
}

QString TestHttpServer::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path);
}

quint16 TestHttpServer::Port() const {
    return m_server->serverPort();
}

void TestHttpServer::OnConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces: the property on the socket keeps what came before.
            QByteArray request = socket->property("request").toByteArray() + socket->readAll();
            if (request.startsWith('\x16')) { // a TLS ClientHello, not HTTP
                // Answered as a web server that speaks only http answers it.
                m_requests << QStringLiteral("<tls>");
                socket->write("HTTP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            if (!request.contains("\r\n\r\n")) {
                socket->setProperty("request", request);
                return;
            }
            const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
            const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
            m_requests << path;
            // The hook runs before the lookup, so a reply it registers with Serve already counts
            // for this request.
            if (OnRequest)
                OnRequest(path);
            // The query is logged but not matched: "/a?x=1" gets the reply registered for "/a".
            const QString bare = path.section(u'?', 0, 0);
            Reply reply;
            if (m_replies.contains(bare)) {
                reply = m_replies.value(bare);
            } else {
                reply.Status = 404;
                reply.Body = "<title>Not found</title>Not found";
            }
            if (reply.Hang)
                return; // the socket stays open and silent until the server goes
            if (reply.Reset) {
                // Closed at once with nothing to linger: the peer sees a reset.
                const linger now{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                             sizeof now);
                socket->abort();
                return;
            }
            QByteArray head = "HTTP/1.0 " + QByteArray::number(reply.Status) + " X\r\n";
            head += "Content-Type: " + reply.ContentType + "\r\n";
            // With a 10-byte body and AnnouncedLength 100, the client is left expecting 90 bytes
            // more.
            head += "Content-Length: " +
                    QByteArray::number(reply.AnnouncedLength >= 0 ? reply.AnnouncedLength
                                                                  : reply.Body.size()) +
                    "\r\n";
            head += reply.ExtraHeaders + "Connection: close\r\n\r\n";
            socket->write(head + reply.Body);
            // disconnectFromHost closes only after the pending bytes are written, so the body is
            // not cut.
            if (!reply.KeepOpen)
                socket->disconnectFromHost();
        });
    }
}
