/*
 * Keeps an extension's registration in three per-user files, which are read again for each
 * question about it. The ProgID yields the MIME type, the entry's name and both file paths, so the
 * same ProgID finds what an earlier run wrote. RegisterProgID writes the type and the entry,
 * Associate makes that entry the default, and Unassociate and UnregisterProgID undo the two steps
 * separately. With an empty extension or ProgID the methods that change files do nothing.
 */
#include "FileRegister.h"

#include "FileOps.h"
#include "PathUtil.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString kDefaultSection = QStringLiteral("[Default Applications]");

QString DataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// An unreadable file gives an empty list, which the callers take as no settings yet.
QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

// The value of `key` in the [Default Applications] group of mimeapps.list.
QString ReadDefault(const QString& key) {
    bool inSection = false;
    for (const QString& raw : ReadLines(CFileRegister::MimeAppsListPath())) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inSection = line == kDefaultSection;
        } else if (inSection && line.section(u'=', 0, 0).trimmed() == key) {
            // The first entry of the list is the one that counts: "a.desktop;b.desktop;" gives
            // a.desktop.
            return line.section(u'=', 1).trimmed().section(u';', 0, 0);
        }
    }
    return QString();
}

// Sets (or with an empty value removes) `key` in [Default Applications], keeping the rest.
bool WriteDefault(const QString& key, const QString& value) {
    QStringList lines = ReadLines(CFileRegister::MimeAppsListPath());
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    qsizetype section = -1;
    qsizetype insertAt = -1;
    // Old lines for the key go only while insertAt is unset, so a removal cannot shift it. With
    // the group at 0, the key at 1, another key at 2 and the next group at 3, the removal brings
    // that group to 2 and insertAt becomes 2: the new line ends the group.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(u'[')) {
            if (section >= 0 && insertAt < 0)
                insertAt = i;
            if (line == kDefaultSection)
                section = i;
        } else if (section >= 0 && insertAt < 0 && line.section(u'=', 0, 0).trimmed() == key) {
            lines.removeAt(i--);
        }
    }
    if (!value.isEmpty()) {
        if (section < 0) {
            lines << kDefaultSection;
            insertAt = lines.size();
        } else if (insertAt < 0) {
            insertAt = lines.size();
        }
        lines.insert(insertAt, key + u'=' + value + u';');
    }
    const QString path = CFileRegister::MimeAppsListPath();
    CreateFolderPath(GetParentFolder(path));
    return WriteFileAtomically(path, (lines.join(u'\n') + u'\n').toUtf8()) == 0;
}

// Refreshes the user's MIME database when the tool is there; not having it only delays the
// change until the desktop refreshes it itself.
void RefreshMimeDatabase() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!tool.isEmpty())
        QProcess::startDetached(tool, {DataHome() + QStringLiteral("/mime")});
}

// The ampersand goes first, since a later pass would escape again the ampersands that the other
// replacements add.
QString EscapeXml(QString text) {
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"))
        .replace(u'"', QStringLiteral("&quot;"));
}

} // namespace

QString MakeProgID(const QString& extension) {
    return QStringLiteral("%1.%2%3")
        .arg(QStringLiteral("Tarnwell"), QStringLiteral("Corvala"), extension)
        .remove(u' ');
}

QString QuoteDesktopExecArgument(const QString& argument) {
    // Inside double quotes the Exec key needs '"', '`', '$' and '\' escaped with a
    // backslash; the whole value is then a desktop-entry string, where '\' is escaped
    // again and '%' is doubled.
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // The backslashes added above are doubled here too: a$b becomes "a\$b" and then "a\\$b", while
    // one backslash in a path ends as four.
    return quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("%%"));
}

CFileRegister::CFileRegister(const QString& extension, const QString& progId,
                             const QString& description, int iconIndex)
    : m_extension(extension), m_progId(progId), m_description(description), m_iconIndex(iconIndex) {
}

QString CFileRegister::MimeType() const {
    return QStringLiteral("application/x-") + m_progId.toLower();
}

QString CFileRegister::DesktopEntryName() const {
    return m_progId + QStringLiteral(".desktop");
}

QString CFileRegister::DesktopEntryPath() const {
    return DataHome() + QStringLiteral("/applications/") + DesktopEntryName();
}

QString CFileRegister::MimePackagePath() const {
    return DataHome() + QStringLiteral("/mime/packages/") + m_progId + QStringLiteral(".xml");
}

QString CFileRegister::MimeAppsListPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/mimeapps.list");
}

// Reads the user's own list only; a default that comes from a system-wide list counts as not
// associated.
bool CFileRegister::IsAssociated() const {
    return IsUsable() && ReadDefault(MimeType()) == DesktopEntryName();
}

bool CFileRegister::Associate(QString* previous) {
    if (previous)
        previous->clear();
    if (!IsUsable())
        return false;
    // Read before the line is overwritten. It may be our own entry, which Unassociate later treats
    // as nothing to restore.
    if (previous)
        *previous = ReadDefault(MimeType());
    Unassociate(QString());
    return WriteDefault(MimeType(), DesktopEntryName());
}

int CFileRegister::Unassociate(const QString& previous) {
    if (!IsUsable() || !IsAssociated())
        return 0;
    const bool restore = !previous.isEmpty() && previous != DesktopEntryName();
    WriteDefault(MimeType(), restore ? previous : QString());
    return 1;
}

// The first Comment line decides, so an entry written with another description counts as not
// registered.
bool CFileRegister::IsProgIDRegistered() const {
    if (!IsUsable())
        return false;
    for (const QString& line : ReadLines(DesktopEntryPath())) {
        if (line.startsWith(QStringLiteral("Comment=")))
            return line.mid(8) == m_description;
    }
    return false;
}

int CFileRegister::RegisterProgID(const QString& executablePath) {
    if (!IsUsable())
        return 0;
    const QString mime = MimeType();
    // One arg call fills all places in a single pass, so a %1 inside a value is not taken for a
    // place.
    const QString package =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "\t<mime-type type=\"%1\">\n"
            "\t\t<comment>%2</comment>\n"
            "\t\t<glob pattern=\"*%3\"/>\n"
            "\t</mime-type>\n"
            "</mime-info>\n")
            .arg(EscapeXml(mime), EscapeXml(m_description), EscapeXml(m_extension));
    // %f is not a numbered place, so arg leaves it for the desktop to replace with the file's
    // path.
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Corvala\n"
                                   "Comment=%1\nExec=%2 %f\nMimeType=%3;\nNoDisplay=true\n")
                        .arg(m_description, QuoteDesktopExecArgument(executablePath), mime);
    if (m_iconIndex > 0)
        entry += QStringLiteral("Icon=corvala\n");
    CreateFolderPath(GetParentFolder(MimePackagePath()));
    CreateFolderPath(GetParentFolder(DesktopEntryPath()));
    // The package comes first, so the entry is written only once the type it names has been.
    if (WriteFileAtomically(MimePackagePath(), package.toUtf8()) != 0)
        return 0;
    if (WriteFileAtomically(DesktopEntryPath(), entry.toUtf8()) != 0)
        return 0;
    RefreshMimeDatabase();
    return 1;
}

void CFileRegister::HandOverTo(const QString& entryName) {
    if (!IsUsable() || entryName.isEmpty() || entryName == DesktopEntryName())
        return;
    // The default moves before the files go, so it does not name an entry already removed.
    if (IsAssociated())
        WriteDefault(MimeType(), entryName);
    if (QFile::exists(DesktopEntryPath()) || QFile::exists(MimePackagePath())) {
        UnregisterProgID();
        RefreshMimeDatabase();
    }
}

QString FindDesktopEntry(const QString& entryName) {
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entryName);
}

// Leaves mimeapps.list and the MIME database as they are: a caller that wants the default gone has
// to call Unassociate as well. Files already absent are no error.
int CFileRegister::UnregisterProgID() {
    if (!IsUsable())
        return 0;
    DeleteFileIfExists(DesktopEntryPath());
    DeleteFileIfExists(MimePackagePath());
    return 1;
}
