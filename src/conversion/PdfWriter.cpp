/*
 * Numbered PDF objects are appended to a file descriptor through a memory buffer, while the offset
 * of each is noted for the cross-reference table that ends the file. An object's number comes from
 * Reserve, its text goes between Begin and End, and Finish comes last. The first write error is
 * kept, and later output is dropped. ReadBackPageCount opens the result by path and goes the other
 * way, from the trailer to the catalog, the page tree and its pages. It searches for exact
 * spellings and spacing, so a change to the written form must be made on both sides.
 */
#include "PdfWriter.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kBufferSize = 1 << 16;
constexpr int64_t kXrefEntrySize = 20;

// The file as the reader of the written form sees it; each failure says where it was.
class CWrittenFile {
public:
    explicit CWrittenFile(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
        else
            m_size = info.st_size;
    }
    ~CWrittenFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CWrittenFile(const CWrittenFile&) = delete;
    CWrittenFile& operator=(const CWrittenFile&) = delete;

    QString Error() const { return m_error; }

    // Returns the number of pages, or -1 with the reason in m_error.
    int CountPages() {
        if (!m_error.isEmpty() || !ReadTable())
            return -1;
        std::string catalog;
        int pagesRoot = 0;
        if (!ReadObject(m_root, catalog) || !Has(catalog, "/Type /Catalog") ||
            !RefAfter(catalog, "/Pages ", pagesRoot))
            return Fail("the catalog has no page tree");
        std::string pages;
        if (!ReadObject(pagesRoot, pages) || !Has(pages, "/Type /Pages"))
            return Fail("the page tree is missing");
        const size_t open = pages.find("/Kids [");
        const size_t close = pages.find(']', open);
        long long count = -1;
        if (const size_t at = pages.find("/Count "); at != std::string::npos)
            count = std::atoll(pages.c_str() + at + 7);
        if (open == std::string::npos || close == std::string::npos)
            return Fail("the page tree has no pages");
        // "N 0 R" after "N 0 R": each kid is a page whose parent is the tree.
        const std::string parent = "/Parent " + std::to_string(pagesRoot) + " 0 R";
        const std::string kids = pages.substr(open + 7, close - open - 7);
        pages.clear();
        int found = 0;
        const char* at = kids.c_str();
        for (;;) {
            char* end = nullptr;
            // With "3 0 R 5 0 R", strtol reads 3, the next four characters are skipped, and it
            // passes the space to read 5. Where no digits are left, end stays at the start and the
            // loop stops.
            const long number = std::strtol(at, &end, 10);
            if (end == at)
                break;
            at = end;
            if (std::strncmp(at, " 0 R", 4) != 0)
                return Fail("the page tree is damaged");
            at += 4;
            std::string page;
            if (!ReadObject(static_cast<int>(number), page))
                return -1;
            const size_t type = page.find("/Type /Page");
            // "/Type /Page" is also the beginning of "/Type /Pages", so the twelfth character is
            // compared to refuse a nested tree node: the tree must be flat.
            if (type == std::string::npos || page.compare(type, 12, "/Type /Pages") == 0 ||
                !Has(page, parent))
                return Fail("object " + std::to_string(number) + " is not one of its pages");
            ++found;
        }
        // A missing /Count leaves count at -1, which no number of pages found can equal.
        if (found != count)
            return Fail("the page tree counts " + std::to_string(count) + " pages and holds " +
                        std::to_string(found));
        return found;
    }

private:
    int Fail(const std::string& why) {
        // The first reason stays, so a system error set by ReadAt is not replaced by the caller's
        // more general message.
        if (m_error.isEmpty())
            m_error = QString::fromStdString(why);
        return -1;
    }
    static bool Has(const std::string& text, const std::string& what) {
        return text.find(what) != std::string::npos;
    }
    static bool RefAfter(const std::string& text, const char* key, int& number) {
        const size_t at = text.find(key);
        if (at == std::string::npos)
            return false;
        number = std::atoi(text.c_str() + at + std::strlen(key));
        return number > 0;
    }
    // Reaching the end of the file is no failure: the text is then shorter than asked, and callers
    // must check its length or content.
    bool ReadAt(int64_t offset, size_t size, std::string& into) {
        into.resize(size);
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(m_fd, into.data() + got, size - got,
                                      static_cast<off_t>(offset + static_cast<int64_t>(got)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_error = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        into.resize(got);
        return true;
    }
    // The end of the file, the table's head and the trailer after its entries.
    bool ReadTable() {
        std::string tail;
        const int64_t tailSize = std::min<int64_t>(m_size, 1024);
        if (!ReadAt(m_size - tailSize, static_cast<size_t>(tailSize), tail))
            return false;
        const size_t start = tail.rfind("startxref\n");
        // Fail returns -1, which would convert to true here; the comma operator makes the result
        // false.
        if (start == std::string::npos || tail.find("%%EOF", start) == std::string::npos)
            return Fail("the file ends before its cross-reference table"), false;
        const long long xref = std::atoll(tail.c_str() + start + 10);
        std::string head;
        if (xref <= 0 || xref >= m_size || !ReadAt(xref, 32, head) ||
            head.compare(0, 7, "xref\n0 ") != 0)
            return Fail("the cross-reference table is not where the file says"), false;
        // The count includes entry 0, so the highest object number is one less.
        m_objects = std::atoll(head.c_str() + 7);
        const size_t line = head.find('\n', 7);
        if (m_objects <= 1 || line == std::string::npos)
            return Fail("the cross-reference table is damaged"), false;
        // For a table at 1000 that starts "xref\n0 6\n", the newline is at index 8, so entry 0 is
        // at 1009, object 2's entry at 1049 and the trailer at 1129.
        m_entries = xref + static_cast<int64_t>(line) + 1;
        std::string trailer;
        // The space after the size keeps "/Size 6" from matching "/Size 60".
        if (!ReadAt(m_entries + m_objects * kXrefEntrySize, 512, trailer) ||
            trailer.compare(0, 8, "trailer\n") != 0 ||
            !Has(trailer, "/Size " + std::to_string(m_objects) + ' ') ||
            !RefAfter(trailer, "/Root ", m_root))
            return Fail("the trailer is damaged"), false;
        return true;
    }
    // Object `number`'s text from its offset to its "endobj".
    bool ReadObject(int number, std::string& text) {
        const std::string name = "object " + std::to_string(number);
        std::string entry;
        if (number <= 0 || number >= m_objects ||
            !ReadAt(m_entries + number * kXrefEntrySize, kXrefEntrySize, entry))
            return Fail(name + " is not in the cross-reference table"), false;
        const long long offset = std::atoll(entry.c_str());
        const std::string begin = std::to_string(number) + " 0 obj";
        // In "0000001234 00000 n \n" the character at 17 tells an object in use from a free entry.
        if (entry.size() != kXrefEntrySize || entry[17] != 'n' || offset <= 0 || offset >= m_size ||
            !ReadAt(offset, 4096, text) || text.compare(0, begin.size(), begin) != 0)
            return Fail(name + " is not where the cross-reference table says"), false;
        std::string more;
        // The whole text is searched again after each block, so an "endobj" split between two
        // reads is found.
        while (text.find("endobj") == std::string::npos) {
            const int64_t next = offset + static_cast<int64_t>(text.size());
            if (next >= m_size || !ReadAt(next, 1 << 16, more) || more.empty())
                return Fail(name + " has no end"), false;
            text += more;
        }
        text.resize(text.find("endobj"));
        return true;
    }

    int m_fd = -1;
    int64_t m_size = 0;
    int64_t m_entries = 0; // the offset of the table's entry 0
    int64_t m_objects = 0;
    int m_root = 0;
    QString m_error;
};
} // namespace

int CPdfWriter::ReadBackPageCount(const QString& path, QString& error) {
    CWrittenFile file(path);
    const int pages = file.CountPages();
    if (pages < 0)
        error = file.Error();
    return pages;
}

CPdfWriter::CPdfWriter(int fd) : m_fd(fd) {
    m_buffer.reserve(kBufferSize);
    // A binary comment in the header tells a reader that the file is not text.
    Write("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
}

// Object N's offset is kept at index N - 1. The number can be referred to before its object is
// written; -1 marks one not begun yet.
int CPdfWriter::Reserve() {
    m_offsets.push_back(-1);
    return static_cast<int>(m_offsets.size());
}

void CPdfWriter::Begin(int number) {
    m_offsets[number - 1] = m_offset;
    Write(std::to_string(number) + " 0 obj\n");
}

void CPdfWriter::End() {
    Write("\nendobj\n");
}

void CPdfWriter::Write(const char* data, size_t size) {
    // This counts buffered bytes too, so it is the position in the finished file, not what has
    // been written so far.
    m_offset += static_cast<int64_t>(size);
    if (!m_error.isEmpty())
        return;
    if (m_buffer.size() + size > kBufferSize)
        Flush();
    // Anything buffered was flushed above, since with a block this large it exceeds the limit;
    // assign therefore overwrites nothing.
    if (size >= kBufferSize) {
        m_buffer.assign(data, size);
        Flush();
    } else {
        m_buffer.append(data, size);
    }
}

void CPdfWriter::Flush() {
    const char* data = m_buffer.data();
    size_t left = m_buffer.size();
    // write may take only part of the data, so the loop goes on with the rest.
    while (left > 0 && m_error.isEmpty()) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero bytes written counts as an error, as retrying could loop forever.
            m_error = n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                            : QStringLiteral("nothing was written");
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    m_buffer.clear();
}

void CPdfWriter::Finish(int root, int info, const std::string& id) {
    // Taken before the table is written, because startxref must give the table's own position.
    const int64_t xref = m_offset;
    Write("xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n0000000000 65535 f \n");
    char line[32];
    for (const int64_t offset : m_offsets) {
        // A number reserved but never begun still gets a free entry; leaving it out would shift
        // the entries of all later objects.
        if (offset < 0)
            std::snprintf(line, sizeof line, "0000000000 65535 f \n");
        else
            std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offset));
        // Each entry must be exactly 20 bytes, since readers find entry N by multiplication.
        Write(line, 20);
    }
    Write("trailer\n<< /Size " + std::to_string(m_offsets.size() + 1) + " /Root " +
          std::to_string(root) + " 0 R /Info " + std::to_string(info) + " 0 R /ID [<" + id + "> <" +
          id + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    // Without this, the end of the file would stay in the buffer.
    Flush();
}
