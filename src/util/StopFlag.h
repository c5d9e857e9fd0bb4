#pragma once

#include <atomic>

// A stop that any thread sets and that waits look at: a wait on a condition looks at
// `IsSet` when woken, and a wait on a descriptor (an outside program's end) also wakes when
// `WakeFd` becomes readable, which it does once the flag is set and stays so.
class CStopFlag {
public:
    CStopFlag();
    ~CStopFlag();
    CStopFlag(const CStopFlag&) = delete;
    CStopFlag& operator=(const CStopFlag&) = delete;

    void Set();
    bool IsSet() const { return m_set.load() != 0; }
    explicit operator bool() const { return IsSet(); }
    // The flag as an int, for waits that take one (a question put to the user).
    const std::atomic<int>* Flag() const { return &m_set; }
    // -1 when the system gave no descriptor: then only the flag tells.
    int WakeFd() const { return m_fd; }

private:
    std::atomic<int> m_set{0};
    int m_fd;
};
