#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

// 1 the file did not exist, 0 deleted, -1 deletion failed (errno tells why).
int DeleteFileIfExists(const QString& path);

// Deletes a file, or a folder with everything in it, permanently. 0 done, -1 failed.
int ShellDeleteFile(const QString& path);

// Renames a file or folder; never replaces an existing target. 0 done, -1 failed.
int RenameFile(const QString& oldPath, const QString& newPath);
// The same in one step: true when renamed; false with errno set (EEXIST when the new
// name is taken).
bool RenameNoReplace(const QString& oldPath, const QString& newPath);

// Holds an output's name until the real file is renamed over it: a new empty file made for
// it, or a file that was there and is to be replaced. Either is locked while held (flock),
// so that another process, on this machine or another that shares the folder, can tell a
// name a live Corvala holds from a file it may replace.
class CFilePlaceholder {
public:
    CFilePlaceholder() = default;
    ~CFilePlaceholder() { Release(); }
    CFilePlaceholder(const CFilePlaceholder&) = delete;
    CFilePlaceholder& operator=(const CFilePlaceholder&) = delete;

    // Creates it as a new file; false when the name is taken or the file cannot be made
    // (LastError tells why).
    bool Create(const QString& path);
    // Holds a file that is there, to be replaced: only a regular file whose time is before
    // `before` (nanoseconds since the epoch on the file system's clock; -1 any time), that
    // nobody else holds. false otherwise (LastError: EEXIST when it is another's to keep).
    bool HoldExisting(const QString& path, qint64 before);
    int LastError() const { return m_error; }
    // Whether it holds this path.
    bool IsHeldAt(const QString& path) const { return !m_path.isEmpty() && m_path == path; }
    // Removes a file it made, but only while it is still the empty file made here; lets go
    // of a file it held to replace.
    void Remove();
    // Lets go of the name (the real file is there now).
    void Release();

private:
    void Hold(int fd, const QString& path, unsigned long long device, unsigned long long inode,
              bool made);

    QString m_path;
    int m_fd = -1;
    bool m_made = false; // made here (not a file that was there)
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    int m_error = 0;
};

// A hidden file a run keeps in its output folder while it lasts, locked. Its time, on the
// folder's own clock (whatever the machines' clocks say), is when the run began; a file
// written in the folder since, by this run or any other that was going when this one
// began, is newer than Since(). Markers left by runs that ended (killed) are removed.
class CRunMarker {
public:
    CRunMarker() = default;
    ~CRunMarker();
    CRunMarker(const CRunMarker&) = delete;
    CRunMarker& operator=(const CRunMarker&) = delete;

    bool Create(const QString& folder);
    // Nanoseconds since the epoch, the earliest start of this run and of the runs still
    // going in the folder when it began; -1 without a marker.
    qint64 Since() const { return m_since; }
    // Nanoseconds since the epoch when this run's own marker was made; -1 without one.
    qint64 Made() const { return m_made; }
    // Whether another run in the folder may still be going: one holds its marker, or made
    // its marker after this one and may not have locked it yet. The markers of runs that
    // ended (unlocked, made before this one: their runs would have locked them long since)
    // go. true without a marker of its own.
    bool OthersMayRun() const;

private:
    QByteArray m_path;
    int m_fd = -1;
    qint64 m_since = -1;
    qint64 m_made = -1;
};

// One entry of a folder.
struct CFolderEntry {
    QString Source;   // its local file source (see LocalFileSource): a path or a file: address
    QString Name;     // its name as it reads (ReadableLocalPath)
    bool Dir = false; // a folder itself, not a link to one
};
// The entries of the folder that `folder` (a local file source) names, without "." and
// "..", read by the bytes of their names: a name that is not UTF-8 is listed too, where
// QDir leaves it out without a word. Files are what is not a folder and is there (a link to
// a file too; not one that leads nowhere or to a folder). false when the folder cannot be
// read (errno tells why).
bool ListFolder(const QString& folder, QList<CFolderEntry>& entries);

// Whether a local file source names a folder (or a link to one).
bool IsLocalFolder(const QString& source);
// Whether anything is there by the name a local file source gives.
bool LocalPathExists(const QString& source);

// A file's modification time in nanoseconds since the epoch; -1 when it cannot be read.
qint64 FileTimeNs(const QString& path);

// Opens a new file named `path` + `infix` + six random characters, for writing. Its mode
// is that of any new document of the user (the umask applies). The descriptor, or -1 with
// errno set; `created` receives the file's name.
int CreateFileBeside(const QString& path, const char* infix, QByteArray& created);

// Writes all of `bytes` to a descriptor, going on after short writes and interruptions.
bool WriteAllBytes(int fd, const QByteArray& bytes);

// Asked when a file cannot be deleted because access is refused: true to try again.
using DeleteRetryPrompt = std::function<bool()>;

// Deletes a file. A file that is busy for a moment is tried again, a second apart, for
// up to fifteen seconds; refused access (a read-only folder or file system, say) is asked
// about through the prompt, which may try again, and anything else is reported at once.
// The waits end early when `abort` is set. 0 deleted or absent, 1 the user gave up,
// -1 failed.
int DeleteOutputFile(const QString& path, const std::atomic<int>* abort,
                     const DeleteRetryPrompt& prompt = {});

// The retry rule of DeleteOutputFile: `attempt` deletes and returns 0 or the errno,
// `wait` sleeps and returns false when aborted.
int RetryDeletion(const std::function<int()>& attempt, const std::function<bool(int ms)>& wait,
                  const DeleteRetryPrompt& prompt);

// The prompt used when a task deletes its own unfinished output; the desktop program
// sets one that asks the user. None means the failure is reported.
void SetDeleteRetryPrompt(DeleteRetryPrompt prompt);
DeleteRetryPrompt CurrentDeleteRetryPrompt();

// Sleeps `ms` in naps of 100 ms, testing the flag before each. 1 when the flag was set.
int WaitOrAbort(int ms, const std::atomic<int>* abort);

// The text of the last system error (errno) of this thread.
QString GetSystemErrorText();

// The file a path names once every symbolic link on its way is followed (the path itself
// when it is no link, or when a link cannot be read).
QString ResolveSymbolicLinks(const QString& path);

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over
// `path`, so that `path` always holds either the old or the complete new content. When
// `path` is a symbolic link, its target is written so and the link stays as it is.
// 0 written, -1 failed (the old file, if any, is untouched).
int WriteFileAtomically(const QString& path, const QByteArray& bytes);
