#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <fcntl.h>

// One small file interface over a disk file or a memory buffer, so a transfer can go to
// either through the same calls. Results: 0 done, -1 failed, 1 nothing done (end of file,
// not open) as each operation says.
class CXFileIO {
public:
    virtual ~CXFileIO() = default;
    virtual int Close() = 0;
    virtual int64_t GetSize() = 0;
    virtual int64_t SetSize(int64_t size) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t SeekTo(int64_t position) = 0;
    virtual int64_t Seek(int64_t distance, int origin) = 0;
    virtual int Read(void* buffer, uint32_t count, uint32_t* done) = 0;
    virtual int Reserved() { return -1; }
    virtual int Write(const void* buffer, uint32_t count, uint32_t* done) = 0;
    virtual int Flush() { return 0; }
};

// A file on disk through a POSIX descriptor.
class CDiskFileIO : public CXFileIO {
public:
    CDiskFileIO() = default;
    ~CDiskFileIO() override;
    CDiskFileIO(const CDiskFileIO&) = delete;
    CDiskFileIO& operator=(const CDiskFileIO&) = delete;

    // `flags` and `mode` as for open(2); O_CLOEXEC is always added. 0, or -1 (closed).
    int Open(const QString& path, int flags, int mode = 0644);
    bool IsOpen() const { return m_fd >= 0; }

    int Close() override;
    int64_t GetSize() override;
    int64_t SetSize(int64_t size) override;
    int64_t Tell() override;
    int64_t SeekTo(int64_t position) override;
    int64_t Seek(int64_t distance, int origin) override;
    // 0 with at least one byte read, 1 at the end of the file, -1 on failure.
    int Read(void* buffer, uint32_t count, uint32_t* done) override;
    int Write(const void* buffer, uint32_t count, uint32_t* done) override;
    int Flush() override;

private:
    int m_fd = -1;
};

// A buffer on the heap that grows by a fixed step; bytes between the size and the
// capacity are always zero.
class CMemoryFileIO : public CXFileIO {
public:
    explicit CMemoryFileIO(int growStep);
    ~CMemoryFileIO() override;
    CMemoryFileIO(const CMemoryFileIO&) = delete;
    CMemoryFileIO& operator=(const CMemoryFileIO&) = delete;

    int Close() override;
    int64_t GetSize() override { return m_size; }
    int64_t SetSize(int64_t size) override;
    int64_t Tell() override { return m_position; }
    int64_t SeekTo(int64_t position) override;
    int64_t Seek(int64_t distance, int origin) override;
    // 0 with the count copied (0 at exactly the end), 1 beyond the end, -1 for count 0.
    int Read(void* buffer, uint32_t count, uint32_t* done) override;
    int Write(const void* buffer, uint32_t count, uint32_t* done) override;

    virtual int Reset() { return Close(); }
    virtual int CopyFrom(const CMemoryFileIO& other);
    // 1 the capacity suffices, 0 grown, -1 cannot grow.
    virtual int Reserve(uint64_t needed);
    virtual void ZeroFill();

    const uint8_t* Buffer() const { return m_buffer; }
    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }

private:
    int m_growStep;
    uint32_t m_position = 0;
    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
    uint8_t* m_buffer = nullptr;
    int m_ownsBuffer = 1;
};

// Owns a heap block and frees it when it goes.
class CAutoDeleteBuffer {
public:
    explicit CAutoDeleteBuffer(size_t size);
    ~CAutoDeleteBuffer();
    CAutoDeleteBuffer(const CAutoDeleteBuffer&) = delete;
    CAutoDeleteBuffer& operator=(const CAutoDeleteBuffer&) = delete;

    int OwnsBuffer = 1;
    void* Pointer = nullptr;
    int64_t Size = 0;
};

// Removes a file when it goes: once, or with `retry` again every 100 ms until it is gone
// or `TimeoutMs` has run out.
class CAutoDeleteFile {
public:
    CAutoDeleteFile(const QString& path, bool deleteFile, bool retry);
    ~CAutoDeleteFile();
    CAutoDeleteFile(const CAutoDeleteFile&) = delete;
    CAutoDeleteFile& operator=(const CAutoDeleteFile&) = delete;

    QString Path;
    int Delete;
    int Retry;
    int TimeoutMs = 30000;
};

constexpr int64_t kMaxTextFileBytes = 268435456; // 256 MiB

// 0 with the file's bytes up to the first zero byte; 1 the file is empty or larger than
// 256 MiB (out untouched); -1 it cannot be opened or read.
int ReadFileBytes(const QString& path, QByteArray& out);
// The file as text in the locale's encoding. 0, or -1.
int ReadTextFile(const QString& path, QString& out);
// Writes the text in the locale's encoding, replacing the file whole or not at all.
int WriteTextFile(const QString& path, const QString& text);
// Each element followed by `separator` ("\r\n" when empty).
int WriteTextLines(const QString& path, const QStringList& lines, QString separator);
