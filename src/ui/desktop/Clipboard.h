#pragma once

#include <QString>
#include <QStringList>

// The system clipboard. A QGuiApplication must exist.

// Appends the local files on the clipboard; the new size of `files`, or -1 when it holds
// no file list.
int GetClipboardFiles(QStringList& files);
// 1 when the clipboard had text (put in `out`, trimmed when asked), else 0.
int GetClipboardText(QString& out, bool trim);
// 0 for an empty text, else 1 once the text is on the clipboard.
int SetClipboardText(const QString& text);
