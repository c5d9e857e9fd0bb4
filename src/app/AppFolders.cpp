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
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2);
}

} // namespace

QString GetAppFolder() {
    QString folder =
        ReadSettingString(*OpenSettingsStore(), QStringLiteral("AppFolder"), QString());
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder.isEmpty() ? ExecutableFolder() : folder;
}

QString GetAppDataFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return GetAppFolder();
    const QString folder =
        QStringLiteral("%1/%2/%3")
            .arg(base, QString::fromLatin1(kMakerName), QString::fromLatin1(kProductName));
    CreateFolderPath(folder);
    return folder;
}

QString GetAppCacheFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return GetAppDataFolder();
    const QString folder =
        QStringLiteral("%1/%2/%3")
            .arg(base, QString::fromLatin1(kMakerName), QString::fromLatin1(kProductName));
    CreateFolderPath(folder);
    return folder;
}

QString GetComponentsFolder() {
    return GetAppFolder() + QStringLiteral("/Components");
}
