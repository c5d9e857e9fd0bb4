/*
 * Pairs each DevTools reply with the call that caused it, and hands events to the handler of their
 * session. Send files a call in m_pending under a fresh id before it goes to the transport, and
 * OnMessage takes it out again by the id in the reply. Calls that get no reply are taken out by
 * the deadline timer, by the closing of the transport or by the destructor, and fail. An entry
 * leaves m_pending before its callback runs, so callbacks may send new calls.
 */
#include "CdpConnection.h"

#include "CdpTransport.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <limits>

Q_LOGGING_CATEGORY(lcCdp, "corvala.cdp", QtWarningMsg)

CCdpConnection::CCdpConnection(CCdpTransport* transport, QObject* parent)
    : QObject(parent), m_transport(transport), m_deadlineTimer(new QTimer(this)) {
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &QTimer::timeout, this, &CCdpConnection::OnDeadline);
    transport->setParent(this);
    connect(transport, &CCdpTransport::messageReceived, this, &CCdpConnection::OnMessage);
    connect(transport, &CCdpTransport::closed, this, &CCdpConnection::OnClosed);
}

CCdpConnection::~CCdpConnection() {
    // Nobody may be left waiting for a reply that will never come.
    m_transport->blockSignals(true);
    // Set before the callbacks run, so that a Send from one of them adds nothing to the emptied
    // m_pending.
    m_closed = true;
    const auto pending = std::exchange(m_pending, {});
    for (const Pending& p : pending) {
        if (p.Callback)
            p.Callback(Failure(p.Method, QStringLiteral("Connection closed.")));
    }
}

bool CCdpConnection::IsOpen() const {
    return !m_closed && m_transport->IsOpen();
}

void CCdpConnection::Close() {
    m_transport->Close(); // OnClosed, from the transport's closed()
    OnClosed();           // and when the transport was closed already
}

CCdpResult CCdpConnection::Failure(const QString& method, const QString& message) {
    CCdpResult r;
    r.Error = QStringLiteral("Protocol error (%1): %2").arg(method, message);
    return r;
}

int CCdpConnection::Send(const QString& method, const QJsonObject& params, const QString& sessionId,
                         CdpCallback callback, int timeoutMs) {
    const int id = m_nextId++;
    if (!IsOpen()) {
        // Fail later, never inside the caller's own call.
        if (callback) {
            // With `this` as context, the queued failure is dropped if the connection is destroyed
            // before the event loop gets to it.
            QMetaObject::invokeMethod(
                this,
                [callback, method] { callback(Failure(method, QStringLiteral("Target closed."))); },
                Qt::QueuedConnection);
        }
        return id;
    }
    QJsonObject message{{QStringLiteral("id"), id},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);
    // An absolute time in milliseconds on the monotonic clock: 30000 asked for at 5000 gives
    // 35000. Zero stands for no deadline, and such a call waits for its reply or the close.
    const qint64 deadline = timeoutMs > 0 ? QDeadlineTimer::current().deadline() + timeoutMs : 0;
    // Filed before the transport sends, so a reply or a close that arrives during that call finds
    // it.
    m_pending.insert(id, Pending{method, std::move(callback), deadline});
    if (deadline)
        ArmDeadlineTimer();
    qCDebug(lcCdp) << "->" << id << method << sessionId;
    m_transport->Send(QJsonDocument(message).toJson(QJsonDocument::Compact));
    return id;
}

void CCdpConnection::SetEventHandler(const QString& sessionId, CdpEventHandler handler) {
    if (handler)
        m_handlers.insert(sessionId, std::move(handler));
    else
        m_handlers.remove(sessionId);
}

void CCdpConnection::OnMessage(const QByteArray& message) {
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(message, &error).object();
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcCdp) << "unreadable DevTools message:" << error.errorString();
        return;
    }
    const QJsonValue id = object.value(QStringLiteral("id"));
    // Only replies carry an id; a message without one is an event.
    if (!id.isUndefined()) {
        const auto it = m_pending.find(id.toInt());
        // The call may have timed out already; its late reply is ignored.
        if (it == m_pending.end())
            return;
        const Pending pending = it.value();
        m_pending.erase(it);
        CCdpResult result;
        if (object.contains(QStringLiteral("error"))) {
            const QJsonObject err = object.value(QStringLiteral("error")).toObject();
            result = Failure(pending.Method, err.value(QStringLiteral("message")).toString());
        } else {
            result.Ok = true;
            result.Result = object.value(QStringLiteral("result")).toObject();
        }
        if (pending.Callback)
            pending.Callback(result);
        return;
    }
    // An event without a session gives an empty string here, and goes to the handler registered
    // under that key.
    const QString sessionId = object.value(QStringLiteral("sessionId")).toString();
    qCDebug(lcCdp) << "<-" << object.value(QStringLiteral("method")).toString() << sessionId;
    const auto handler = m_handlers.constFind(sessionId);
    if (handler != m_handlers.constEnd()) {
        // Copied: the handler may replace itself while it runs.
        const CdpEventHandler run = handler.value();
        run(object.value(QStringLiteral("method")).toString(),
            object.value(QStringLiteral("params")).toObject());
    }
}

void CCdpConnection::ArmDeadlineTimer() {
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Pending& p : std::as_const(m_pending)) {
        if (p.Deadline)
            next = std::min(next, p.Deadline);
    }
    if (next == std::numeric_limits<qint64>::max()) {
        m_deadlineTimer->stop();
        return;
    }
    const qint64 wait = std::max<qint64>(0, next - QDeadlineTimer::current().deadline());
    // A running timer is only ever moved forward: with 20000 ms left, a call due in 5000 restarts
    // it at 5001, while one due in 30000 leaves it alone. Firing too early does no harm, since
    // OnDeadline then finds nothing expired and arms it again.
    if (!m_deadlineTimer->isActive() || m_deadlineTimer->remainingTime() > wait)
        m_deadlineTimer->start(static_cast<int>(std::min<qint64>(wait + 1, INT32_MAX)));
}

void CCdpConnection::OnDeadline() {
    // A call that Chromium never answers (a target that never comes) must not leave its
    // caller waiting for ever.
    const qint64 now = QDeadlineTimer::current().deadline();
    // Collected first and called afterwards, because a callback that sends or closes changes
    // m_pending and would upset the iteration.
    QList<Pending> expired;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->Deadline && it->Deadline <= now) {
            expired << it.value();
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // A callback may delete this connection; the guard tells before a member is touched again.
    QPointer<CCdpConnection> self(this);
    for (const Pending& p : expired) {
        qCWarning(lcCdp).noquote() << p.Method << "got no reply in time";
        if (p.Callback)
            p.Callback(Failure(p.Method, QStringLiteral("timed out")));
        if (!self)
            return;
    }
    // The timer is single-shot, so the calls still waiting need it started anew.
    ArmDeadlineTimer();
}

void CCdpConnection::OnClosed() {
    if (m_closed)
        return;
    // Set before the callbacks, so a Send from one of them fails through the event loop, and a
    // second OnClosed returns at once.
    m_closed = true;
    QPointer<CCdpConnection> self(this);
    const auto pending = std::exchange(m_pending, {});
    for (const Pending& p : pending) {
        if (p.Callback)
            p.Callback(Failure(p.Method, QStringLiteral("Target closed.")));
    }
    if (self)
        emit closed();
}
