#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class CCdpTransport;
class QTimer;

// The answer to one DevTools call. An error names the method that failed:
// "Protocol error (Page.navigate): Cannot navigate to invalid URL".
struct CCdpResult {
    bool Ok = false;
    QJsonObject Result;
    QString Error;
};

using CdpCallback = std::function<void(const CCdpResult&)>;
using CdpEventHandler = std::function<void(const QString& method, const QJsonObject& params)>;

// A DevTools connection over one transport: numbered calls with their pending replies,
// and events routed to whoever listens on their session ("" for the browser itself).
// When the pipe closes every pending call fails at once, and so does every later call; a
// call whose reply does not come within its time limit fails ("... : timed out").
class CCdpConnection : public QObject {
    Q_OBJECT
public:
    explicit CCdpConnection(CCdpTransport* transport, QObject* parent = nullptr);
    ~CCdpConnection() override;

    static constexpr int kDefaultTimeoutMs = 30000;

    // Sends a call; the callback runs on the main thread with the reply, or with an error
    // when the connection is or becomes closed, or when no reply came within `timeoutMs`
    // (0: no limit). Returns the call's id.
    int Send(const QString& method, const QJsonObject& params = {},
             const QString& sessionId = QString(), CdpCallback callback = {},
             int timeoutMs = kDefaultTimeoutMs);

    // One handler per session; an empty handler removes it.
    void SetEventHandler(const QString& sessionId, CdpEventHandler handler);
    bool IsOpen() const;
    // Closes the connection as if the pipe had closed: every pending call fails, and
    // closed() is emitted.
    void Close();
    int PendingCount() const { return static_cast<int>(m_pending.size()); }

signals:
    void closed();

private:
    struct Pending {
        QString Method;
        CdpCallback Callback;
        qint64 Deadline = 0; // on the monotonic clock; 0: none
    };

    void OnMessage(const QByteArray& message);
    // Fails the calls whose time is up and waits for the next one's.
    void OnDeadline();
    void ArmDeadlineTimer();
    void OnClosed();
    static CCdpResult Failure(const QString& method, const QString& message);

    CCdpTransport* m_transport;
    int m_nextId = 1;
    bool m_closed = false;
    QHash<int, Pending> m_pending;
    QHash<QString, CdpEventHandler> m_handlers;
    QTimer* m_deadlineTimer;
};
