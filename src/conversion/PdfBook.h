#pragma once

#include <QString>

#include <vector>

// One input of a merged PDF.
struct CBookPart {
    QString Path;    // a page's PDF, or a merged PDF of an earlier run
    QString Address; // the page's address or local file; "" for an earlier merged PDF
    // The title of its outline entry; "" takes the PDF's own title, else its file's name.
    QString Title;
    // A merged PDF of an earlier run: its outline is taken as it stands, with no entry of
    // its own.
    bool IsBook = false;
};

struct CBookSettings {
    QString Title;           // the document's title; "" takes the first page's
    bool NestBySite = false; // the outline by host and folder, not one flat list
    // Each page shows its number in the book and the book's count ("7/120") at the right
    // of its footer, where Chromium writes a page's own; the parts were printed without.
    bool PageNumbers = false;
};

struct CBookResult {
    QString Error; // empty when the merged file is whole
    int Pages = 0;
};

// Writes the parts, in order, as one PDF into the file at `path` (made by the caller): the
// pages as they were printed (their content byte for byte, with the book's page numbers
// when asked for: an earlier book's are replaced), an outline with an entry for
// each part (its own outline under it), and links between the merged pages turned into
// jumps inside the file. The file is flushed to disk and read back: the result is a success
// only when it opens and holds every page of every part.
CBookResult WriteBook(const std::vector<CBookPart>& parts, const CBookSettings& settings,
                      const QString& path);

// The program's name and version, as a merged PDF names its producer.
QString BookProducer();
