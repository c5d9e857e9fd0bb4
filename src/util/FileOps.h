#pragma once

#include <QByteArray>
#include <QString>

// 1 the file did not exist, 0 deleted, -1 deletion failed (errno tells why).
int DeleteFileIfExists(const QString& path);

// Deletes a file, or a folder with everything in it, permanently. 0 done, -1 failed.
int ShellDeleteFile(const QString& path);

// Renames a file or folder; never replaces an existing target. 0 done, -1 failed.
int RenameFile(const QString& oldPath, const QString& newPath);

// Writes all of `bytes` to a descriptor, going on after short writes and interruptions.
bool WriteAllBytes(int fd, const QByteArray& bytes);

// The text of the last system error (errno) of this thread.
QString GetSystemErrorText();

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over
// `path`, so that `path` always holds either the old or the complete new content.
// 0 written, -1 failed (the old file, if any, is untouched).
int WriteFileAtomically(const QString& path, const QByteArray& bytes);
