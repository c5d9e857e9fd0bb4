#pragma once

#include "PDFSettings.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// One thing a conversion asked of a tab ("load this address", "print the page loaded") and
// the tab's one answer to it. The tab's owner answers every request exactly once, also one
// that was superseded, abandoned or lost with Chromium, so no wait is endless; a late event
// of an earlier page can reach only that page's request. Read from any thread.
class CTabRequest {
public:
    bool IsAnswered() const { return m_outcome != EOutcome::None; }
    // A load succeeded when its page has loaded, a print when its file is written whole.
    bool Succeeded() const { return m_outcome == EOutcome::Succeeded; }
    // Why it failed.
    QString Error() const;
    // It failed because Chromium went away under its page: nothing is known of the page
    // itself, which may convert in the next Chromium.
    bool BrowserLost() const { return m_outcome == EOutcome::BrowserLost; }
    // A load's progress: its main document has arrived (it may still load images and
    // scripts), so it can be printed at a time limit.
    bool DocumentArrived() const { return m_documentArrived; }
    // A load's page title so far, and whether a read of it is under way.
    QString Title() const;
    bool TitlePending() const { return m_titlePending; }
    // How long Chromium took to lay out and render a print (-1 when not known).
    int64_t RenderMs() const { return m_renderMs; }
    // A reading of the page's links: every link of its document, as addresses.
    QStringList Links() const;
    // A load's address as loaded: the one asked for, or its repair ("https://...").
    QString UsedAddress() const;

    // Calls `onChange` after each change from now on (an answer, progress, a title), on the
    // thread that makes the change; empty stops the calls, and once that returns no call is
    // under way. A listener only hands the news on (it posts to its own thread).
    void Listen(std::function<void()> onChange);

    // ---- the tab's owner ----
    // The first answer counts; later ones are ignored. false when it was answered before.
    bool Answer(bool succeeded, const QString& error = {});
    // Fails it because Chromium went away (see BrowserLost).
    bool AnswerBrowserLost(const QString& error);
    void SetDocumentArrived(bool arrived);
    void SetTitle(const QString& title);
    void SetTitlePending(bool pending);
    void SetRenderMs(int64_t ms) { m_renderMs = ms; }
    void SetLinks(const QStringList& links);
    void SetUsedAddress(const QString& address);

private:
    enum class EOutcome { None, Succeeded, Failed, BrowserLost };
    bool Answer(EOutcome outcome, const QString& error);
    void Changed();

    mutable std::mutex m_lock; // the texts
    QString m_error;
    QString m_title;
    QStringList m_links;
    QString m_usedAddress;
    std::atomic<EOutcome> m_outcome{EOutcome::None};
    std::atomic<bool> m_documentArrived{false};
    std::atomic<bool> m_titlePending{false};
    std::atomic<int64_t> m_renderMs{-1};
    std::mutex m_listenLock; // the listener, and its calls
    std::function<void()> m_listener;
};

using CTabRequestPtr = std::shared_ptr<CTabRequest>;

// What a conversion needs of a browser tab; every call may be made from any thread and
// returns at once. A conversion asks for one thing at a time and goes on at its answer.
// The print-to-PDF browser implements it, and a fake can stand in for it.
class IPrintBrowser {
public:
    virtual ~IPrintBrowser() = default;
    // Loads the address (any request of this tab still unanswered is answered as failed).
    virtual CTabRequestPtr LoadPage(const QString& address) = 0;
    // Prints the page that `load` loaded to `outputPath`.
    virtual CTabRequestPtr PrintPageToPdf(const QString& outputPath,
                                          const PDFSettings& settings) = 0;
    // Stops the load: what has arrived stays and can be printed. The load went past its
    // time limit, so the tab's page may keep its renderer busy for good: the tab is thrown
    // away before its next page, which gets a fresh one.
    virtual void StopLoading(const CTabRequestPtr& load) = 0;
    // Abandons a print: once it is answered after this call, nothing of it can reach the
    // disk any more; a print written whole before the cancel reached it stays written. An
    // abandoned print's tab is thrown away before its next page, as a stopped load's.
    virtual void CancelPrint(const CTabRequestPtr& print) = 0;
    // Reads the links of the page that `load` loaded (every a[href] and area[href] of its
    // document, hidden in print or not), answered with them; failed when they cannot be
    // read, and then the printed PDF's links are all there is.
    virtual CTabRequestPtr ReadLinks() {
        auto none = std::make_shared<CTabRequest>();
        none->Answer(false, QStringLiteral("links are not read here"));
        return none;
    }
    // The converter is done with its page (printed or given up on): a tab to be thrown
    // away goes now, so that a page that keeps its renderer busy burns nothing meanwhile.
    virtual void FinishPage() {}
};
