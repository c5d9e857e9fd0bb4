#include "CdpConnection.h"

#include "CdpTransport.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcCdp, "corvala.cdp", QtWarningMsg)

CCdpConnection::CCdpConnection(CCdpTransport* transport, QObject* parent)
    : QObject(parent), m_transport(transport) {
    transport->setParent(this);
    connect(transport, &CCdpTransport::messageReceived, this, &CCdpConnection::OnMessage);
    connect(transport, &CCdpTransport::closed, this, &CCdpConnection::OnClosed);
}

CCdpConnection::~CCdpConnection() {
    // Nobody may be left waiting for a reply that will never come.
    m_transport->blockSignals(true);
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

CCdpResult CCdpConnection::Failure(const QString& method, const QString& message) {
    CCdpResult r;
    r.Error = QStringLiteral("Protocol error (%1): %2").arg(method, message);
    return r;
}

int CCdpConnection::Send(const QString& method, const QJsonObject& params, const QString& sessionId,
                         CdpCallback callback) {
    const int id = m_nextId++;
    if (!IsOpen()) {
        // Fail later, never inside the caller's own call.
        if (callback) {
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
    m_pending.insert(id, Pending{method, std::move(callback)});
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
    if (!id.isUndefined()) {
        const auto it = m_pending.find(id.toInt());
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

void CCdpConnection::OnClosed() {
    if (m_closed)
        return;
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
