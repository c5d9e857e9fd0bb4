/*
 * Hands folders, files, addresses, mails and the power-off to the desktop, either through
 * QDesktopServices, through an xdg-open process or through D-Bus. Opening with a failure callback
 * goes through OpenUrlWithDesktop, which returns at once and reports later from the process's
 * signals. The D-Bus calls instead block their thread until a reply or a timeout.
 */
#include "DesktopServices.h"

#include "util/PathUtil.h"

#include <QProcess>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrlQuery>

// The callback decides the route: OpenUrlWithDesktop calls it without a test, and calling an empty
// std::function throws, so without one QDesktopServices opens the folder.
int OpenFolderInExplorer(const QString& folder, std::function<void(const QString&)> failed) {
    if (failed)
        OpenUrlWithDesktop(QUrl::fromLocalFile(folder), std::move(failed));
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return 0;
}

int SelectFileInExplorer(const QString& file, std::function<void(const QString&)> failed) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    // An error reply, which includes no answer within 5 seconds, leads to opening the containing
    // folder, without the file selected.
    if (reply.type() != QDBusMessage::ReplyMessage)
        OpenFolderInExplorer(QFileInfo(file).absolutePath(), std::move(failed));
    return 0;
}

QUrl MakeMailUrl(const QString& address, const QString& subject, const QString& body) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    QUrlQuery query;
    // Encoded so that '&', '#' or '=' in a subject cannot add or cut fields of the mail.
    query.addQueryItem(QStringLiteral("subject"),
                       QString::fromLatin1(QUrl::toPercentEncoding(subject)));
    // A null body leaves the field out, while an empty but non-null one still adds it. In either
    // field "Q&A" is put in as "Q%26A".
    if (!body.isNull())
        query.addQueryItem(QStringLiteral("body"),
                           QString::fromLatin1(QUrl::toPercentEncoding(body)));
    url.setQuery(query);
    return url;
}

int SendMail(const QString& address, const QString& subject, const QString& body) {
    QDesktopServices::openUrl(MakeMailUrl(address, subject, body));
    return 0;
}

bool OpenWithDesktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void OpenFileWithDesktop(const QString& path, std::function<void(const QString& reason)> failed) {
    OpenUrlWithDesktop(QUrl::fromLocalFile(path), std::move(failed));
}

// The callback must not be empty. It runs at most once, and not at all when xdg-open ends with 0.
void OpenUrlWithDesktop(const QUrl& url, std::function<void(const QString& reason)> failed) {
    // QDesktopServices says only whether xdg-open started, not whether a program took the
    // address; its exit status does say that.
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    // A local name that is not UTF-8 goes as its address: its path would lose those bytes.
    const bool bytes = url.isLocalFile() && IsFileAddress(LocalFileSourceOf(url));
    opener->setArguments({bytes               ? url.toString(QUrl::FullyEncoded)
                          : url.isLocalFile() ? url.toLocalFile()
                                              : url.toString()});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, failed](QProcess::ProcessError error) {
                         // Other errors are left to the finished handler: a crash emits both
                         // signals, and handling it here too would report it twice. A failed start
                         // never emits finished, so this branch has to delete the process itself.
                         if (error != QProcess::FailedToStart)
                             return;
                         failed(QStringLiteral("the desktop's opener (xdg-open) is not installed"));
                         opener->deleteLater();
                     });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, failed](int code, QProcess::ExitStatus status) {
                         // Exit code 3 reports that no program is installed; another non-zero code
                         // such as 4, or a crash, reports that the program did not start.
                         if (status != QProcess::NormalExit || code != 0)
                             failed(code == 3 ? QStringLiteral("no program for this kind of file "
                                                               "or address is installed")
                                              : QStringLiteral("the program for it did not "
                                                               "start"));
                         opener->deleteLater();
                     });
    // Started only after both handlers are connected, so no outcome is missed. The process has no
    // parent and lives until one of them deletes it.
    opener->start();
}

namespace {
// A static inside the function is built on first use, so the hook can be set even while other
// statics are being initialised.
std::function<int()>& ShutDownHook() {
    static std::function<int()> hook;
    return hook;
}
} // namespace

void SetShutDownHook(std::function<int()> hook) {
    // Setting an empty function brings the real power-off back.
    ShutDownHook() = std::move(hook);
}

int ShutDownComputer() {
    // The hook's own return value becomes the result, and the system bus is not touched.
    if (ShutDownHook())
        return ShutDownHook()();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    call << false; // not interactive: the run ends unattended
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    // 1 means that the login manager replied without an error, not that the machine is already
    // off. An error or 10 seconds without an answer gives 0.
    return reply.type() == QDBusMessage::ReplyMessage ? 1 : 0;
}
