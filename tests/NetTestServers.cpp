#include "NetTestServers.h"

#include "TestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

NetServer::NetServer(bool tls) {
    // A folder of each server's own: a test may run two.
    static int servers = 0;
    m_folder = MakeTestFolder(QStringLiteral("server-%1").arg(++servers));
    m_log = m_folder + QStringLiteral("/requests.log");
    QStringList args = {QStringLiteral(CORVALA_FIXTURES "/net_test_server.py"), m_log};
    if (tls) {
        const QString cert = m_folder + QStringLiteral("/cert.pem");
        const QString key = m_folder + QStringLiteral("/key.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                       cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"});
        openssl.waitForFinished(60000);
        args << cert << key;
        m_certificate = cert;
    }
    m_scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
    m_process.start(QStandardPaths::findExecutable(QStringLiteral("python3")), args);
    for (int i = 0; i < 100 && !m_process.canReadLine(); ++i)
        m_process.waitForReadyRead(100);
    m_port = m_process.readLine().trimmed().toInt();
}

NetServer::~NetServer() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(3000);
}

QString NetServer::Log() const {
    return QString::fromUtf8(ReadBytes(m_log));
}

int NetServer::Hits(const QString& path) const {
    int hits = 0;
    for (const QString& line : Log().split(u'\n'))
        hits += line.section(u' ', 1) == path && !line.startsWith(u'>');
    return hits;
}

void NetServer::Publish(const QString& name, const QByteArray& contents) const {
    QDir().mkpath(m_folder + QStringLiteral("/files"));
    WriteBytes(m_folder + QStringLiteral("/files/") + name, contents);
}

Tinyproxy::Tinyproxy() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
    probe.close();
    const QString folder = MakeTestFolder(QStringLiteral("tinyproxy"));
    m_log = folder + QStringLiteral("/tinyproxy.log");
    const QString conf = folder + QStringLiteral("/tinyproxy.conf");
    WriteBytes(conf, QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 60\nLogFile \"%2\"\n"
                                    "LogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n")
                         .arg(m_port)
                         .arg(m_log)
                         .toUtf8());
    m_process.start(QStringLiteral("tinyproxy"),
                    {QStringLiteral("-d"), QStringLiteral("-c"), conf});
    // Ready once it accepts connections.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
        if (socket.waitForConnected(100))
            return;
        QThread::msleep(50);
    }
}

Tinyproxy::~Tinyproxy() {
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(3000);
}

bool Tinyproxy::Saw(const QString& url) const {
    return QString::fromUtf8(ReadBytes(m_log)).contains(QStringLiteral("GET ") + url);
}

ClosingProxy::ClosingProxy() {
    start();
    while (Port == 0)
        QThread::msleep(10);
}

ClosingProxy::~ClosingProxy() {
    quit();
    wait();
}

void ClosingProxy::run() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++Connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    Port = server.serverPort();
    exec();
}

void ClearProxyEnvironment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        qunsetenv(name);
}
