#pragma once

#include "PDFSettings.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <thread>

// What a converter thread needs of a browser window; every call may be made from any
// thread. The print-to-PDF browser implements it, and a fake can stand in for it.
class IPrintBrowser {
public:
    virtual ~IPrintBrowser() = default;
    virtual void LoadPage(const QString& address) = 0;
    virtual void PrintPageToPdf(const QString& outputPath, const PDFSettings& settings) = 0;
    virtual void StopLoading() = 0;
    virtual void CancelPrint() = 0;
    // Throws the page's tab away and takes a fresh one for the next page (a page whose
    // script never yields would keep its renderer busy for every later page).
    virtual void ReplaceTab() {}
    virtual int NavigationState() const = 0;
    virtual void SetNavigationState(int state) = 0;
    virtual int PrintState() const = 0;
    virtual void SetPrintState(int state) = 0;
    virtual bool DocumentArrived() const = 0;
    virtual QString DocumentTitle() const = 0;
    // True while the loaded page's title may still change by a read under way.
    virtual bool TitlePending() const { return false; }
    virtual QString LastError() const = 0;
    // How long Chromium took to lay out and render the last print (until it answered the
    // print request; the rest is reading its stream into the file). -1 when not known.
    virtual int64_t PrintRenderMs() const { return -1; }
    // How many times the states have changed, and a wait until that count is no longer
    // `seen` (at most `maxMs`). A browser without notifications just naps briefly.
    virtual unsigned StateChangeCount() const { return 0; }
    virtual void WaitForStateChange(unsigned, int maxMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(maxMs, 10)));
    }
};
