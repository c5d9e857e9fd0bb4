/*
 * Turns titles, addresses and local names into file names and paths, and carries a local file as
 * text even when its name is not UTF-8. A title is cleaned and cut by MakeValidFileName; the
 * functions for free names then try it and its numbered variants against a `taken` test, which is
 * PathExists unless the caller brings its own. GetUniqueFilePath splits a path, has its title
 * numbered and joins it again. For local files, LocalFileSource makes the text and LocalFileBytes
 * gives the same bytes back. Nothing is reserved: a free name is free just at the moment of the
 * test.
 */
#include "PathUtil.h"

#include "StringUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Linux limits a name to 255 bytes. The title is kept well below it so that " (n)" and an
// extension still fit.
constexpr int kMaxTitleChars = 260;
// Leaves 15 of the 255 bytes: " (12)" and ".html" take 10 of them.
constexpr int kMaxTitleBytes = 240;

bool IsInvalidFileNameChar(char16_t c) {
    return c < 0x20;
}

// Invisible characters that change how a name looks, never what it says: text direction
// overrides and marks, byte order marks. The joiners that emoji and some scripts need stay.
bool IsDroppedFormatChar(QChar c) {
    return c.category() == QChar::Other_Format && c != QChar(0x200C) && c != QChar(0x200D);
}

void CutToLimits(QString& name) {
    TruncateText(name, kMaxTitleChars);
    // A UTF-16 unit takes at most three bytes in UTF-8, so a third of the excess never cuts too
    // much; the minimum of 1 keeps the loop moving when one or two bytes are over. 200 characters
    // of three bytes each are 600 bytes, 360 over: 120 units go, and the 80 left make exactly 240.
    for (qsizetype units = name.size(); name.toUtf8().size() > kMaxTitleBytes;) {
        units -= std::max<qsizetype>(1, (name.toUtf8().size() - kMaxTitleBytes) / 3);
        TruncateText(name, units);
    }
}

} // namespace

void TruncateText(QString& text, qsizetype units) {
    if (text.size() <= units)
        return;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(units);
    // A limit that falls inside a character goes back to its start, so the text may end up shorter
    // than `units`, and empty when its first character alone is longer.
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    text.truncate(std::max<qsizetype>(0, graphemes.position()));
}

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(0)) &&
           name != QStringLiteral(".") && name != QStringLiteral("..");
}

bool PathExists(const QString& path) {
    if (path.isEmpty())
        return false;
    struct stat st;
    // lstat, not stat: a link that leads nowhere still occupies its name and counts as there.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void MakeValidFileName(QString& name) {
    // Must come before the backslash and the quote are replaced on their own, or \" would become
    // _'' instead of ''.
    name.replace(QStringLiteral("\\\""), QStringLiteral("''"));
    for (const QChar c : {u'/', u'\\', u'|', u'*', u'?'})
        name.replace(c, u'_');
    name.replace(u':', u'-');
    name.replace(QStringLiteral("\""), QStringLiteral("''"));
    name.replace(u'<', u'(');
    name.replace(u'>', u')');
    for (const QChar c : {u'\r', u'\n', u'\t'})
        name.replace(c, u'_');
    for (QChar& c : name) {
        if (IsInvalidFileNameChar(c.unicode()))
            c = u'_';
    }
    // Dropped before trimming, since a byte order mark in front of a blank would shield it from
    // trimmed(). The cut comes last because a quote has grown into two characters by then. A name
    // of nothing but blanks comes out empty.
    name.removeIf(IsDroppedFormatChar);
    name = name.trimmed();
    CutToLimits(name);
}

QString GetUniqueFileTitle(const QString& folder, const QString& title, QString extension) {
    return GetUniqueFileTitle(folder, title, std::move(extension), PathExists);
}

QString GetUniqueFileTitle(const QString& folder, const QString& title, QString extension,
                           const std::function<bool(const QString&)>& taken) {
    // "pdf" and ".pdf" mean the same here; pathOf adds the one dot, or none for an empty
    // extension.
    while (extension.startsWith(u'.'))
        extension.remove(0, 1);
    auto pathOf = [&](const QString& t) {
        return extension.isEmpty() ? folder + u'/' + t : folder + u'/' + t + u'.' + extension;
    };
    if (!taken(pathOf(title)))
        return title;
    // Ends only when `taken` answers false, so a test that always says true would never return.
    for (qint64 n = 1;; ++n) {
        // Concatenated, not a chain of arg(): a title may hold "%1" itself.
        const QString candidate = title + QStringLiteral(" (%1)").arg(n);
        if (!taken(pathOf(candidate)))
            return candidate;
    }
}

QString GetNextFreeFileTitle(const QString& folder, const QString& title, QString extension,
                             const std::function<bool(const QString&)>& taken) {
    // Needs a base and a blank before the number: "(3)" alone counts as a plain title. At most
    // nine digits, so toLongLong cannot overflow; a longer number is left in the title and " (1)"
    // follows it.
    static const QRegularExpression numbered(QStringLiteral("^(.+) \\(([0-9]{1,9})\\)$"));
    const QRegularExpressionMatch match = numbered.match(title);
    if (!match.hasMatch())
        return GetUniqueFileTitle(folder, title, std::move(extension), taken);
    while (extension.startsWith(u'.'))
        extension.remove(0, 1);
    const QString base = match.captured(1);
    const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
    if (!taken(folder + u'/' + title + suffix))
        return title;
    // Only the last number goes on: "all (1) (2)" has the base "all (1)" and is followed by "all
    // (1) (3)".
    for (qint64 n = match.captured(2).toLongLong() + 1;; ++n) {
        const QString candidate = base + QStringLiteral(" (%1)").arg(n);
        if (!taken(folder + u'/' + candidate + suffix))
            return candidate;
    }
}

QString GetUniqueFilePath(const QString& path) {
    return GetUniqueFilePath(path, PathExists);
}

QString GetUniqueFilePath(const QString& path, const std::function<bool(const QString&)>& taken) {
    const QString folder = GetParentFolder(path);
    QString title = GetFileNameFromPath(path);
    const QString ext = FindExtension(title);
    // "/d/all (1).pdf" splits into "/d", "all (1)" and ".pdf"; if it is taken and the next is
    // free, "/d/all (2).pdf" comes back. `ext` keeps its dot for the joining.
    title.chop(ext.size());
    return folder + u'/' + GetNextFreeFileTitle(folder, title, ext, taken) + ext;
}

int CreateFolderPath(const QString& path) {
    if (path.isEmpty())
        return -1;
    if (PathExists(path))
        return 1;
    if (QDir(path).isRoot())
        return -1;
    QDir().mkpath(path);
    // Judged by what is there now, not by mkpath's answer.
    return QFileInfo(path).isDir() ? 0 : -1;
}

QString FindExtension(const QString& text) {
    qsizetype lastDot = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A dot before a separator or blank starts no extension: "v1.2 final" has none, "a.tar.gz"
        // has ".gz", and ".profile" is all extension, with an empty title.
        if (c == u'\\' || c == u'/' || c == u' ')
            lastDot = -1;
        else if (c == u'.')
            lastDot = i;
    }
    return lastDot < 0 ? QString() : text.mid(lastDot);
}

QString FindUrlFileName(const QString& text) {
    auto isSep = [](QChar c) { return c == u'\\' || c == u'/'; };
    qsizetype start = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const QChar c = text[i];
        if ((isSep(c) || c == u':') && !isSep(text[i + 1]))
            start = i + 1;
    }
    return text.mid(start);
}

QString GetFileExtension(const QString& path, bool dropDot) {
    QString ext = FindExtension(GetFileNameFromPath(path));
    if (dropDot) {
        while (ext.startsWith(u'.'))
            ext.remove(0, 1);
    }
    return ext;
}

QString GetFileNameFromPath(const QString& path) {
    qsizetype end = path.size();
    // Stops at one character so that "/" stays itself; "/a/b//" gives "b".
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QString trimmed = path.left(end);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 || trimmed == QStringLiteral("/") ? trimmed : trimmed.mid(slash + 1);
}

QString GetFileTitleFromPath(const QString& path) {
    const QString name = GetFileNameFromPath(path);
    const QString ext = FindExtension(name);
    return name.left(name.size() - ext.size());
}

QString GetParentFolder(const QString& path) {
    if (path.isEmpty() || path == QStringLiteral("/"))
        return QString();
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    // "/a" lies in the root; an empty result would read like that of a bare name.
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

namespace {

bool IsUtf8(const QByteArray& bytes) {
    // Stateless, so that a sequence broken off at the end is an error too, not kept for a next
    // call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes); // decoded to learn whether it can be
    return !decode.hasError();
}

} // namespace

QString LocalFileSource(const QByteArray& absolutePath) {
    if (IsUtf8(absolutePath))
        return QString::fromUtf8(absolutePath);
    return QStringLiteral("file://") + QString::fromLatin1(absolutePath.toPercentEncoding("/"));
}

QString LocalFileSourceOf(const QUrl& url) {
    // Kept encoded, so that escapes such as %E9 reach LocalFileBytes undecoded. Empty bytes mean
    // another host or no file address, which is left to toLocalFile.
    const QByteArray bytes = LocalFileBytes(url.toString(QUrl::FullyEncoded));
    return bytes.isEmpty() ? url.toLocalFile() : LocalFileSource(bytes);
}

QString FileAddressOfArgument(const char* argument) {
    QByteArray path(argument);
    if (IsUtf8(path))
        return QString();
    if (!path.startsWith('/')) {
        // The current folder's own bytes: its name may not be UTF-8 either.
        QByteArray folder(4096, '\0');
        // ERANGE means the buffer is too small, so it is doubled; another error leaves no folder
        // to start from.
        while (!::getcwd(folder.data(), folder.size())) {
            if (errno != ERANGE)
                return QString();
            folder.resize(folder.size() * 2);
        }
        // constData() is read up to its NUL, which drops the unused rest of the buffer.
        path = QByteArray(folder.constData()) + '/' + path;
    }
    // Cleaned as a path of bytes: '.', '..' and '/' are the same bytes in any encoding.
    return LocalFileSource(QDir::cleanPath(QString::fromLatin1(path)).toLatin1());
}

bool IsFileAddress(const QString& source) {
    return source.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive);
}

QByteArray LocalFileBytes(const QString& source) {
    if (!IsFileAddress(source))
        return QFile::encodeName(source);
    // The path's own escapes, undone as bytes: QUrl would decode them as UTF-8.
    const QUrl url(source);
    // The host may be missing or "localhost". A '?' or '#' of the name itself must be escaped in
    // the address, or QUrl ends the path there.
    if (!url.isLocalFile() || url.path().isEmpty() ||
        !(url.host().isEmpty() || url.host() == QStringLiteral("localhost")))
        return QByteArray();
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QString ReadableLocalPath(const QString& source) {
    if (!IsFileAddress(source))
        return source;
    // Invalid bytes become NUL rather than U+FFFD, so that a U+FFFD really in the name is kept:
    // "caf%E9.html" reads "caf_.html".
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInvalidToNull);
    QString path = decode(LocalFileBytes(source));
    path.replace(QChar(u'\0'), u'_'); // a name holds no NUL of its own
    return path;
}

QString LocalFileFolder(const QString& source) {
    if (!IsFileAddress(source))
        return GetParentFolder(source);
    const QByteArray bytes = LocalFileBytes(source);
    const qsizetype slash = bytes.lastIndexOf('/');
    if (slash < 0)
        return QString();
    const QByteArray folder = slash == 0 ? QByteArray("/") : bytes.left(slash);
    return IsUtf8(folder) ? QString::fromUtf8(folder) : QString();
}

int GetShortPath(const QString& path, QString& out) {
    if (!PathExists(path))
        return -1;
    out = path;
    return 0;
}

int64_t GetFileSize64(const QString& path) {
    struct stat st;
    // Follows links, unlike PathExists: a link has its target's size, and one that leads nowhere
    // gives -1.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

QString GetMyDocumentsFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // The result is not looked at: the folder's path is returned even when it could not be made.
    CreateFolderPath(folder);
    return folder;
}

QString GetTempFilePath() {
    QString guid;
    CreateGuidString(guid);
    QString dir = QDir::tempPath();
    // Avoids a double slash when the temporary folder is the root. The file itself is not created.
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + guid;
}
