// The end-of-run notification against a notification service of the test's own, on a
// session bus of its own (a real dbus-daemon).
#include "ui/desktop/Notifications.h"
#include "TestSupport.h"
#include "settings/AppSettings.h"
#include "ui/views/CorvalaView.h"
#include "ui/window/MainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// What the desktop's notification service would be: it records what it is asked to show.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Holds the four Notify arguments that the tests check. The notification to replace, the icon,
    // the hints and the timeout are dropped.
    struct Shown {
        QString App;
        QString Summary;
        QString Body;
        QStringList Actions;
    };
    QList<Shown> Calls;

public slots:
    // Qt matches an incoming call to a slot by its argument types, so the unused parameters have
    // to stay in the signature, in this order, or the call would find no method.
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap&, int) {
        Calls << Shown{app, summary, body, actions};
        // The id is counted after the append: the first notification gets 41, the second 42. Tests
        // rely on 41 when they answer the first one.
        return 40 + uint(Calls.size());
    }
};

// Gives a test its own bus with two connections to it: Service plays the desktop and Client is
// handed to the notifier, so calls and signals really pass through the daemon.
class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        // With --nofork the daemon stays the direct child of this QProcess, which lets TearDown
        // end it. --print-address=1 makes it write its address to standard output.
        Daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(Daemon.waitForStarted(10000));
        // The address may come in pieces, so output is gathered until the newline that ends it. A
        // shorter text could be a cut-off address.
        ASSERT_TRUE(WaitFor(
            [&] {
                Daemon.waitForReadyRead(50);
                Address += QString::fromLocal8Bit(Daemon.readAllStandardOutput());
                return Address.contains(u'\n');
            },
            20000));
        Address = Address.trimmed();
        Service = QDBusConnection::connectToBus(Address, QStringLiteral("service"));
        ASSERT_TRUE(Service.isConnected());
        // The name and the object are registered before Client connects, so a notifier's first
        // call already finds its receiver.
        ASSERT_TRUE(Service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(Service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &Fake,
                                           QDBusConnection::ExportAllSlots));
        Client = QDBusConnection::connectToBus(Address, QStringLiteral("client"));
        ASSERT_TRUE(Client.isConnected());
    }
    // gtest runs this also after a skip or a failed assertion in SetUp, when the daemon may not
    // have been started.
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        Daemon.terminate();
        Daemon.waitForFinished(10000);
    }

    // The service tells that the user chose an action of notification `id`.
    void Invoke(uint id, const QString& action) {
        // A signal made this way names no receiver: the bus hands it to whoever subscribed to this
        // path, interface and member, so the three must match the notifier's subscription.
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << action;
        Service.send(signal);
    }

    QProcess Daemon;
    QString Address;
    // QDBusConnection has no default constructor, so both members start as placeholders and are
    // assigned in SetUp once the address is known.
    QDBusConnection Service{QString()};
    QDBusConnection Client{QString()};
    FakeNotificationService Fake;
};

TEST_F(NotificationsTest, ARunsEndIsShownAndItsActionOpensTheOutputFolder) {
    CDesktopNotifier notifier(nullptr, Client);
    QStringList opened;
    // Records the folder in place of opening it, so the test starts no file manager.
    notifier.OpenFolder = [&](const QString& folder) { opened << folder; };
    notifier.RunEnded(QStringLiteral("Web Page to PDF"), 12, 1, QStringLiteral("/home/u/PDF"));
    ASSERT_TRUE(WaitFor([&] { return Fake.Calls.size() == 1; }, 20000));
    const FakeNotificationService::Shown& shown = Fake.Calls.first();
    EXPECT_EQ(shown.App, QStringLiteral("Corvala"));
    EXPECT_EQ(shown.Summary, QStringLiteral("Conversion finished"));
    EXPECT_EQ(shown.Body, QStringLiteral("Web Page to PDF: 12 pages converted, 1 failed."));
    EXPECT_TRUE(shown.Actions.contains(QStringLiteral("open-folder")));

    // Another program's notification is not ours; ours opens its folder.
    Invoke(7, QStringLiteral("open-folder"));
    // Messages from one connection arrive in the order sent. The reply carrying id 41 went out
    // before these signals, and 7 comes before 41, so once a folder is recorded the foreign id has
    // been dealt with too.
    Invoke(41, QStringLiteral("open-folder"));
    ASSERT_TRUE(WaitFor([&] { return !opened.isEmpty(); }, 20000));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/home/u/PDF")});
}

// The window tells of a run's end only while the user is elsewhere, on the session bus.
TEST_F(NotificationsTest, TheWindowSaysARunsEndOnlyWhenItIsNotActive) {
    // Qt opens the shared session bus connection on first use and keeps it, so the address has to
    // be in place before the frame exists.
    qputenv("DBUS_SESSION_BUS_ADDRESS", Address.toLocal8Bit());
    AppSettings().ShowDropBox = 0;
    CMainFrame frame;
    CCorvalaView* view = frame.View(CMainFrame::SiteTab);
    // The frame has not been shown yet, so it cannot be the active window. The signal stands in
    // for a real run.
    emit view->runFinished(5, 0, QStringLiteral("/home/u/PDF"));
    ASSERT_TRUE(WaitFor([&] { return Fake.Calls.size() == 1; }, 20000));
    EXPECT_EQ(Fake.Calls.first().Body, QStringLiteral("Web Site to PDF: 5 pages converted."));

    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    // This must stay silent because the window is active. The check comes at the end, through the
    // marker.
    emit view->runFinished(2, 1, QStringLiteral("/home/u/PDF"));
    // A run that did nothing is not worth a word either.
    frame.hide();
    emit view->runFinished(0, 0, QStringLiteral("/home/u/PDF"));
    // A call on its way would arrive with this one's answer: none came before it.
    CDesktopNotifier(nullptr, Client).RunEnded(QStringLiteral("marker"), 1, 0, QString());
    // The first notification and the marker make two. Had an unwanted call come in between, it
    // would be the second entry and the test of the last body would fail.
    ASSERT_TRUE(WaitFor([&] { return Fake.Calls.size() == 2; }, 20000));
    EXPECT_TRUE(Fake.Calls.last().Body.startsWith(QStringLiteral("marker")));
}

// One page takes the singular, 0 takes the plural, and the failures are mentioned only when there
// are some.
TEST(NotificationText, SaysWhatTheRunDid) {
    EXPECT_EQ(CDesktopNotifier::RunEndedText(QStringLiteral("Web Site to PDF"), 1, 0),
              QStringLiteral("Web Site to PDF: 1 page converted."));
    EXPECT_EQ(CDesktopNotifier::RunEndedText(QStringLiteral("HTML File to PDF"), 0, 3),
              QStringLiteral("HTML File to PDF: 0 pages converted, 3 failed."));
}

// Without a session bus (a console, a service account) nothing is shown and nothing is
// logged as a problem.
TEST(NotificationsWithoutABus, NothingHappensAndNothingIsSaid) {
    // The message handler is a plain function pointer, so its lambda can capture nothing. A static
    // list is within its reach, but it outlives the test and is therefore cleared first.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                logged << text;
        });
    {
        // Nothing listens at this path, so the connection object exists but is not connected.
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        CDesktopNotifier notifier(nullptr, none);
        notifier.RunEnded(QStringLiteral("Web Page to PDF"), 2, 0, QStringLiteral("/tmp"));
        // Lets queued work run while the handler is still installed, so a late warning is caught
        // as well. The block also ends the notifier's life before the handler is put back.
        QCoreApplication::processEvents();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged, QStringList());
}

} // namespace

#include "NotificationsTest.moc"
