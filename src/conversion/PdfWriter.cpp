#include "PdfWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
constexpr size_t kBufferSize = 1 << 16;
}

CPdfWriter::CPdfWriter(int fd) : m_fd(fd) {
    m_buffer.reserve(kBufferSize);
    // A binary comment in the header tells a reader that the file is not text.
    Write("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
}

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
    m_offset += static_cast<int64_t>(size);
    if (!m_error.isEmpty())
        return;
    if (m_buffer.size() + size > kBufferSize)
        Flush();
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
    while (left > 0 && m_error.isEmpty()) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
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
    const int64_t xref = m_offset;
    Write("xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n0000000000 65535 f \n");
    char line[32];
    for (const int64_t offset : m_offsets) {
        if (offset < 0)
            std::snprintf(line, sizeof line, "0000000000 65535 f \n");
        else
            std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offset));
        Write(line, 20);
    }
    Write("trailer\n<< /Size " + std::to_string(m_offsets.size() + 1) + " /Root " +
          std::to_string(root) + " 0 R /Info " + std::to_string(info) + " 0 R /ID [<" + id + "> <" +
          id + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    Flush();
}
