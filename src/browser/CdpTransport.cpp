#include "CdpTransport.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// A write to a pipe whose reader has gone (Chromium crashed) must fail with EPIPE, which
// is handled below, rather than end this program with SIGPIPE and lose its lists.
void IgnoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void MakeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}
} // namespace

CCdpTransport::CCdpTransport(int readFd, int writeFd, QObject* parent)
    : QObject(parent), m_readFd(readFd), m_writeFd(writeFd) {
    IgnoreBrokenPipes();
    MakeNonBlocking(m_readFd);
    MakeNonBlocking(m_writeFd);
    m_readNotifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &CCdpTransport::OnReadable);
    m_writeNotifier = new QSocketNotifier(m_writeFd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &CCdpTransport::OnWritable);
}

CCdpTransport::~CCdpTransport() {
    // No signal from a dying object: its owner is going away too.
    blockSignals(true);
    Close();
}

bool CCdpTransport::Send(const QByteArray& message) {
    if (!IsOpen())
        return false;
    m_out += message;
    m_out += '\0';
    Flush();
    return true;
}

void CCdpTransport::Flush() {
    while (!m_out.isEmpty() && m_writeFd >= 0) {
        const ssize_t n = ::write(m_writeFd, m_out.constData(), static_cast<size_t>(m_out.size()));
        if (n > 0) {
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        Close(); // EPIPE: the other side is gone
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void CCdpTransport::OnWritable() {
    Flush();
}

void CCdpTransport::OnReadable() {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(m_readFd, chunk, sizeof chunk);
        if (n > 0) {
            m_in.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const bool ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        // Hand out every complete message before reporting the end of the pipe.
        qsizetype start = 0;
        for (qsizetype nul; IsOpen() && (nul = m_in.indexOf('\0', start)) >= 0; start = nul + 1)
            emit messageReceived(m_in.mid(start, nul - start));
        m_in.remove(0, start);
        if (ended)
            Close();
        return;
    }
}

void CCdpTransport::Close() {
    if (m_readFd < 0)
        return;
    // Close may run inside a notifier's own signal: let the event loop delete them.
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_readNotifier = m_writeNotifier = nullptr;
    ::close(m_readFd);
    if (m_writeFd != m_readFd)
        ::close(m_writeFd);
    m_readFd = m_writeFd = -1;
    m_out.clear();
    emit closed();
}
