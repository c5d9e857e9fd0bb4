#include "OutputNaming.h"

#include "net/UrlUtil.h"
#include "record/TaskRecord.h"
#include "util/PathUtil.h"

#include <QStringList>

namespace {
// "." and ".." name folders, never a file or a folder of our own.
bool IsDotName(const QString& name) {
    return name == QStringLiteral(".") || name == QStringLiteral("..");
}
} // namespace

QString SiteSubFolder(const QString& url) {
    int scheme, port;
    QString host, path;
    if (CrackUrl(url, scheme, host, path, port) != 0)
        return QString();
    const qsizetype query = path.indexOf(u'?');
    if (query >= 0)
        path.truncate(query);
    // Every level, the host included, stays one folder inside the output folder: an
    // address cannot name "..", an absolute path or characters a name cannot hold.
    auto safe = [](QString part) {
        MakeValidFileName(part);
        return part.isEmpty() || IsDotName(part) ? QStringLiteral("_") : part;
    };
    host = safe(host);
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    if (lastSlash <= 0)
        return host;
    QString levels = path.left(lastSlash);
    if (!levels.startsWith(u'/'))
        levels.prepend(u'/');
    QStringList parts;
    for (const QString& part : levels.split(u'/', Qt::SkipEmptyParts))
        parts << safe(part);
    return parts.isEmpty() ? host : host + u'/' + parts.join(u'/');
}

namespace {
bool IsFrontPage(const QString& url) {
    int scheme, port;
    QString host, path;
    return CrackUrl(StripUrlQuery(url), scheme, host, path, port) == 0 &&
           (path.isEmpty() || path == QStringLiteral("/"));
}
} // namespace

QString OutputTitle(const QString& url, uint32_t optionFlags, int nameSource,
                    const QString& title) {
    QString name;
    if (nameSource == 1 && !title.isEmpty()) {
        name = title;
    } else if (optionFlags & kOptionLocalFile) {
        name = GetFileTitleFromPath(url);
    } else if (IsFrontPage(url)) {
        // The site's own front page: named after its host (not after a port number).
        name = GetUrlHost(url);
    } else {
        name = GetUrlFileName(url);
        // A page's own extension gives way to ".pdf"; so does a PDF's, which is its own
        // output.
        const QString ext = FindExtension(name).toLower();
        if (ext == QStringLiteral(".html") || ext == QStringLiteral(".htm") ||
            ext == QStringLiteral(".shtml") || ext == QStringLiteral(".pdf"))
            name = name.left(name.size() - ext.size());
    }
    MakeValidFileName(name);
    TruncateText(name, 64);
    name = name.trimmed();
    if (IsDotName(name))
        name = QStringLiteral("_");
    return name;
}
