#pragma once

#include <QByteArray>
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

// Creates `path` as a new, empty file; a file or folder already there is never opened.
// 0, or the errno of the failure (EEXIST when the name is taken).
int CreateNewFile(const QString& path);

// An empty file that holds a name until the real file is renamed over it.
class CFilePlaceholder {
public:
    // Creates it as a new file; false when the name is taken or the file cannot be made
    // (LastError tells why).
    bool Create(const QString& path);
    int LastError() const { return m_error; }
    // Whether it was made at this path.
    bool IsHeldAt(const QString& path) const { return !m_path.isEmpty() && m_path == path; }
    // Removes it, but only while it is still the empty file made here.
    void Remove();

private:
    QString m_path;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    int m_error = 0;
};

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
