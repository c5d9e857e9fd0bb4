#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One running Corvala per user: the first start listens on a local socket of its own
// (named after the executable, in the user's runtime folder); a later start hands its
// addresses to it, or asks it to come to the front, and ends.
class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(const QString& name, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // The socket's path for a program name.
    static QString SocketPath(const QString& name);
    // Hands the addresses (none: "come to the front") to a running instance and waits
    // until it has taken them. true when one did; the caller should then end.
    bool ActivateFirstInstance(const QStringList& urls);
    // Starts listening as the first instance. false when it cannot.
    bool Listen();

signals:
    // A later start handed over addresses, joined with "\n".
    void urlsReceived(const QString& text);
    // A later start without addresses asked for the window.
    void activateRequested();

private:
    void OnConnection();
    QString m_path;
    QLocalServer* m_server = nullptr;
};
