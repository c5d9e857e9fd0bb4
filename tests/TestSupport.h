#pragma once

#include <QByteArray>
#include <QString>

// The test's own temporary folder; HOME and the XDG folders live inside it.
QString TestRoot();
// A fresh empty folder inside the test root.
QString MakeTestFolder(const QString& name);
void WriteBytes(const QString& path, const QByteArray& bytes);
// What `pdfinfo` prints about a PDF, and its page count (-1 when it cannot be read).
QString PdfInfo(const QString& path);
int PdfPages(const QString& path);
// The text of a PDF (of one page of it, counted from 1), as `pdftotext` reads it.
QString PdfText(const QString& path, int page = 0);
QByteArray ReadBytes(const QString& path);

#include <ostream>

// Readable strings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns `done()`.
// The time limit only keeps a broken test from hanging; it never measures speed.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000);

class CTaskListRunner;
// Asks the list's run to stop and runs the event loop until it has ended (as a window
// would); RequestStop's answer: 0 asked, 1 idle.
int StopAndWait(CTaskListRunner& runner);
