/*
 * Does file work directly through POSIX calls: listing folders, claiming output names, marking
 * runs in progress, replacing files whole and deleting them with retries. Claims between processes
 * rest on flock: a placeholder or run marker keeps its descriptor open, and closing it, or the end
 * of the process, gives up the lock. Several helpers leave the reason of a failure in errno, so
 * cleanup must save it first. DeleteOutputFile supplies the attempt and the wait that
 * RetryDeletion loops over, and the process-wide prompt is kept under a mutex.
 */
#include "FileOps.h"

#include "PathUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::mutex g_promptLock;
DeleteRetryPrompt g_prompt;

// A rename lives in the folder, not in the file, so it can be lost in a power cut until the folder
// itself is synced. This is best effort: a folder that cannot be opened is passed over.
void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// write may take only part of the data, so the loop moves on by what was taken: 10 bytes of which
// 4 went out leave 6 for the next call. On false, errno holds the reason and a part may already be
// in the file.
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

namespace {

qint64 StatTimeNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

// Appends to `entries` without clearing it, in the order the system gives, which is not sorted. On
// false, errno tells why.
bool ListFolder(const QString& folder, QList<CFolderEntry>& entries) {
    QByteArray base = LocalFileBytes(folder);
    DIR* dir = base.isEmpty() ? nullptr : ::opendir(base.constData());
    if (!dir) {
        // opendir was not called for an empty path, so errno would still hold some older error.
        if (base.isEmpty())
            errno = ENOENT;
        return false;
    }
    if (!base.endsWith('/'))
        base += '/';
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // The link itself is looked at first; following it here would hide that it is one.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was listed
        bool isDir = S_ISDIR(st.st_mode);
        if (S_ISLNK(st.st_mode)) {
            // This second look overwrites `st` with what the link leads to, so a link to a file is
            // listed as a file.
            if (::fstatat(fd, entry->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode))
                continue; // leads nowhere, or to a folder that may hold this one
            isDir = false;
        }
        CFolderEntry item;
        item.Source = LocalFileSource(base + name);
        item.Name = GetFileNameFromPath(ReadableLocalPath(item.Source));
        item.Dir = isDir;
        entries << item;
    }
    ::closedir(dir);
    return true;
}

// stat follows links, so a link to a folder counts as a folder here, though ListFolder leaves it
// out.
bool IsLocalFolder(const QString& source) {
    const QByteArray path = LocalFileBytes(source);
    struct stat st {};
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is gone counts as not existing, because stat follows it.
bool LocalPathExists(const QString& source) {
    const QByteArray path = LocalFileBytes(source);
    struct stat st {};
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0;
}

qint64 FileTimeNs(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? StatTimeNs(st) : -1;
}

// O_EXCL makes creating the file the claim itself: of two processes that try the same name, one
// gets it and the other fails with EEXIST.
bool CFilePlaceholder::Create(const QString& path) {
    Release();
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // Kept before close, which may change errno.
        m_error = errno;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Made by this descriptor just now: nobody else can hold it yet.
    ::flock(fd, LOCK_EX | LOCK_NB);
    Hold(fd, path, st.st_dev, st.st_ino, true);
    return true;
}

// Device and inode identify the file itself, so Remove can tell later whether the path still leads
// to it.
void CFilePlaceholder::Hold(int fd, const QString& path, unsigned long long device,
                            unsigned long long inode, bool made) {
    m_error = 0;
    m_fd = fd;
    m_made = made;
    m_path = path;
    m_device = device;
    m_inode = inode;
}

// Claims a file that is already there and may be replaced. A negative `before` switches the time
// test off; otherwise a file written at or after that time is refused.
bool CFilePlaceholder::HoldExisting(const QString& path, qint64 before) {
    Release();
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer, and O_NOFOLLOW refuses
    // a link.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat held, now;
    if (fd < 0 || ::fstat(fd, &held) != 0) {
        m_error = errno;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Not a file to replace: something other than a file, one written since the run began
    // (by another process, whatever its clock), one another process holds, or one that was
    // replaced between the look and the lock.
    const bool mine = S_ISREG(held.st_mode) && (before < 0 || StatTimeNs(held) < before) &&
                      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::stat(name.constData(), &now) == 0 &&
                      now.st_dev == held.st_dev && now.st_ino == held.st_ino;
    if (!mine) {
        ::close(fd);
        // Every failed test gives the same error: the name is taken.
        m_error = EEXIST;
        return false;
    }
    Hold(fd, path, held.st_dev, held.st_ino, false);
    return true;
}

// Deletes only a file this object made that is still the same one and still empty. Finished output
// renamed over the path has another inode and stays, as does a file taken by HoldExisting. The
// lock is held until Release, after the unlink.
void CFilePlaceholder::Remove() {
    if (m_path.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(m_path);
    struct stat st;
    if (m_made && ::lstat(name.constData(), &st) == 0 && st.st_dev == m_device &&
        st.st_ino == m_inode && st.st_size == 0)
        ::unlink(name.constData());
    Release();
}

// Gives up the claim but leaves the file where it is. m_error is not touched, so an earlier reason
// stays readable.
void CFilePlaceholder::Release() {
    if (m_fd >= 0)
        ::close(m_fd); // and with it the lock
    m_fd = -1;
    m_path.clear();
    m_made = false;
}

// The name goes while the lock is still held; the other way round, another run could find the
// marker unlocked and take this run for a killed one.
CRunMarker::~CRunMarker() {
    if (m_fd >= 0) {
        ::unlink(m_path.constData());
        ::close(m_fd);
    }
}

// Afterwards m_made is the time of this marker and m_since the earliest time among it and the
// markers kept as possibly running. With its own at 1000 s and a locked one at 400 s, m_since is
// 400 s.
bool CRunMarker::Create(const QString& folder) {
    const QString prefix = QStringLiteral(".corvala-run");
    QByteArray path;
    const int fd = CreateFileBeside(folder + u'/' + prefix, "-", path);
    struct stat own;
    // This lock waits, unlike the others, because another run may be holding it for a moment while
    // it probes the new marker.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &own) != 0) {
        if (fd >= 0) {
            ::unlink(path.constData());
            ::close(fd);
        }
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_since = m_made = StatTimeNs(own);
    const QStringList others =
        QDir(folder).entryList({prefix + QStringLiteral("-*")}, QDir::Files | QDir::Hidden);
    for (const QString& other : others) {
        const QByteArray name = QFile::encodeName(folder + u'/' + other);
        if (name == path)
            continue;
        const int otherFd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        if (otherFd < 0)
            continue;
        if (::fstat(otherFd, &st) != 0) {
            ::close(otherFd);
            continue;
        }
        // Unlocked, its run has ended (killed): it goes. One made a moment ago may not be
        // locked yet by the run that made it.
        const bool fresh = m_since - StatTimeNs(st) < qint64(60) * 1000000000;
        // A marker 20 s older than this one is kept even when unlocked; one 90 s older is removed
        // if its lock can be had. A marker with a later time gives a negative difference and
        // counts as fresh.
        if (!fresh && ::flock(otherFd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(name.constData());
        else
            m_since = std::min(m_since, StatTimeNs(st));
        ::close(otherFd);
    }
    return true;
}

// Without a marker of its own it gives the cautious answer, true. The loop does not stop at the
// first running marker, so leftovers of killed runs are cleared in the same pass.
bool CRunMarker::OthersMayRun() const {
    if (m_fd < 0)
        return true;
    const QString own = QFile::decodeName(m_path);
    const QString folder = GetParentFolder(own);
    bool others = false;
    const QStringList markers = QDir(folder).entryList({QStringLiteral(".corvala-run-*")},
                                                       QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& other : markers) {
        const QByteArray name = QFile::encodeName(folder + u'/' + other);
        if (name == m_path)
            continue;
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        if (fd < 0)
            continue; // gone meanwhile
        // fstat has to come first, since the next branch reads the time from `st`; if it fails,
        // the marker counts as running.
        if (::fstat(fd, &st) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            others = true; // held: its run goes on
        else if (StatTimeNs(st) < m_made)
            ::unlink(name.constData()); // its run was killed
        else
            others = true; // a run that began a moment ago may not have locked it yet
        ::close(fd);
    }
    return others;
}

// The caller owns the returned descriptor. Path "/d/a" with infix "-" gives a name such as
// "/d/a-k3XbQ9"; the final zero of kChars is left out of the draw.
int CreateFileBeside(const QString& path, const char* infix, QByteArray& created) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QByteArray base = QFile::encodeName(path) + infix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = base;
        for (int i = 0; i < 6; ++i)
            name += kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)];
        // 0666: the kernel applies the umask, as for any file the user creates.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = name;
            return fd;
        }
        // Only a taken name is worth another draw; a missing folder or a refused right would fail
        // for each name.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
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
    // A link to a folder is not descended into: the link alone is unlinked below, and the folder
    // keeps its content.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively() ? 0 : -1;
    return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : -1;
}

int RenameFile(const QString& oldPath, const QString& newPath) {
    if (!PathExists(oldPath) || newPath.isEmpty())
        return -1;
    return RenameNoReplace(oldPath, newPath) ? 0 : -1;
}

bool RenameNoReplace(const QString& oldPath, const QString& newPath) {
    const QByteArray from = QFile::encodeName(oldPath);
    const QByteArray to = QFile::encodeName(newPath);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the flag or the call is not supported here. Any other error, such as
    // EEXIST for a taken name, is the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link cannot replace either.
    if (QFileInfo(oldPath).isDir()) {
        // Folders cannot be hard-linked, so the new name is looked up instead, with errno set as
        // the flag would have set it.
        if (PathExists(newPath)) {
            errno = EEXIST;
            return false;
        }
        return std::rename(from.constData(), to.constData()) == 0;
    }
    // link fails with EEXIST when the new name is taken. Until the unlink below, both names lead
    // to the same file, so its content is never without a name.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// Call it right after the failure, before another call changes errno.
QString GetSystemErrorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Follows one link per round and stops after 40, so links that form a circle end too. The final
// target need not exist.
QString ResolveSymbolicLinks(const QString& path) {
    QString resolved = path;
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(resolved);
        if (!info.isSymLink())
            return resolved;
        const QByteArray name = QFile::encodeName(resolved);
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(name.constData(), target.data(), target.size());
        // A completely filled buffer may hold a cut-off target, so the path reached so far is
        // returned instead.
        if (n <= 0 || n >= target.size())
            return resolved;
        target.truncate(n);
        const QString next = QFile::decodeName(target);
        // A relative target counts from the folder of the link: "/a/b/link" leading to "../c"
        // becomes "/a/c".
        resolved =
            next.startsWith(u'/') ? next : QDir::cleanPath(info.absolutePath() + u'/' + next);
    }
    return resolved;
}

int WriteFileAtomically(const QString& requested, const QByteArray& bytes) {
    if (requested.isEmpty())
        return -1;
    // A link (a dotfile kept elsewhere) stays a link: its target gets the new content.
    const QString path = ResolveSymbolicLinks(requested);
    // The temporary file stands in the target's folder because rename cannot cross file systems.
    // mkstemp writes the name it chose into `temp`.
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return -1;
    // The content must be on the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    bool ok = WriteAllBytes(fd, bytes) && ::fsync(fd) == 0;
    // mkstemp makes the file private to the user: a replaced file keeps its own mode, a
    // new one gets the usual mode of a document.
    struct stat old;
    const bool existed = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    ::fchmod(fd, existed ? (old.st_mode & 07777) : 0644);
    // close comes first in the expression so that it runs even after a failed write.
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

// Rounds up to naps of 100 ms: 250 ms becomes 3 naps, 300 ms. `abort` is read before each nap, so
// a wait of 0 or less returns 0 without looking at it.
int WaitOrAbort(int ms, const std::atomic<int>* abort) {
    const int naps = ms <= 0 ? 0 : (ms + 99) / 100;
    for (int i = 0; i < naps; ++i) {
        if (abort && *abort)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

int DeleteOutputFile(const QString& path, const std::atomic<int>* abort,
                     const DeleteRetryPrompt& prompt) {
    if (!PathExists(path))
        return 0;
    // A file that vanished in the meantime counts as deleted. An abort during a wait ends the loop
    // with -1.
    return RetryDeletion(
        [&] { return DeleteFileIfExists(path) >= 0 || !PathExists(path) ? 0 : errno; },
        [&](int ms) { return WaitOrAbort(ms, abort) == 0; }, prompt);
}

// Returns 0 when deleted, 1 when the user declines another try, and -1 for anything else.
int RetryDeletion(const std::function<int()>& attempt, const std::function<bool(int ms)>& wait,
                  const DeleteRetryPrompt& prompt) {
    constexpr int kBusyRetries = 14; // fifteen attempts, a second apart
    int busyRetries = 0;
    for (;;) {
        const int error = attempt();
        if (error == 0)
            return 0;
        // A file that stays busy costs 15 attempts and 14 waits; the fifteenth failure falls
        // through and returns -1, as busy is not a refused access.
        if ((error == EBUSY || error == ETXTBSY) && busyRetries < kBusyRetries) {
            ++busyRetries;
            if (!wait(1000))
                return -1;
            continue;
        }
        // Waiting mends nothing else. Where access is refused, the user is asked (and may
        // try again once it is mended); anything else is reported at once.
        const bool denied = error == EACCES || error == EPERM || error == EROFS;
        if (!denied || !prompt)
            return -1;
        if (!prompt())
            return 1;
        // After the user's yes, a busy file gets its full number of retries again.
        busyRetries = 0;
    }
}

void SetDeleteRetryPrompt(DeleteRetryPrompt prompt) {
    std::lock_guard lock(g_promptLock);
    g_prompt = std::move(prompt);
}

// Gives a copy, so the caller runs the prompt without holding the lock, and a later
// SetDeleteRetryPrompt does not disturb it.
DeleteRetryPrompt CurrentDeleteRetryPrompt() {
    std::lock_guard lock(g_promptLock);
    return g_prompt;
}
