#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Text encodings. The "ANSI" code page is the locale's 8-bit encoding.
// Each returns the count of characters (or bytes) including a terminator, or -1 for
// empty input or a failed conversion; out is emptied first.
int AnsiToWide(const QByteArray& bytes, QString& out);
int Utf8ToWide(const QByteArray& bytes, QString& out);
int WideToAnsi(const QString& text, QByteArray& out);

// The characters strictly between the first `open` at or after `start` and the first
// `close` after it; returns the index just past `close`, or -1.
int ExtractBetween(const QString& text, QString& out, QChar open, QChar close, int start);

// Appends the pieces of `text` between separators to `out`; returns the new size of `out`,
// or -1 for an empty text or separator. A separator at the very end adds no empty piece.
int SplitString(const QString& text, QStringList& out, const QString& separator, bool trim,
                bool skipEmpty);

// A byte count as kilobytes, rounded up, with thousands grouped: "1,234 KB".
QString FormatKBSize(int64_t bytes);

// 32 lower-case hexadecimal digits of a new random GUID; 0, or -1 on failure.
int CreateGuidString(QString& out);
