/*
 * Hands a request's state from the thread that sets it to those that read it: texts are copied
 * under m_lock, flags are atomics, and Changed() runs the listener on the setting thread.
 */
#include "PrintBrowser.h"

QString CTabRequest::Error() const {
    std::lock_guard lock(m_lock);
    return m_error;
}

QString CTabRequest::Title() const {
    std::lock_guard lock(m_lock);
    return m_title;
}

bool CTabRequest::Answer(bool succeeded, const QString& error) {
    return Answer(succeeded ? EOutcome::Succeeded : EOutcome::Failed, error);
}

bool CTabRequest::AnswerBrowserLost(const QString& error) {
    return Answer(EOutcome::BrowserLost, error);
}

bool CTabRequest::Answer(EOutcome outcome, const QString& error) {
    {
        std::lock_guard lock(m_lock);
        // Tested under the same lock that guards the store, so of two racing answers one wins.
        if (m_outcome != EOutcome::None)
            return false;
        // Stored before the outcome, which is read without the lock: whoever sees Failed finds the
        // reason in place.
        m_error = error;
        m_outcome = outcome;
    }
    Changed();
    return true;
}

void CTabRequest::Listen(std::function<void()> onChange) {
    std::lock_guard lock(m_listenLock);
    m_listener = std::move(onChange);
}

void CTabRequest::Changed() {
    // Held during the call, so a listener that calls Listen() or a notifying setter deadlocks.
    std::lock_guard lock(m_listenLock);
    if (m_listener)
        m_listener();
}

void CTabRequest::SetDocumentArrived(bool arrived) {
    m_documentArrived = arrived;
    Changed();
}

void CTabRequest::SetTitle(const QString& title) {
    {
        std::lock_guard lock(m_lock);
        m_title = title;
    }
    Changed();
}

void CTabRequest::SetTitlePending(bool pending) {
    m_titlePending = pending;
    Changed();
}

QStringList CTabRequest::Links() const {
    std::lock_guard lock(m_lock);
    return m_links;
}

// Does not notify: a listener hears of links only through a later change, such as the answer.
void CTabRequest::SetLinks(const QStringList& links) {
    std::lock_guard lock(m_lock);
    m_links = links;
}

QString CTabRequest::UsedAddress() const {
    std::lock_guard lock(m_lock);
    return m_usedAddress;
}

void CTabRequest::SetUsedAddress(const QString& address) {
    std::lock_guard lock(m_lock);
    m_usedAddress = address;
}
