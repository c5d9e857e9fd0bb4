#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// Writes a PDF file object by object as it goes, so that a file of many thousand pages never
// has to be held in memory: objects are numbered when first needed and written in any
// order, then the cross-reference table and the trailer end the file. Every failed write is
// kept to be told at the end; nothing throws.
class CPdfWriter {
public:
    explicit CPdfWriter(int fd);
    CPdfWriter(const CPdfWriter&) = delete;
    CPdfWriter& operator=(const CPdfWriter&) = delete;

    // A new object number (from 1).
    int Reserve();
    // Starts object `number`; its value follows, then End().
    void Begin(int number);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Write(const char* data, size_t size);
    void End();
    // The cross-reference table and the trailer, then everything flushed. Objects reserved
    // but never written are free entries.
    void Finish(int root, int info, const std::string& id);

    // The first failure's reason; "" when every byte was written.
    QString Error() const { return m_error; }

    // Reads a file this writer wrote back from the disk as a reader finds its pages: the
    // trailer, the cross-reference table, the catalog, the page tree and each page object at
    // the offset the table gives. Its page count, or -1 with the reason. A couple of reads
    // per page and memory for the list of pages alone, however large the file: a reader
    // that loads the whole table would hold hundreds of MiB for a book of many thousand
    // tagged pages.
    static int ReadBackPageCount(const QString& path, QString& error);

private:
    void Flush();

    int m_fd;
    std::string m_buffer;
    int64_t m_offset = 0;
    std::vector<int64_t> m_offsets; // by object number - 1; -1 not written
    QString m_error;
};
