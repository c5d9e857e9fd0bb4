#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Lets other threads sleep until a value they watch changes, instead of polling it.
class CChangeSignal {
public:
    void Notify() {
        {
            std::lock_guard lock(m_lock);
            ++m_count;
        }
        m_changed.notify_all();
    }
    unsigned Count() const {
        std::lock_guard lock(m_lock);
        return m_count;
    }
    // Returns once the count is no longer `seen`, or after `maxMs`.
    void WaitPast(unsigned seen, int maxMs) const {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(maxMs), [&] { return m_count != seen; });
    }
    // Returns once the count is no longer `seen`.
    void WaitPast(unsigned seen) const {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_count != seen; });
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    unsigned m_count = 0;
};

// An int that any thread reads and whose every store wakes the waiters of a signal.
class CWatchedInt {
public:
    CWatchedInt(int value, CChangeSignal& signal) : m_value(value), m_signal(signal) {}
    CWatchedInt(const CWatchedInt&) = delete;
    CWatchedInt& operator=(const CWatchedInt&) = delete;
    CWatchedInt& operator=(int value) {
        m_value = value;
        m_signal.Notify();
        return *this;
    }
    operator int() const { return m_value; }

private:
    std::atomic<int> m_value;
    CChangeSignal& m_signal;
};
