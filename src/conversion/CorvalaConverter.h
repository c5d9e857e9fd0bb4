#pragma once

#include "util/FileOps.h"

#include <QString>

#include <atomic>
#include <functional>

class CCorvalaTask;
class IConversionContext;
class IPrintBrowser;

// Error code of a page that was printed after its load time ran out ("Uncompleted").
constexpr int kErrorLoadTimedOut = 1;

// Turns one task into one PDF on its converter thread: loads the page in the lent browser,
// names the output, settles an existing file, prints, checks the file, makes the thumbnail
// and, for a site task, hands the page's links on. Every wait ends within 100 ms of a
// stop, and every wait has a time limit.
class CCorvalaConverter {
public:
    CCorvalaConverter(CCorvalaTask& task, IConversionContext& context, IPrintBrowser* browser,
                      const std::atomic<int>* stop);
    virtual ~CCorvalaConverter() = default;

    // 0 converted, 1 stopped, -1 failed.
    virtual int Run();

    // Called once the browser is no longer needed (after the print), so that the next
    // page can load while this one's thumbnail and links are made.
    std::function<void()> OnBrowserDone;

private:
    int Convert();
    int PageStep();
    // 0 printed, 1 skipped by the naming rules, -1 failed or stopped.
    int LoadAndPrint();
    int ChooseOutput(const QString& title);
    bool ReserveStoredPath(const QString& path);
    void DeleteOutput();
    void MakeThumbnail();
    void SetStep(unsigned steps, int mode);
    void SetErrorIfNone(int error);
    void Fail(const QString& why);
    bool Stopped() const;
    // Waits while `pending` holds; false when stopped or `limitMs` ran out.
    template <class Pending> bool WaitWhile(Pending pending, int limitMs);

    CCorvalaTask& m_task;
    IConversionContext& m_context;
    IPrintBrowser* m_browser;
    const std::atomic<int>* m_stop;
    bool m_skipped = false;
    bool m_wroteFile = false;
    CFilePlaceholder m_placeholder;
};
