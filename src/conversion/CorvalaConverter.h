#pragma once

#include "ConversionJob.h"
#include "ConversionOutcome.h"
#include "util/ChangeSignal.h"
#include "util/FileOps.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class CCorvalaTask;
class IConversionContext;
class IPrintBrowser;
class CTabRequest;
class CStopFlag;

// Turns one task into one PDF on its converter thread: loads the page in the lent browser,
// names the output, settles an existing file, prints, checks the file, makes the thumbnail
// and, for a site task, hands the page's links on. Everything it needs to know comes with
// its job; what it makes of the task is its own report, never written into the task here:
// each change is handed to the context, whose owner of the task writes it. Every wait has a
// time limit, and a stop (its flag set, then Wake called) ends it at once.
class CCorvalaConverter {
public:
    // `start`: the task as its owner last knew it (its latest report may not be written into
    // it yet); by default the task as it is.
    CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job, IConversionContext& context,
                      IPrintBrowser* browser, const CStopFlag* stop);
    CCorvalaConverter(CCorvalaTask& task, const CConversionJob& job, IConversionContext& context,
                      IPrintBrowser* browser, const CStopFlag* stop, const CPageReport& start);

    // Done, Stopped (canceled), or Failed / Skipped with the reason; Lost when Chromium went
    // away under the page and the task waits again to be converted in the next one (unless
    // the job says the page was alone in it: then it failed).
    COutcome Run();

    // Called once the browser is no longer needed (after the print), so that the next
    // page can load while this one's thumbnail and links are made.
    std::function<void()> OnBrowserDone;

    // Ends the wait under way, if any, for a look at the stop flag (any thread).
    void Wake();

private:
    COutcome Convert();
    COutcome PageStep();
    COutcome LoadAndPrint();
    COutcome ChooseOutput(const QString& title);
    // Failed, or Lost when Chromium went away under the page.
    static COutcome FailureOf(const CTabRequest& request);
    // A site page's links, as its document has them, for the crawl.
    void ReadDocumentLinks();
    bool ReserveStoredPath(const QString& path);
    void DeleteOutput();
    void MakeThumbnail();
    // Hands the report as it is now to the context.
    void Publish();
    void SetStep(unsigned steps, int mode);
    void SetErrorIfNone(int error);
    bool Stopped() const;
    // Waits while `pending` holds, woken by the changes of `request` (when there is one);
    // false when stopped or `limitMs` ran out.
    template <class Pending>
    bool WaitWhile(const CTabRequest* request, Pending pending, int limitMs);

    CCorvalaTask& m_task;
    const CConversionJob m_job;
    IConversionContext& m_context;
    IPrintBrowser* m_browser;
    const CStopFlag* m_stop;
    // What a wait is woken by: the request it waits on, else a signal of its own.
    std::mutex m_waitLock;
    const CTabRequest* m_waitingOn = nullptr;
    CChangeSignal m_woken;
    bool m_wroteFile = false;
    QStringList m_documentLinks; // empty: read from the printed PDF
    CFilePlaceholder m_placeholder;
    CPageReport m_report; // the task as this conversion has made it so far
};
