#pragma once

#include "PrintToPDFBrowserFrame.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CBrowserEnvironment;

// A frame lent to one task: while the lease lives nobody else gets the frame; when it goes
// (or is given back early) the frame is free again and `onRelease` runs, so that whoever
// waits for a free frame can go on.
class CFrameLease {
public:
    CFrameLease() = default;
    CFrameLease(CPrintToPDFBrowserFrame* frame, std::function<void()> onRelease)
        : m_frame(frame), m_onRelease(std::move(onRelease)) {}
    ~CFrameLease() { Release(); }
    CFrameLease(CFrameLease&& other) noexcept { *this = std::move(other); }
    CFrameLease& operator=(CFrameLease&& other) noexcept {
        if (this != &other) {
            Release();
            m_frame = std::exchange(other.m_frame, nullptr);
            m_onRelease = std::exchange(other.m_onRelease, {});
        }
        return *this;
    }
    CFrameLease(const CFrameLease&) = delete;
    CFrameLease& operator=(const CFrameLease&) = delete;

    explicit operator bool() const { return m_frame != nullptr; }
    CPrintToPDFBrowserFrame* Frame() const { return m_frame; }
    IPrintBrowser* Browser() const { return m_frame ? m_frame->GetBrowser() : nullptr; }
    void Release() {
        if (!m_frame)
            return;
        std::exchange(m_frame, nullptr)->Busy = 0;
        if (auto onRelease = std::exchange(m_onRelease, {}))
            onRelease();
    }

private:
    CPrintToPDFBrowserFrame* m_frame = nullptr;
    std::function<void()> m_onRelease;
};

// The pool of browser frames, created once with "MaxSimultaneousTasks" members on the main
// thread and handed out in creation order.
class CPrintToPDFBrowserManager {
public:
    CPrintToPDFBrowserManager() = default;
    ~CPrintToPDFBrowserManager();

    // 0, or -1 when a frame could not be created (those made before stay; none without an
    // environment). The frames take their page targets from `env`, which outlives the pool.
    int Create(int count, CBrowserEnvironment* env);
    // The environment the frames were created with (none before Create).
    CBrowserEnvironment* Environment() const { return m_env; }
    // Adds a frame made elsewhere (a test's frame with a stand-in browser).
    void Adopt(std::unique_ptr<CPrintToPDFBrowserFrame> frame);
    // The first free frame, marked busy in the same step so that two task lists never get
    // the same one; none when all are busy. Any thread.
    CPrintToPDFBrowserFrame* GetFreeFrame();
    // The same as a lease that gives the frame back when it goes; empty when all are busy.
    CFrameLease LeaseFreeFrame(std::function<void()> onRelease);
    // A frame while no other is busy, and no other is handed out while it is held: a page
    // that was in Chromium each time Chromium went away is tried alone in it, so that only
    // the page that takes it down fails. Empty while another frame is busy; meanwhile, and
    // for a moment after each such try, no other lease is given, so that the pages under
    // way (of any list) end and the page gets its turn.
    CFrameLease LeaseAlone(std::function<void()> onRelease);
    static constexpr int kAloneWaitMs = 2000;
    // Calls `onFree` whenever a frame is given back by any lease, so that every running list
    // looks again (any thread, with the pool's lock held: it only posts a look). `watcher`
    // names it for Unwatch, which it calls before it goes.
    void Watch(const void* watcher, std::function<void()> onFree);
    void Unwatch(const void* watcher);
    // How long until frames are handed out again without one being given back (the moment
    // kept for a page to be alone, which nobody took up); -1 when only a frame given back
    // frees one.
    int MsUntilLeasable() const;
    // Main thread; only once no conversion can reach a frame.
    void DestroyAll();

    int GetCount() const;
    CPrintToPDFBrowserFrame* GetAt(int index) const;

private:
    // What a lease runs when it gives its frame back: its owner's `onRelease`, then every
    // watcher is told.
    std::function<void()> ReleaseCall(std::function<void()> onRelease);
    void NotifyWatchers();

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<CPrintToPDFBrowserFrame>> m_frames;
    bool m_aloneHeld = false;
    QElapsedTimer m_aloneWanted; // since the last try for a lease alone (invalid: none)
    std::vector<std::pair<const void*, std::function<void()>>> m_watchers;
    CBrowserEnvironment* m_env = nullptr;
};
