#include "FileOps.h"

#include "PathUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool WriteAllBytes(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype size = bytes.size();
    while (size > 0) {
        const ssize_t done = ::write(fd, data, static_cast<size_t>(size));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

int DeleteFileIfExists(const QString& path) {
    if (!PathExists(path))
        return 1;
    return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : -1;
}

int ShellDeleteFile(const QString& path) {
    if (!PathExists(path))
        return -1;
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively() ? 0 : -1;
    return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : -1;
}

int RenameFile(const QString& oldPath, const QString& newPath) {
    if (!PathExists(oldPath) || newPath.isEmpty())
        return -1;
    if (PathExists(newPath)) {
        errno = EEXIST;
        return -1;
    }
    return std::rename(QFile::encodeName(oldPath).constData(),
                       QFile::encodeName(newPath).constData()) == 0
               ? 0
               : -1;
}

QString GetSystemErrorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

int WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty())
        return -1;
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return -1;
    bool ok = WriteAllBytes(fd, bytes) && ::fsync(fd) == 0;
    // mkstemp makes the file private to the user: a replaced file keeps its own mode, a
    // new one gets the usual mode of a document.
    struct stat old;
    const bool existed = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    ::fchmod(fd, existed ? (old.st_mode & 07777) : 0644);
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlink(temp.constData());
        errno = saved;
        return -1;
    }
    SyncFolder(QFileInfo(path).absolutePath());
    return 0;
}
