#pragma once

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

// A thread that runs one piece of work and is always joined before it goes away: the one
// start and join of every scheduler and converter thread.
class CWorkerThread {
public:
    CWorkerThread() = default;
    ~CWorkerThread() { Join(); }
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // false when no thread could be made (the work does not run). `ended`, when given, runs
    // on the thread once HasEnded is true, so that whoever it wakes sees the end.
    bool Start(std::function<void()> work, std::function<void()> ended = {}) {
        try {
            m_thread = std::thread([this, work = std::move(work), ended = std::move(ended)] {
                work();
                m_ended = true;
                if (ended)
                    ended();
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    // True once the work has returned; Join then does not wait.
    bool HasEnded() const { return m_ended; }

private:
    std::thread m_thread;
    std::atomic<bool> m_ended{false};
};
