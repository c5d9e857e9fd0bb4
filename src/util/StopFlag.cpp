#include "StopFlag.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

CStopFlag::CStopFlag() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CStopFlag::~CStopFlag() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void CStopFlag::Set() {
    // The flag first: whoever wakes for the descriptor finds it set.
    if (m_set.exchange(1) != 0 || m_fd < 0)
        return;
    const uint64_t one = 1;
    // Nothing reads the counter, so it cannot be full; an interruption is tried again.
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}
