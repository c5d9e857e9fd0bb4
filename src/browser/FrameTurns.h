#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

class CFrameTurns;

// One tab's turn to begin a frame. It is given back once, by Release() or when the last
// copy goes (with the call that carried the frame, whatever became of that call).
class CFrameTurn {
public:
    explicit CFrameTurn(std::shared_ptr<CFrameTurns> turns) : m_turns(std::move(turns)) {}
    ~CFrameTurn() { Release(); }
    CFrameTurn(const CFrameTurn&) = delete;
    CFrameTurn& operator=(const CFrameTurn&) = delete;
    void Release();

private:
    std::shared_ptr<CFrameTurns> m_turns;
};

// Chromium's headless shell takes one begun frame at a time across all its tabs: a frame
// begun in one tab while another tab's is under way is refused as a bad message that ends
// its GPU process ("Got overlapping IssueExternalBeginFrame"), and the sixth such end ends
// Chromium with every page it holds. So the tabs of one Chromium take turns: a tab asks
// for the turn; when another has it, the tab waits in line and `retry` runs (on the tab's
// thread) once the turn is kept for it. Main thread only.
class CFrameTurns : public std::enable_shared_from_this<CFrameTurns> {
public:
    // The turn, or none: then `retry` runs when it is this tab's.
    std::shared_ptr<CFrameTurn> Take(QObject* tab, std::function<void()> retry);
    // The tab wants no frame now: a turn kept for it goes to the next in line, and it
    // leaves the line.
    void Decline(QObject* tab);
    bool IsHeld() const { return m_held; }

private:
    friend class CFrameTurn;
    struct Waiter {
        QPointer<QObject> Tab;
        std::function<void()> Retry;
    };
    void Release();
    // Keeps the free turn for the next tab in line that is still there, and wakes it.
    void HandOn();

    bool m_held = false;
    QPointer<QObject> m_keptFor; // the tab woken for the free turn (none once it is gone)
    std::deque<Waiter> m_waiting;
};
