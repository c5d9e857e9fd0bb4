/*
 * Sends a "Conversion finished" notification over D-Bus and opens the output folder when the user
 * picks its action. RunEnded posts the call without blocking, and the id in the service's reply
 * becomes the key under which m_folders keeps the folder. The two signals subscribed to in the
 * constructor come back later with such an id: one looks the folder up, the other drops it.
 */
#include "Notifications.h"

#include "DesktopServices.h"
#include "util/Product.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kOpenFolder = QStringLiteral("open-folder");
} // namespace

CDesktopNotifier::CDesktopNotifier(QObject* parent, const QDBusConnection& bus)
    : QObject(parent), m_bus(bus) {
    // Set before the early return, so the callback exists without a bus too.
    OpenFolder = [](const QString& folder) { OpenFolderInExplorer(folder); };
    if (!m_bus.isConnected())
        return;
    // The slots are matched by their text signatures, so the argument types must stay those of the
    // D-Bus signals (uint32 and string here, two uint32 below).
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(OnActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(OnClosed(uint, uint)));
}

// With "News", 1 and 2 this gives "News: 1 page converted, 2 failed."; with 0 and 0, "News: 0
// pages converted."
QString CDesktopNotifier::RunEndedText(const QString& listName, int converted, int failed) {
    QString text = QStringLiteral("%1: %2 %3 converted")
                       .arg(listName)
                       .arg(converted)
                       .arg(converted == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    return text + u'.';
}

void CDesktopNotifier::RunEnded(const QString& listName, int converted, int failed,
                                const QString& folder) {
    if (!m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QStringList actions;
    // The list holds pairs of key and label. "default" is the key for a click on the notification
    // itself, the second pair a button. Without a folder there is nothing to open, so no action is
    // offered.
    if (!folder.isEmpty())
        actions << QStringLiteral("default") << QStringLiteral("Open Folder") << kOpenFolder
                << QStringLiteral("Open Folder");
    const QString entry = QString::fromLatin1(kDesktopEntryId);
    // Notify takes its arguments by position and exact type, hence the uint and int casts. The 0
    // replaces no earlier notification, and -1 leaves the display time to the service.
    call << QStringLiteral("Corvala") << uint(0) << entry << QStringLiteral("Conversion finished")
         << RunEndedText(listName, converted, failed) << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), entry}} << int(-1);
    // Asked without waiting: a session without the service answers with an error, which
    // is nobody's concern.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, folder](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<uint> reply = *w;
                // The id is known only now, so the folder travels in the lambda until then. An
                // error, the 5000 ms timeout included, stores nothing.
                if (!reply.isError() && !folder.isEmpty())
                    m_folders.insert(reply.value(), folder);
                w->deleteLater();
            });
}

void CDesktopNotifier::OnActionInvoked(uint id, const QString& action) {
    const auto it = m_folders.constFind(id);
    if (it == m_folders.constEnd())
        return; // another program's notification
    // The entry stays in the map after the action; OnClosed removes it.
    if ((action == kOpenFolder || action == QStringLiteral("default")) && OpenFolder)
        OpenFolder(*it);
}

void CDesktopNotifier::OnClosed(uint id, uint) {
    m_folders.remove(id);
}
