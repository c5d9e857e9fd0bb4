#pragma once

// Real servers on 127.0.0.1 for the networking tests: the Python test server of
// tests/fixtures/net_test_server.py (HTTP, or HTTPS with a self-signed certificate) and
// tinyproxy, each stopped when its object goes.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QThread>

#include <atomic>

class NetServer {
public:
    explicit NetServer(bool tls = false);
    // HTTPS with this certificate and key.
    NetServer(const QString& certificate, const QString& key);
    ~NetServer();
    bool Ok() const { return m_port > 0; }
    int Port() const { return m_port; }
    QString Url(const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_port).arg(path);
    }
    QString Log() const;
    // How many requests for exactly this path (query included) the server saw.
    int Hits(const QString& path) const;
    // What the server answers for /files/<name> from now on.
    void Publish(const QString& name, const QByteArray& contents) const;
    // The HTTPS server's certificate (a client that trusts it reaches the server).
    QString Certificate() const { return m_certificate; }

private:
    void Start(const QStringList& certificateAndKey);

    QProcess m_process;
    QString m_folder;
    QString m_log;
    QString m_scheme;
    QString m_certificate;
    int m_port = 0;
};

// tinyproxy on a free loopback port, logging the requests it forwards.
class Tinyproxy {
public:
    Tinyproxy();
    ~Tinyproxy();
    int Port() const { return m_port; }
    bool Saw(const QString& url) const;

private:
    QProcess m_process;
    QString m_log;
    int m_port = 0;
};

// A proxy that takes each connection and closes it, counting them; on a thread of its own,
// since the connection test blocks the thread that runs it.
class ClosingProxy : public QThread {
public:
    ClosingProxy();
    ~ClosingProxy() override;
    std::atomic<int> Port{0};
    std::atomic<int> Connections{0};

private:
    void run() override;
};

// Leaves only the proxy variables a test sets itself.
void ClearProxyEnvironment();

// A certificate authority of the test's own, which the Chromium of the test's home trusts
// (an NSS database in ~/.pki/nssdb), and certificates it signs for 127.0.0.1: one that is
// good, one for another host, one that has expired.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();
    bool Ok() const { return m_ok; }
    enum Kind { Good, OtherHost, Expired };
    // The certificate's and its key's files.
    QString Certificate(Kind kind) const;
    QString Key(Kind kind) const;

private:
    QString m_folder;
    bool m_ok = false;
};
