/*
 * Recognises a PDF book written earlier by comparing the file now on disk with what was noted
 * about it then. CCrawlBook notes size and time in Written; CPartialBook takes a snapshot in Of,
 * with device and inode too, and hands it to a later run through a JSON record in the pages
 * folder. In both, an empty Path makes IsOnDisk false.
 */
#include "CrawlBook.h"

#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

bool CCrawlBook::IsOnDisk() const {
    const QFileInfo file(Path);
    return !Path.isEmpty() && file.isFile() && file.size() == Size && FileTimeNs(Path) == TimeNs;
}

void CCrawlBook::Written(const QString& path) {
    Path = path;
    // Read back from the disk, so the file must be complete by now: a later write would make
    // IsOnDisk false.
    Size = QFileInfo(path).size();
    TimeNs = FileTimeNs(path);
}

QString CCrawlBook::PagesFolder(const QString& bookPath) {
    // "/out/Book.pdf" gives "/out/.Book.pdf.pages".
    return GetParentFolder(bookPath) + QStringLiteral("/.") + GetFileNameFromPath(bookPath) +
           QStringLiteral(".pages");
}

namespace {

QString PartialBookRecord(const QString& pagesFolder) {
    return pagesFolder + u'/' + CPartialBook::kRecordName;
}

} // namespace

CPartialBook CPartialBook::Of(const QString& path) {
    struct stat st {};
    CPartialBook book;
    // lstat does not follow a link, so a symbolic link fails S_ISREG even when it points to a
    // regular file.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return book;
    book.Path = path;
    book.Device = st.st_dev;
    book.Inode = st.st_ino;
    book.Size = st.st_size;
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    book.TimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return book;
}

bool CPartialBook::IsOnDisk() const {
    if (IsEmpty())
        return false;
    const CPartialBook now = Of(Path);
    return !now.IsEmpty() && now.Device == Device && now.Inode == Inode && now.Size == Size &&
           now.TimeNs == TimeNs;
}

bool CPartialBook::Save(const QString& pagesFolder) const {
    // Numbers as text: a JSON number would round a 64-bit inode.
    const QJsonObject record{{"path", Path},
                             {"dev", QString::number(Device)},
                             {"ino", QString::number(Inode)},
                             {"size", QString::number(Size)},
                             {"mtime_ns", QString::number(TimeNs)}};
    return WriteFileAtomically(PartialBookRecord(pagesFolder),
                               QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n') == 0;
}

CPartialBook CPartialBook::Load(const QString& pagesFolder) {
    QFile file(PartialBookRecord(pagesFolder));
    CPartialBook book;
    if (!file.open(QIODevice::ReadOnly))
        return book;
    // A record cut off at this limit does not parse and gives an empty object, whose missing
    // numbers fail the conversions below.
    const QJsonObject record = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    bool ok[4] = {};
    book.Device = record.value("dev").toString().toULongLong(&ok[0]);
    book.Inode = record.value("ino").toString().toULongLong(&ok[1]);
    book.Size = record.value("size").toString().toLongLong(&ok[2]);
    book.TimeNs = record.value("mtime_ns").toString().toLongLong(&ok[3]);
    // Path is set last and only when all four numbers parse: IsEmpty looks at Path alone, so a
    // damaged record counts as none.
    if (ok[0] && ok[1] && ok[2] && ok[3])
        book.Path = record.value("path").toString();
    return book;
}

void CPartialBook::Forget(const QString& pagesFolder) {
    DeleteFileIfExists(PartialBookRecord(pagesFolder));
}
