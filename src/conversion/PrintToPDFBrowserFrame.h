#pragma once

#include "PrintToPDFBrowserWnd.h"

#include <atomic>

// One member of the browser pool: a print-to-PDF browser and whether a task is using it.
class CPrintToPDFBrowserFrame {
public:
    CPrintToPDFBrowserFrame() = default;
    virtual ~CPrintToPDFBrowserFrame() = default;
    CPrintToPDFBrowserFrame(const CPrintToPDFBrowserFrame&) = delete;
    CPrintToPDFBrowserFrame& operator=(const CPrintToPDFBrowserFrame&) = delete;

    // Creates the browser; it gets its page target as soon as Chromium is ready.
    virtual bool Create(CBrowserEnvironment* env) { return Browser.Create(env); }
    // The browser that converters drive; a test frame may lend another.
    virtual IPrintBrowser* GetBrowser() { return &Browser; }

    CPrintToPDFBrowserWnd Browser;
    // 0 free, 1 in use. Set by the pool when it hands the frame out, cleared when its
    // lease goes.
    std::atomic<int> Busy{0};
};
