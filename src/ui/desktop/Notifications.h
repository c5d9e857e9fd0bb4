#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Desktop notifications through the freedesktop notification service on the session bus:
// "the run has ended" with an action that opens the output folder. Without a bus or a
// service nothing is shown and nothing is said: a notification is a courtesy. Main thread.
class CDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit CDesktopNotifier(QObject* parent = nullptr,
                              const QDBusConnection& bus = QDBusConnection::sessionBus());

    // A run of the list `listName` ended having converted `converted` pages and failed
    // `failed`; its PDFs are in `folder`.
    void RunEnded(const QString& listName, int converted, int failed, const QString& folder);
    // The body of that notification.
    static QString RunEndedText(const QString& listName, int converted, int failed);

    // What opens a folder when its notification's action is chosen (the file manager);
    // tests put their own.
    std::function<void(const QString& folder)> OpenFolder;

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QHash<uint, QString> m_folders; // notifications shown, and their folders
};
