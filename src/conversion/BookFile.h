#pragma once

#include "PdfBook.h"

#include <QString>

#include <functional>
#include <vector>

// Writes a book under the name it is asked for, as a user can rely on: beside that name
// first, read back (every page of every part there), and only then renamed into place, so
// that a failed merge never leaves a damaged file under the name. An existing file of that
// name is replaced only when asked (`Replace`), and then only while it was there before
// `ReplaceBeforeNs` and nobody holds it (another run's book keeps its name), or when it is
// the book this one makes again (`OwnBook`); otherwise the book takes the next free name.
struct CBookFile {
    QString Output;
    CBookSettings Settings;
    bool Replace = false;
    qint64 ReplaceBeforeNs = -1;
    // The file at Output is this book as written before: it is made again under its name.
    std::function<bool()> OwnBook;
    // Names taken besides the files that exist (a run's own outputs).
    std::function<bool(const QString&)> Taken;

    // The path the book has, or "" with `reason`.
    QString Write(const std::vector<CBookPart>& parts, QString& reason) const;
};
