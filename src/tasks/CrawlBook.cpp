/*
 * Recognizes a crawl's book on disk by comparing size and file time with those recorded when it
 * was last written.
 */
#include "CrawlBook.h"

#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QFileInfo>

bool CCrawlBook::IsOnDisk() const {
    const QFileInfo file(Path);
    return !Path.isEmpty() && file.isFile() && file.size() == Size && FileTimeNs(Path) == TimeNs;
}

void CCrawlBook::Written(const QString& path) {
    Path = path;
    Size = QFileInfo(path).size();
    TimeNs = FileTimeNs(path);
}

QString CCrawlBook::PagesFolder(const QString& bookPath) {
    // "/a/Book.pdf" gives "/a/.Book.pdf.pages".
    return GetParentFolder(bookPath) + QStringLiteral("/.") + GetFileNameFromPath(bookPath) +
           QStringLiteral(".pages");
}
