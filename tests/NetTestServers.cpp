/*
 * Constructors here start a helper process or thread, wait for it to come up and keep the port it
 * uses; destructors stop it and wait for its end. Tests learn what reached the Python server and
 * tinyproxy by reading their log files, while the closing proxy counts in atomics that both
 * threads share. The certificate authority runs command-line tools in a folder of its own and
 * leaves certificate and key files whose paths can be given to the HTTPS server.
 */
#include "NetTestServers.h"

#include "TestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

NetServer::NetServer(bool tls) {
    QStringList certificateAndKey;
    if (tls) {
        // A folder of each server's own: a test may run two.
        static int certificates = 0;
        const QString folder = MakeTestFolder(QStringLiteral("certificate-%1").arg(++certificates));
        const QString cert = folder + QStringLiteral("/cert.pem");
        const QString key = folder + QStringLiteral("/key.pem");
        QProcess openssl;
        // The key is written without a passphrase, so the server can load it unattended. The
        // address stands in subjectAltName because TLS clients match the host of the URL against
        // that.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                       cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"});
        openssl.waitForFinished(60000);
        certificateAndKey << cert << key;
    }
    Start(certificateAndKey);
}

NetServer::NetServer(const QString& certificate, const QString& key) {
    Start({certificate, key});
}

// Runs the script with the log path and, for HTTPS, the certificate and key after it. An empty
// list means plain HTTP, and value(0) then gives an empty certificate path.
void NetServer::Start(const QStringList& certificateAndKey) {
    // A folder of each server's own: a test may run two.
    static int servers = 0;
    m_folder = MakeTestFolder(QStringLiteral("server-%1").arg(++servers));
    m_log = m_folder + QStringLiteral("/requests.log");
    const QStringList args =
        QStringList{QStringLiteral(CORVALA_FIXTURES "/net_test_server.py"), m_log} +
        certificateAndKey;
    m_certificate = certificateAndKey.value(0);
    m_scheme = certificateAndKey.isEmpty() ? QStringLiteral("http") : QStringLiteral("https");
    m_process.start(QStandardPaths::findExecutable(QStringLiteral("python3")), args);
    // The first line the server prints is its port. The wait is bounded at 100 rounds of up to 100
    // ms, about ten seconds; with no number to read, m_port becomes 0 and Ok() is false.
    for (int i = 0; i < 100 && !m_process.canReadLine(); ++i)
        m_process.waitForReadyRead(100);
    m_port = m_process.readLine().trimmed().toInt();
}

NetServer::~NetServer() {
    // Closing its standard input comes first, and the server has three seconds to end before it is
    // killed. The last wait collects the killed process before m_process is destroyed.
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
    // Port 0 lets the system choose a free port. The probe must be closed before tinyproxy starts,
    // or the port would still be taken.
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
    // With -d tinyproxy stays in the foreground, so m_process is the proxy itself and terminate()
    // reaches it.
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
    // This is a search for a prefix: a logged request for ".../ab" also answers true for ".../a".
    return QString::fromUtf8(ReadBytes(m_log)).contains(QStringLiteral("GET ") + url);
}

ClosingProxy::ClosingProxy() {
    start();
    // Port is set only once the server listens, so a test can use it as soon as the constructor
    // returns.
    while (Port == 0)
        QThread::msleep(10);
}

ClosingProxy::~ClosingProxy() {
    // The event loop must end and run() return before the members go, since the thread still
    // writes to them.
    quit();
    wait();
}

void ClosingProxy::run() {
    // The server is created inside run() so that it belongs to this thread and its connections are
    // handled by the event loop below.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++Connections;
            // The connection is dropped at once, without an answer; the socket object is deleted
            // later, back in the event loop.
            socket->abort();
            socket->deleteLater();
        }
    });
    Port = server.serverPort();
    exec();
}

void ClearProxyEnvironment() {
    // Both spellings are cleared because programs differ in which one they read.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        qunsetenv(name);
}

namespace {

// True only for a program that started, ended by itself within 60 seconds and returned 0.
bool Run(const QString& program, const QStringList& args, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Indexed by Kind, as are the hosts and dates below, so all of them must keep the order of the
// enum.
const char* const kNames[] = {"good", "other-host", "expired"};

} // namespace

TestCertificateAuthority::TestCertificateAuthority() {
    m_folder = MakeTestFolder(QStringLiteral("authority"));
    const QString openssl = QStringLiteral("openssl");
    m_ok = Run(openssl,
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                "ca.pem", "-days", "2", "-subj", "/CN=Corvala Test Authority", "-addext",
                "basicConstraints=critical,CA:true", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"},
               m_folder);
    // "openssl ca" signs with any dates, the expired certificate's among them.
    WriteBytes(m_folder + QStringLiteral("/ca.cnf"),
               "[ca]\ndefault_ca = d\n[d]\ndir = .\ndatabase = index.txt\nnew_certs_dir = .\n"
               "serial = serial\npolicy = p\ndefault_md = sha256\ncopy_extensions = copy\n"
               "[p]\ncommonName = supplied\n");
    // "openssl ca" needs its database and serial files to exist: an empty list of issued
    // certificates and the first number to give out.
    WriteBytes(m_folder + QStringLiteral("/index.txt"), "");
    WriteBytes(m_folder + QStringLiteral("/serial"), "01\n");
    // The host goes into the request and reaches the certificate through "copy_extensions = copy";
    // without that setting the signed certificate would name no host.
    const QStringList hosts{"subjectAltName=IP:127.0.0.1", "subjectAltName=DNS:other.test",
                            "subjectAltName=IP:127.0.0.1"};
    const QStringList dates[] = {{"-days", "2"},
                                 {"-days", "2"},
                                 {"-startdate", "20200101000000Z", "-enddate", "20200102000000Z"}};
    for (int kind = Good; kind <= Expired; ++kind) {
        const QString name = QString::fromLatin1(kNames[kind]);
        // After the first failure no further command runs, and Ok() stays false.
        m_ok = m_ok &&
               Run(openssl,
                   {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                    name + ".csr", "-subj", "/CN=" + name, "-addext", hosts[kind]},
                   m_folder) &&
               Run(openssl,
                   QStringList{"ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile",
                               "ca.key", "-in", name + ".csr", "-out", name + ".pem"} +
                       dates[kind],
                   m_folder);
    }
    // Chromium reads the user's trust from ~/.pki/nssdb.
    const QString database = QDir::homePath() + QStringLiteral("/.pki/nssdb");
    QDir().mkpath(database);
    // The database has to be created before the authority can be added to it. "C,," trusts the
    // authority to issue TLS server certificates and nothing else.
    m_ok = m_ok &&
           Run(QStringLiteral("certutil"), {"-d", "sql:" + database, "-N", "--empty-password"},
               m_folder) &&
           Run(QStringLiteral("certutil"),
               {"-d", "sql:" + database, "-A", "-t", "C,,", "-n", "Corvala Test Authority", "-i",
                m_folder + "/ca.pem"},
               m_folder);
}

QString TestCertificateAuthority::Certificate(Kind kind) const {
    return m_folder + u'/' + QString::fromLatin1(kNames[kind]) + QStringLiteral(".pem");
}

QString TestCertificateAuthority::Key(Kind kind) const {
    return m_folder + u'/' + QString::fromLatin1(kNames[kind]) + QStringLiteral(".key");
}
