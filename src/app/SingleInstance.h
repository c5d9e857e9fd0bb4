#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running Corvala per user: the first start holds a lock (released by the kernel
// however the process ends) and listens on a local socket of its own, both named after the
// executable in the user's runtime folder; a later start hands its addresses to it, or
// asks it to come to the front, and ends. A running instance is never replaced, even when
// it does not answer.
class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(const QString& name, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // The socket's path for a program name.
    static QString SocketPath(const QString& name);
    // Takes the first instance's lock. false when another process holds it.
    bool TryLock();
    bool HoldsLock() const { return m_lockFd >= 0; }
    // Hands the addresses and local HTML files (none: "come to the front") to a running
    // instance and waits until it has taken them. true when one did; the caller should
    // then end.
    bool ActivateFirstInstance(const QStringList& urls, const QStringList& files = {});
    // The token this process was started with to bring a window forward
    // (XDG_ACTIVATION_TOKEN on Wayland, else DESKTOP_STARTUP_ID on X11); empty when there is
    // none or it is no token (only printable ASCII, at most 1024 bytes).
    static QByteArray StartupActivationToken();
    // The token a later start sent before what it handed over, once; empty when it sent
    // none.
    QByteArray TakeActivationToken();
    // Starts listening as the first instance (the lock holder). false when it cannot.
    bool Listen();

    // How long a later start waits for the running instance to listen and to answer.
    int TimeoutMs = 10000;

signals:
    // A later start handed over addresses, joined with "\n".
    void urlsReceived(const QString& text);
    // A later start handed over local HTML files (absolute paths).
    void filesReceived(const QStringList& paths);
    // A later start without addresses asked for the window.
    void activateRequested();

private:
    void OnConnection();
    bool SendMessage(QLocalSocket& socket, const QByteArray& body);
    QString m_path;
    QString m_lockPath;
    int m_lockFd = -1;
    QByteArray m_activationToken;
    QLocalServer* m_server = nullptr;
};
