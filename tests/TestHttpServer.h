#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class QTcpServer;

// A small HTTP/1.0 server on 127.0.0.1 for tests, run by the test's own event loop.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int Status = 200;
        QByteArray ContentType = "text/html; charset=utf-8";
        QByteArray Body;
        QByteArray ExtraHeaders;
        bool Hang = false;  // never answer: a request that does not finish
        bool Reset = false; // answer with a reset of the connection
        // The Content-Length announced, when not the body's own: a longer one makes an
        // answer whose connection closes before all of it came.
        qint64 AnnouncedLength = -1;
        // The connection stays open after the body: with a longer AnnouncedLength, a body
        // that stalls part of the way.
        bool KeepOpen = false;
    };

    TestHttpServer();
    ~TestHttpServer() override;

    void Serve(const QString& path, const Reply& reply);
    void ServeHtml(const QString& path, const QByteArray& html);
    // "http://127.0.0.1:<port><path>"
    QString Url(const QString& path) const;
    quint16 Port() const;
    // Paths asked for, in order; "<tls>" for a connection that began a TLS handshake.
    QStringList Requests() const { return m_requests; }
    // Runs for each request, with its path, before it is answered.
    std::function<void(const QString& path)> OnRequest;

private:
    void OnConnection();

    QTcpServer* m_server;
    QHash<QString, Reply> m_replies;
    QStringList m_requests;
};
