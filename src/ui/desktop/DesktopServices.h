#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The desktop's own programs: the file manager, the mail program, the browser, and the
// session's power-off. A QGuiApplication must exist for the opening operations.

// Opens a folder in the file manager; `failed` as for OpenFileWithDesktop. 0.
int OpenFolderInExplorer(const QString& folder,
                         std::function<void(const QString& reason)> failed = {});
// Shows a file selected in its folder (the file manager's D-Bus interface), or opens the
// folder when no file manager answers; `failed` as for OpenFileWithDesktop. 0.
int SelectFileInExplorer(const QString& file,
                         std::function<void(const QString& reason)> failed = {});
// The mailto address of a new mail; subject and body are percent-encoded.
QUrl MakeMailUrl(const QString& address, const QString& subject, const QString& body);
// Opens a new mail in the user's mail program. 0.
int SendMail(const QString& address, const QString& subject, const QString& body = QString());
// Opens an address or a file with the desktop's default program. true when it started.
bool OpenWithDesktop(const QUrl& url);
// Opens a local file with the desktop's program for it (xdg-open), without waiting for
// that program; `failed` runs on this thread with a reason when no program took the file
// (xdg-open missing, or ending with a failure).
void OpenFileWithDesktop(const QString& path, std::function<void(const QString& reason)> failed);
// The same for an address (a web page in the browser, a folder in the file manager).
void OpenUrlWithDesktop(const QUrl& url, std::function<void(const QString& reason)> failed);
// Asks the login manager to power the machine off. 1 when it accepted, else 0.
int ShutDownComputer();
// Tests keep the machine running: while a hook is set, it is called instead.
void SetShutDownHook(std::function<int()> hook);
