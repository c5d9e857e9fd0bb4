#pragma once

#include "PrintToPDFBrowserFrame.h"

#include <memory>
#include <mutex>
#include <vector>

// The pool of browser frames, created once with "MaxSimultaneousTasks" members on the main
// thread and handed out in creation order.
class CPrintToPDFBrowserManager {
public:
    CPrintToPDFBrowserManager() = default;
    virtual ~CPrintToPDFBrowserManager();

    // 0, or -1 when a frame could not be created (those made before stay).
    int Create(int count);
    // Adds a frame made elsewhere (a test's frame with a stand-in browser).
    void Adopt(std::unique_ptr<CPrintToPDFBrowserFrame> frame);
    // The first free frame, marked busy in the same step so that two task lists never get
    // the same one; none when all are busy. Any thread.
    CPrintToPDFBrowserFrame* GetFreeFrame();
    // Main thread; only once no converter thread can reach a frame.
    void DestroyAll();

    int GetCount() const;
    CPrintToPDFBrowserFrame* GetAt(int index) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<CPrintToPDFBrowserFrame>> m_frames;
};
