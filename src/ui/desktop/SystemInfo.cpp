/*
 * Reads the primary screen's logical resolution into plain fields and looks up icons for paths.
 */
#include "SystemInfo.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

int CSystemInfo::Init() {
    Bitness = 64;
    PixelsPerInchX = PixelsPerInchY = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const int x = qRound(screen->logicalDotsPerInchX());
        const int y = qRound(screen->logicalDotsPerInchY());
        // A value that rounds to zero or less becomes 96, so both fields end up positive.
        PixelsPerInchX = x > 0 ? x : 96;
        PixelsPerInchY = y > 0 ? y : 96;
    }
    return 0;
}

QIcon GetFileIcon(const QString& path) {
    // Built at the first call, not at program start, when no application object exists yet.
    static QFileIconProvider provider;
    const QFileInfo info(path);
    if (info.isDir())
        return provider.icon(QFileIconProvider::Folder);
    return provider.icon(info);
}
