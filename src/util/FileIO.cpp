/*
 * Reads and writes bytes through one interface, over a POSIX descriptor or a growing heap buffer,
 * and handles whole text files on top of that. Each object has a current position that reads,
 * writes and seeks move; the kernel keeps it for a disk file, m_position for a buffer.
 * ReadTextFile gets its bytes from ReadFileBytes, which uses CDiskFileIO and a CAutoDeleteBuffer,
 * and then decodes them. WriteTextLines joins its lines for WriteTextFile, which encodes the text
 * and hands it to WriteFileAtomically rather than to CDiskFileIO.
 */
#include "FileIO.h"

#include "FileOps.h"
#include "StringUtil.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// ---- CDiskFileIO ----

CDiskFileIO::~CDiskFileIO() {
    Close();
}

int CDiskFileIO::Open(const QString& path, int flags, int mode) {
    // Releases a descriptor still held from an earlier Open; if the new open fails, the object is
    // therefore closed.
    Close();
    m_fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode);
    return m_fd >= 0 ? 0 : -1;
}

int CDiskFileIO::Close() {
    if (m_fd < 0)
        return 1;
    const int rc = ::close(m_fd);
    // Forgotten even when close reports an error: the number may already belong to another file,
    // which a second close would hit.
    m_fd = -1;
    return rc == 0 ? 0 : -1;
}

int64_t CDiskFileIO::GetSize() {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

int64_t CDiskFileIO::SetSize(int64_t size) {
    // The seek comes first, so the position ends at the new size and a negative size fails before
    // the file is touched.
    if (m_fd < 0 || Seek(size, 0) < 0 || ::ftruncate(m_fd, size) != 0)
        return -1;
    return GetSize();
}

int64_t CDiskFileIO::Tell() {
    return Seek(0, 1);
}

int64_t CDiskFileIO::SeekTo(int64_t position) {
    return Seek(position, 0);
}

int64_t CDiskFileIO::Seek(int64_t distance, int origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // The range test must precede the table lookup, which origin indexes directly.
    if (m_fd < 0 || origin < 0 || origin > 2)
        return -1;
    const off_t pos = ::lseek(m_fd, distance, kWhence[origin]);
    return pos < 0 ? -1 : pos;
}

int CDiskFileIO::Read(void* buffer, uint32_t count, uint32_t* done) {
    if (done)
        *done = 0;
    if (m_fd < 0)
        return -1;
    ssize_t n;
    // A signal arriving before any data is no failure, so the read is repeated. It may still
    // deliver fewer bytes than asked; callers needing all of them must loop.
    do {
        n = ::read(m_fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    if (done)
        *done = static_cast<uint32_t>(n);
    return n > 0 ? 0 : 1;
}

int CDiskFileIO::Write(const void* buffer, uint32_t count, uint32_t* done) {
    if (done)
        *done = 0;
    if (m_fd < 0)
        return -1;
    const char* p = static_cast<const char*>(buffer);
    uint32_t written = 0;
    // One write may take only part of the data: if 4096 of 10000 bytes go out, the next round
    // offers the remaining 5904. On failure `done` tells how many got through.
    while (written < count) {
        const ssize_t n = ::write(m_fd, p + written, count - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (done)
                *done = written;
            return -1;
        }
        written += static_cast<uint32_t>(n);
    }
    if (done)
        *done = written;
    return 0;
}

int CDiskFileIO::Flush() {
    if (m_fd < 0)
        return 1;
    return ::fsync(m_fd) == 0 ? 0 : -1;
}

// ---- CMemoryFileIO ----

CMemoryFileIO::CMemoryFileIO(int growStep) : m_growStep(growStep) {}

CMemoryFileIO::~CMemoryFileIO() {
    if (m_buffer)
        Close();
}

int CMemoryFileIO::Close() {
    if (m_ownsBuffer)
        std::free(m_buffer);
    m_buffer = nullptr;
    m_position = m_capacity = m_size = 0;
    return 0;
}

int CMemoryFileIO::Reserve(uint64_t needed) {
    if (needed <= m_capacity)
        return 1;
    // A step of 0 or less makes a buffer that cannot grow, and keeps the division below from
    // dividing by zero.
    if (m_growStep <= 0)
        return -1;
    const uint64_t step = static_cast<uint64_t>(m_growStep);
    // Rounds up to whole steps, in 64 bits so that the sum cannot wrap: with step 4096, 5000 bytes
    // needed give 8192.
    const uint64_t capacity = (needed + step - 1) / step * step;
    if (capacity > UINT32_MAX)
        return -1;
    // Kept in a separate pointer because a failed realloc leaves the old block valid and still
    // owned by m_buffer.
    auto* grown = static_cast<uint8_t*>(std::realloc(m_buffer, capacity));
    if (!grown)
        return -1;
    // realloc leaves the added bytes undefined; SetSize and writes beyond the end rely on their
    // being zero.
    std::memset(grown + m_capacity, 0, capacity - m_capacity);
    m_buffer = grown;
    m_capacity = static_cast<uint32_t>(capacity);
    return 0;
}

void CMemoryFileIO::ZeroFill() {
    if (m_buffer)
        std::memset(m_buffer, 0, m_capacity);
}

int CMemoryFileIO::Write(const void* buffer, uint32_t count, uint32_t* done) {
    if (done)
        *done = 0;
    // Unlike the disk version, an empty write counts as a failure.
    if (count == 0 || !buffer)
        return -1;
    const uint64_t end = uint64_t(m_position) + count;
    if (Reserve(end) < 0)
        return -1;
    std::memcpy(m_buffer + m_position, buffer, count);
    m_position = static_cast<uint32_t>(end);
    // Overwriting inside the data keeps the size. A write beyond the end leaves a gap of zeros:
    // size 10, position 20 and 5 bytes give size 25.
    if (m_position > m_size)
        m_size = m_position;
    if (done)
        *done = count;
    return 0;
}

int CMemoryFileIO::Read(void* buffer, uint32_t count, uint32_t* done) {
    if (done)
        *done = 0;
    if (count == 0)
        return -1;
    // Exactly at the end the result is 0 with `done` 0, so a loop reading to the end must watch
    // `done` as well.
    if (m_position > m_size)
        return 1;
    const uint32_t n = std::min(count, m_size - m_position);
    if (n > 0)
        std::memcpy(buffer, m_buffer + m_position, n);
    m_position += n;
    if (done)
        *done = n;
    return 0;
}

int64_t CMemoryFileIO::Seek(int64_t distance, int origin) {
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = m_position;
        break;
    case 2:
        base = m_size;
        break;
    default:
        return -1;
    }
    const int64_t pos = base + distance;
    // A position beyond the size is allowed; the buffer grows only when something is written
    // there.
    if (pos < 0 || pos > UINT32_MAX)
        return -1;
    m_position = static_cast<uint32_t>(pos);
    return pos;
}

int64_t CMemoryFileIO::SeekTo(int64_t position) {
    return Seek(position, 0);
}

int64_t CMemoryFileIO::SetSize(int64_t size) {
    if (size < 0 || size > UINT32_MAX)
        return -1;
    const auto n = static_cast<uint32_t>(size);
    // Growing within the capacity needs no clearing, as those bytes are already zero. The position
    // moves only if it would lie beyond the new size.
    if (n > m_capacity && Reserve(n) < 0)
        return -1;
    if (n < m_size && m_buffer)
        std::memset(m_buffer + n, 0, m_size - n); // keep the tail zero
    if (m_position > n)
        m_position = n;
    m_size = n;
    return m_size;
}

int CMemoryFileIO::CopyFrom(const CMemoryFileIO& other) {
    if (SetSize(other.m_size) < 0)
        return -1;
    m_position = 0;
    // Write refuses a count of 0, so an empty source has to end here as a success.
    if (other.m_size == 0)
        return 0;
    return Write(other.m_buffer, other.m_size, nullptr);
}

// ---- scope owners ----

CAutoDeleteBuffer::CAutoDeleteBuffer(size_t size) {
    // At least one byte is requested, so a null Pointer means that memory ran out, even for size
    // 0.
    Pointer = std::calloc(size ? size : 1, 1);
    Size = Pointer ? static_cast<int64_t>(size) : 0;
}

CAutoDeleteBuffer::~CAutoDeleteBuffer() {
    // Whoever clears OwnsBuffer takes the block over and must release it with free.
    if (OwnsBuffer) {
        std::free(Pointer);
        Pointer = nullptr;
        Size = 0;
    }
}

CAutoDeleteFile::CAutoDeleteFile(const QString& path, bool deleteFile, bool retry)
    : Path(path), Delete(deleteFile), Retry(retry) {}

CAutoDeleteFile::~CAutoDeleteFile() {
    if (!Delete || Path.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(Path);
    if (!Retry) {
        std::remove(name.constData());
        return;
    }
    // Blocks the destroying thread while it waits. With 30000 ms there are up to 301 attempts, the
    // last when `left` has reached 0; a file already gone ends the loop at once.
    for (int left = TimeoutMs;;) {
        if (::access(name.constData(), F_OK) != 0)
            return;
        if (std::remove(name.constData()) == 0 || left <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left -= 100;
    }
}

// ---- text files ----

int ReadFileBytes(const QString& path, QByteArray& out) {
    CDiskFileIO file;
    if (file.Open(path, O_RDONLY) != 0)
        return -1;
    const int64_t size = file.GetSize();
    if (size < 0)
        return -1;
    if (size == 0 || size > kMaxTextFileBytes)
        return 1;
    // The block starts zeroed and has 8 bytes to spare, so the strlen below stops inside it even
    // when the file holds no zero byte.
    CAutoDeleteBuffer block(static_cast<size_t>(size) + 8);
    if (!block.Pointer)
        return -1;
    auto* bytes = static_cast<char*>(block.Pointer);
    int64_t total = 0;
    while (total < size) {
        uint32_t done = 0;
        // The size limit above keeps the remaining count within 32 bits. A file that shrank
        // meanwhile ends the loop early with what was read.
        if (file.Read(bytes + total, static_cast<uint32_t>(size - total), &done) != 0)
            break;
        total += done;
    }
    if (total == 0)
        return -1;
    out = QByteArray(bytes, static_cast<qsizetype>(std::strlen(bytes)));
    return 0;
}

int ReadTextFile(const QString& path, QString& out) {
    QByteArray bytes;
    // The 1 for an empty or too large file becomes -1 here as well. A file starting with a zero
    // byte gives 0 and leaves `out` as it was.
    if (ReadFileBytes(path, bytes) != 0)
        return -1;
    if (!bytes.isEmpty())
        AnsiToWide(bytes, out);
    return 0;
}

int WriteTextFile(const QString& path, const QString& text) {
    // Empty text is refused before anything is written, so an existing file keeps its content.
    if (text.isEmpty())
        return -1;
    QByteArray bytes;
    if (WideToAnsi(text, bytes) < 0)
        return -1;
    return WriteFileAtomically(path, bytes);
}

int WriteTextLines(const QString& path, const QStringList& lines, QString separator) {
    if (separator.isEmpty())
        separator = QStringLiteral("\r\n");
    QString text;
    // The last line gets a separator too: a and b become "a\r\nb\r\n". An empty list gives empty
    // text and therefore -1.
    for (const QString& line : lines)
        text += line + separator;
    return WriteTextFile(path, text);
}
