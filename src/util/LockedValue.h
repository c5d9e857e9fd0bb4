#pragma once

#include <mutex>

// A value that one thread writes while others read it: every access takes its lock and
// works on a copy, so no reader sees a half-written value.
template <class T> class CLockedValue {
public:
    T Get() const {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void Set(const T& value) {
        std::lock_guard lock(m_lock);
        m_value = value;
    }

private:
    mutable std::mutex m_lock;
    T m_value{};
};
