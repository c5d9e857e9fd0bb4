#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// The lines of a list of addresses or files, as every list the program takes is read (a
// list file, standard input, an imported file, pasted or dropped text): a line ends at a
// line feed, a carriage return and line feed, or a lone carriage return, whatever the
// other lines do; each line is trimmed; blank lines and lines whose first non-blank
// character is "#" are left out. A file is UTF-8 (a byte-order mark is dropped) or UTF-16
// with its byte-order mark. A NUL character or bytes that are not such text make the
// whole list unreadable, so that no line is lost or joined to another unseen.
struct CTextLines {
    QStringList Lines;
    // Why the text is not a list, naming the line ("line 3 holds a NUL byte"); empty when
    // it is one.
    QString Error;
    bool Ok() const { return Error.isEmpty(); }
};

// From a file's bytes.
CTextLines SplitTextLines(const QByteArray& bytes);
// From text that is text already (the clipboard's, a drop's).
CTextLines SplitTextLines(const QString& text);
// From a file, or what is left to read of an open device (standard input); the error also
// says when it cannot be read or is larger than 256 MiB.
CTextLines ReadTextLines(const QString& path);
CTextLines ReadTextLines(QIODevice& device);
// From a descriptor read to its end, however long its writer pauses: a pipe is read until
// every writer has closed it. The wait ends early, with an error, once `stopFd` (-1: none)
// becomes readable.
CTextLines ReadTextLinesToEnd(int fd, int stopFd = -1);
