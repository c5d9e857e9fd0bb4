/*
 * Passes a single turn around the tabs that share a CFrameTurns. Take hands it out as a CFrameTurn
 * or puts the tab in line; releasing that object calls HandOn, which reserves the free turn for
 * the first waiter still alive and schedules its retry. The retry holds no turn yet: it has to
 * call Take again.
 */
#include "FrameTurns.h"

#include <QTimer>

void CFrameTurn::Release() {
    if (auto turns = std::exchange(m_turns, nullptr))
        turns->Release();
}

std::shared_ptr<CFrameTurn> CFrameTurns::Take(QObject* tab, std::function<void()> retry) {
    const bool keptForOther = m_keptFor && m_keptFor != tab;
    if (!m_held && !keptForOther) {
        m_held = true;
        m_keptFor = nullptr;
        std::erase_if(m_waiting, [tab](const Waiter& w) { return w.Tab == tab; });
        return std::make_shared<CFrameTurn>(shared_from_this());
    }
    // A tab that asks again keeps its place in line; only its retry is replaced.
    for (Waiter& waiter : m_waiting) {
        if (waiter.Tab == tab) {
            waiter.Retry = std::move(retry);
            return nullptr;
        }
    }
    m_waiting.push_back({tab, std::move(retry)});
    return nullptr;
}

void CFrameTurns::Decline(QObject* tab) {
    std::erase_if(m_waiting, [tab](const Waiter& w) { return !w.Tab || w.Tab == tab; });
    if (m_keptFor == tab) {
        m_keptFor = nullptr;
        if (!m_held)
            HandOn();
    }
}

void CFrameTurns::Release() {
    m_held = false;
    HandOn();
}

void CFrameTurns::HandOn() {
    while (!m_waiting.empty()) {
        Waiter next = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (!next.Tab)
            continue;
        m_keptFor = next.Tab;
        // Woken from the event loop: the turn may be given back inside a reply's handler.
        QTimer::singleShot(0, next.Tab, std::move(next.Retry));
        return;
    }
}
