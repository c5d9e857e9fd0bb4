#pragma once

#include <QString>

class QUrl;

#include <cstdint>
#include <functional>

// Output file names derived from titles, addresses and local names: characters that are
// not allowed or not wise in a file name are replaced, invisible format characters (text
// direction overrides, byte order marks) dropped, blanks trimmed, the length bounded.
void MakeValidFileName(QString& name);
// Cut to at most `units` UTF-16 units, between two characters as the reader sees them
// (never inside an emoji or a letter with its accents).
void TruncateText(QString& text, qsizetype units);

// A title under which no file or folder "<folder>/<title>.<extension>" exists yet:
// the title itself, else "title (1)", "title (2)", ...
QString GetUniqueFileTitle(const QString& folder, const QString& title, QString extension);
// The same, where `taken` tells whether a path is already in use.
QString GetUniqueFileTitle(const QString& folder, const QString& title, QString extension,
                           const std::function<bool(const QString&)>& taken);
// The same, but a title numbered already goes on from its number: "all (1)" when taken
// gives "all (2)", not "all (1) (1)" (for names this program numbered, such as a merged
// PDF's name kept from an earlier run).
QString GetNextFreeFileTitle(const QString& folder, const QString& title, QString extension,
                             const std::function<bool(const QString&)>& taken);
// The path itself when `taken` says it is free, else the same folder and extension with
// the next free title ("all (1).pdf", ...; see GetNextFreeFileTitle).
QString GetUniqueFilePath(const QString& path);
QString GetUniqueFilePath(const QString& path, const std::function<bool(const QString&)>& taken);

// 1 the folder already existed, 0 created with any missing parents, -1 failed.
int CreateFolderPath(const QString& path);

// The extension with its dot ("" when none); with dropDot, without its leading dots.
QString GetFileExtension(const QString& path, bool dropDot);
// The last element of a path.
QString GetFileNameFromPath(const QString& path);
// The file name without folder and extension.
QString GetFileTitleFromPath(const QString& path);
// The path without its last element; empty for the root or a bare name.
QString GetParentFolder(const QString& path);

// Windows' short 8.3 names do not exist here: an existing path is its own short form.
int GetShortPath(const QString& path, QString& out);
// Size in bytes, or -1 when the file cannot be queried.
int64_t GetFileSize64(const QString& path);
// The user's documents folder, created when missing.
QString GetMyDocumentsFolder();
// A new unique path in the temporary folder, without extension.
QString GetTempFilePath();

// The element after the last '\\', '/' or ':' that is followed by something other than a
// separator; used for addresses, where those three end an element.
QString FindUrlFileName(const QString& text);
// The extension with its dot as the shell finds it: the last '.' after the last
// separator or blank; "" when none.
QString FindExtension(const QString& text);

// Local files whose names are not UTF-8 (a Latin-1 "caf\xe9.html"): Qt reads such a name
// with U+FFFD in place of each byte it cannot decode, and a QString of that no longer names
// the file. A task, a task list file and a report hold a local file as its "source": its
// path when the bytes are UTF-8, as always; otherwise its file: address, with every byte
// but the unreserved ones and '/' percent-encoded ("file:///docs/caf%E9.html"), which
// names the same bytes in plain ASCII and is what Chromium opens.
QString LocalFileSource(const QByteArray& absolutePath);
// The source of a file: address that names a file of this machine (a dropped or copied
// file): LocalFileSource of its bytes, where QUrl::toLocalFile would read those that are not
// UTF-8 as U+FFFD. Another host's address gives toLocalFile's "//host/path".
QString LocalFileSourceOf(const QUrl& url);
// The file: address (LocalFileSource) of a command line argument that is not UTF-8, taken
// as a path from the current folder; empty for the others. Qt reads such an argument with
// U+FFFD in place of each byte it cannot decode, which names no file.
QString FileAddressOfArgument(const char* argument);
// Whether a source is a file: address rather than a path.
bool IsFileAddress(const QString& source);
// The bytes of the path a source names (empty for a file: address of another host).
QByteArray LocalFileBytes(const QString& source);
// The path to read and to name things after: each byte that is not UTF-8 read as '_'
// (a replacement a file name can hold and a shell can type, unlike the bytes themselves).
QString ReadableLocalPath(const QString& source);
// The folder that holds it, as a QString path (GetParentFolder); empty when no QString
// names that folder (its name is not UTF-8).
QString LocalFileFolder(const QString& source);

bool PathExists(const QString& path);
// A name that stays in its folder: not empty, no '/' or NUL, not "." or "..".
bool IsPlainFileName(const QString& name);
