/*
 * Works out the program's folders afresh on each call, with fallbacks in a chain: cache falls back
 * to data, data to the application folder, and that to the folder of the running executable.
 */
#include "AppFolders.h"

#include "settings/SettingsStore.h"
#include "util/PathUtil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString ExecutableFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object Qt cannot tell the path, so the link in /proc is read and its
    // last part, the file name, cut off.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2);
}

} // namespace

QString GetAppFolder() {
    QString folder =
        ReadSettingString(*OpenSettingsStore(), QStringLiteral("AppFolder"), QString());
    // "/opt/app//" becomes "/opt/app", while a lone "/" stays.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder.isEmpty() ? ExecutableFolder() : folder;
}

namespace {

// "<base>/Tarnwell/Corvala" for a standard location of the user's, created; "" without one.
QString ProgramFolderIn(QStandardPaths::StandardLocation location) {
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        return QString();
    // One arg call fills all three places at once, so a "%1" within the base path is left alone.
    const QString folder =
        QStringLiteral("%1/%2/%3")
            .arg(base, QString::fromLatin1(kMakerName), QString::fromLatin1(kProductName));
    CreateFolderPath(folder);
    return folder;
}

} // namespace

QString GetAppDataFolder() {
    const QString folder = ProgramFolderIn(QStandardPaths::GenericDataLocation);
    return folder.isEmpty() ? GetAppFolder() : folder;
}

QString GetAppCacheFolder() {
    const QString folder = ProgramFolderIn(QStandardPaths::GenericCacheLocation);
    return folder.isEmpty() ? GetAppDataFolder() : folder;
}

QString GetComponentsFolder() {
    return GetAppFolder() + QStringLiteral("/Components");
}
