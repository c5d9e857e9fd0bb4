/*
 * Lends a fixed set of browser frames to conversion tasks, either one among several or one that
 * runs alone. A lease clears its frame's busy mark first and then runs the call built here, which
 * tells the lease's owner and then the watchers. The lock guards the frame list, the watchers and
 * the state of the lone lease, while the busy marks are atomic because leases clear them without
 * it. Leases keep raw pointers to frames and to the pool, so they must be gone before either is.
 */
#include "PrintToPDFBrowserManager.h"

#include <algorithm>

CPrintToPDFBrowserManager::~CPrintToPDFBrowserManager() {
    DestroyAll();
}

int CPrintToPDFBrowserManager::Create(int count, CBrowserEnvironment* env) {
    m_env = env;
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<CPrintToPDFBrowserFrame>();
        if (!frame->Create(env))
            return -1;
        std::lock_guard lock(m_lock);
        m_frames.push_back(std::move(frame));
    }
    return 0;
}

void CPrintToPDFBrowserManager::Adopt(std::unique_ptr<CPrintToPDFBrowserFrame> frame) {
    std::lock_guard lock(m_lock);
    m_frames.push_back(std::move(frame));
}

CPrintToPDFBrowserFrame* CPrintToPDFBrowserManager::GetFreeFrame() {
    std::lock_guard lock(m_lock);
    // A recent try for a lone lease holds back ordinary ones even while frames are free, otherwise
    // new work could keep the pool busy for ever.
    if (m_aloneHeld || (m_aloneWanted.isValid() && m_aloneWanted.elapsed() < kAloneWaitMs))
        return nullptr;
    for (const auto& frame : m_frames) {
        // Reset for each frame, since a failed exchange overwrites it with the value found.
        int expected = 0;
        if (frame->Busy.compare_exchange_strong(expected, 1))
            return frame.get();
    }
    return nullptr;
}

std::function<void()> CPrintToPDFBrowserManager::ReleaseCall(std::function<void()> onRelease) {
    return [this, onRelease = std::move(onRelease)] {
        if (onRelease)
            onRelease();
        NotifyWatchers();
    };
}

// The mutex is not recursive, so a callback that calls back into the pool would deadlock.
void CPrintToPDFBrowserManager::NotifyWatchers() {
    // Under the lock, so that no watcher goes away meanwhile.
    std::lock_guard lock(m_lock);
    for (const auto& [watcher, onFree] : m_watchers)
        onFree();
}

void CPrintToPDFBrowserManager::Watch(const void* watcher, std::function<void()> onFree) {
    std::lock_guard lock(m_lock);
    m_watchers.emplace_back(watcher, std::move(onFree));
}

void CPrintToPDFBrowserManager::Unwatch(const void* watcher) {
    std::lock_guard lock(m_lock);
    std::erase_if(m_watchers, [watcher](const auto& watch) { return watch.first == watcher; });
}

int CPrintToPDFBrowserManager::MsUntilLeasable() const {
    std::lock_guard lock(m_lock);
    if (m_aloneHeld || !m_aloneWanted.isValid() || m_aloneWanted.elapsed() >= kAloneWaitMs)
        return -1;
    // With 500 ms gone since the last try this gives 2000 - 500 + 1 = 1501, just past the end of
    // the wait.
    return static_cast<int>(kAloneWaitMs - m_aloneWanted.elapsed()) + 1;
}

CFrameLease CPrintToPDFBrowserManager::LeaseFreeFrame(std::function<void()> onRelease) {
    CPrintToPDFBrowserFrame* frame = GetFreeFrame();
    return frame ? CFrameLease(frame, ReleaseCall(std::move(onRelease))) : CFrameLease();
}

CFrameLease CPrintToPDFBrowserManager::LeaseAlone(std::function<void()> onRelease) {
    std::lock_guard lock(m_lock);
    // Started before the check, so that a failed try also keeps new leases back while the busy
    // frames finish.
    m_aloneWanted.start();
    const bool anyBusy = std::any_of(m_frames.begin(), m_frames.end(),
                                     [](const auto& frame) { return frame->Busy != 0; });
    if (m_aloneHeld || anyBusy || m_frames.empty())
        return CFrameLease();
    m_aloneHeld = true;
    // From here the held flag alone blocks other leases.
    m_aloneWanted.invalidate();
    m_frames.front()->Busy = 1;
    return CFrameLease(m_frames.front().get(),
                       ReleaseCall([this, onRelease = std::move(onRelease)] {
                           {
                               std::lock_guard lock(m_lock);
                               // Cleared before anyone is told, or those who look again at once
                               // would still be refused.
                               m_aloneHeld = false;
                           }
                           if (onRelease)
                               onRelease();
                       }));
}

void CPrintToPDFBrowserManager::DestroyAll() {
    std::vector<std::unique_ptr<CPrintToPDFBrowserFrame>> frames;
    {
        std::lock_guard lock(m_lock);
        frames.swap(m_frames);
    }
    // Destroyed outside the lock, so frame destructors never run with it held.
    frames.clear();
}

int CPrintToPDFBrowserManager::GetCount() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_frames.size());
}

CPrintToPDFBrowserFrame* CPrintToPDFBrowserManager::GetAt(int index) const {
    std::lock_guard lock(m_lock);
    return index >= 0 && index < static_cast<int>(m_frames.size()) ? m_frames[index].get()
                                                                   : nullptr;
}
