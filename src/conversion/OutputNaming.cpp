#include "OutputNaming.h"

#include "net/UrlUtil.h"
#include "record/TaskRecord.h"
#include "util/PathUtil.h"

#include "util/FileOps.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>

namespace {
// A name made from a page: one a file can have, and neither hidden in file managers (a
// leading dot) nor read as an option by shell tools (a leading dash); so never "." or
// "..", which name folders.
void MakePageFileName(QString& name) {
    MakeValidFileName(name);
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("_");
    else if (name.startsWith(u'.') || name.startsWith(u'-'))
        name[0] = u'_';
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
        MakePageFileName(part);
        return part.isEmpty() ? QStringLiteral("_") : part;
    };
    // Two sites of one host on different ports are two folders; the scheme's own port
    // (80, 443) keeps the host alone, so http and https of a site share one.
    if (port != (scheme == kSchemeHttps ? 443 : 80))
        host += QStringLiteral("_%1").arg(port);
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
        name = GetFileTitleFromPath(ReadableLocalPath(url));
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
    MakePageFileName(name);
    return name;
}

QString ProposeMergedFileName(TaskListMode mode, const QString& firstSource) {
    QString name;
    if (mode == TaskListMode::HTML2PDF) {
        const QString path = ReadableLocalPath(firstSource);
        const QString folder = GetParentFolder(path);
        name = folder.isEmpty() || folder == QStringLiteral("/") ? GetFileTitleFromPath(path)
                                                                 : GetFileNameFromPath(folder);
    } else {
        name = GetUrlHost(firstSource);
        if (name.isEmpty())
            return QString();
    }
    MakePageFileName(name);
    return name + QStringLiteral(".pdf");
}

int RenameTaskOutput(CCorvalaTask& task, const QString& newName, QString* why) {
    const QString oldPath = task.Destination().FilePath();
    const QString oldName = task.Destination().FileName();
    auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return -1;
    };
    if (!task.IsCompleted() || oldPath.isEmpty())
        return refuse(QString());
    if (newName == oldName)
        return 1;
    // A separator would move the file elsewhere; "." and ".." are not files.
    if (!IsPlainFileName(newName))
        return refuse(
            QStringLiteral("\"%1\" is not a file name: type a name without \"/\".").arg(newName));
    const QString newPath = GetParentFolder(oldPath) + u'/' + newName;
    // Never over another file of that name. A file system that ignores letter case finds
    // the file itself under the new name: only its case changes then.
    const QFileInfo target(newPath);
    const bool sameFile = newName.compare(oldName, Qt::CaseInsensitive) == 0 && target.exists() &&
                          target.canonicalFilePath() == QFileInfo(oldPath).canonicalFilePath();
    const bool renamed = sameFile ? std::rename(QFile::encodeName(oldPath).constData(),
                                                QFile::encodeName(newPath).constData()) == 0
                                  : RenameNoReplace(oldPath, newPath);
    if (!renamed) {
        return refuse(
            errno == EEXIST
                ? QStringLiteral("\"%1\" exists already: the PDF keeps its name.").arg(newName)
                : QStringLiteral("The PDF could not be renamed to \"%1\": %2.")
                      .arg(newName, GetSystemErrorText()));
    }
    task.Destination().SetFilePath(newPath);
    task.Destination().SetFileName(newName);
    return 0;
}
