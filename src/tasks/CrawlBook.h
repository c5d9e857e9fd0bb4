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

// The book a stopped run of a list's book wrote of the pages it had, recorded beside those
// pages in their hidden folder: the next run of that book makes it again in its place, with
// every page, while the file of that name is still that very file. A file is known by its
// device and inode (the file itself, not its name: a file put in its place has others), its
// size and its modification time in nanoseconds (any write to it changes the time): a file
// the user replaced, rewrote or linked there is theirs and never written over.
struct CPartialBook {
    QString Path;
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = -1;
    qint64 TimeNs = -1;

    bool IsEmpty() const { return Path.isEmpty(); }
    // The regular file at `path` (not through a link) as it is now; empty when none is.
    static CPartialBook Of(const QString& path);
    // Whether the file at Path is still the book as recorded.
    bool IsOnDisk() const;
    // The record in a book's pages folder: written, read (empty when there is none, or it
    // cannot be read), removed.
    bool Save(const QString& pagesFolder) const;
    static CPartialBook Load(const QString& pagesFolder);
    static void Forget(const QString& pagesFolder);
    // The record's name there: hidden, as no page's PDF is named with a leading dot.
    static constexpr QLatin1StringView kRecordName{".partial-book"};
};
