#pragma once

#include "BrowserWnd.h"

#include <QSet>

// A browser window that follows its page's address and title, and refuses every new-window
// request (pop-ups, links and forms with a new-window target): the page stays as it is, and
// no second window loads anything (the environment closes it before its first request).
class CBrowserWndEx : public CBrowserWnd {
    Q_OBJECT
public:
    using CBrowserWnd::CBrowserWnd;

    int HandleNewWindows = 1;

protected:
    virtual void OnSourceChanged(const QString&) {}
    virtual void OnDocumentTitleChanged(const QString&) {}
    // The page asked for a new window to show `url`; it was refused.
    virtual void OnNewWindowRefused(const QString& /*url*/) {}
    // Whether a read of the title is on its way, whenever that changes.
    virtual void OnTitleReadPending(bool) {}

    // A read of the title still on its way no longer counts (its page is done with).
    void ForgetTitleRead();

    void OnNavigationCompleted(bool success) override;
    void OnSessionEvent(const QString& method, const QJsonObject& params) override;
    void OnTargetReady(std::function<void()> done) override;

private:
    // Reads document.title and hands it on.
    void RefreshTitle();

    int m_titleRead = 0; // the latest read of the title
    // The main frame's own script contexts: only its document's title names a page.
    QSet<int> m_mainContexts;
};
