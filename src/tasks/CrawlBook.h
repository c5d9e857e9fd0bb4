#pragma once

#include "conversion/PdfBook.h"

#include <QString>

#include <vector>

// A crawl into one PDF that is not over: its book, and the PDFs of the pages it holds,
// kept in a hidden folder beside the book until the crawl is over, so that each run of the
// crawl (after a stop, after a restart) makes the one book again from all of them rather
// than a second book beside the first. Kept in the list's file.
struct CCrawlBook {
    QString Path; // the book as last written
    // What it was when written: a file of that name that is not this any more is the
    // user's (replaced or edited), never written over.
    qint64 Size = -1;
    qint64 TimeNs = -1;
    std::vector<CBookPart> Parts; // the pages' PDFs, in the order the book has them

    bool IsEmpty() const { return Path.isEmpty(); }
    // Whether the file at Path is still the book as written.
    bool IsOnDisk() const;
    // Records the book just written at `path`.
    void Written(const QString& path);
    // The hidden folder beside a book where its pages wait: ".NAME.pages".
    static QString PagesFolder(const QString& bookPath);
};
