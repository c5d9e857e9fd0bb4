#pragma once

#include <QString>

// Why a file that claims to be a PDF cannot be opened as one by a reader (no "%PDF-" at its
// start, no document a reader can rebuild, no page), or "" when it can. It reads the file:
// not for the main thread when the file may be large.
QString PdfReadProblem(const QString& path);

// The pages of a PDF file, or -1 when it cannot be read (it reads the file: not for the main
// thread).
int PdfPageCount(const QString& path);
