/*
 * Decides which links found by a crawl become new tasks, by counting the list's rows per document
 * and looking up pages already converted. AddRows counts rows in and RemoveRow counts them out, so
 * both must be told of a row with the same address. One mutex guards the counts, the history and
 * the pending number; it is not recursive, so a method holding it must not call another that locks
 * it.
 */
#include "CrawlFrontier.h"

#include "net/UrlUtil.h"

#include <QSet>

void CCrawlFrontier::AddRows(const QStringList& urls) {
    std::lock_guard lock(m_lock);
    for (const QString& url : urls) {
        // Counted rather than just noted: when two rows share a document, its key stays until the
        // second one leaves.
        ++m_documents[UrlDocumentKey(url)];
        if (m_siteCrawl)
            ++m_siteRows[UrlSiteKey(url)];
    }
}

void CCrawlFrontier::RemoveRow(const QString& url) {
    std::lock_guard lock(m_lock);
    const QString document = UrlDocumentKey(url);
    if (--m_documents[document] <= 0)
        m_documents.remove(document);
    if (!m_siteCrawl)
        return;
    const QString site = UrlSiteKey(url);
    if (--m_siteRows[site] <= 0) {
        m_siteRows.remove(site);
        m_history.DropSite(site);
    }
}

bool CCrawlFrontier::HasDocument(const QString& url) const {
    std::lock_guard lock(m_lock);
    return m_documents.contains(UrlDocumentKey(url)) || m_history.Contains(url);
}

void CCrawlFrontier::AddConverted(const QString& url) {
    // Read without the lock because it is const.
    if (!m_siteCrawl)
        return;
    std::lock_guard lock(m_lock);
    m_history.Add(url);
}

std::vector<CTaskPtr> CCrawlFrontier::SelectNew(const QStringList& links, int room, int depth,
                                                int* leftOut) const {
    std::vector<CTaskPtr> found;
    QSet<QString> added;
    int over = 0;
    std::lock_guard lock(m_lock);
    for (const QString& link : links) {
        QString document = UrlDocumentKey(link);
        if (m_documents.contains(document) || added.contains(document) || m_history.Contains(link))
            continue;
        // Noted before the check for room, so a repeated link counts once: with room 1 and links
        // a, b, b, one task is made and `over` is 1.
        added.insert(std::move(document));
        if (static_cast<int>(found.size()) >= room) {
            ++over; // a new page the list has no room for
            continue;
        }
        auto task = std::make_shared<CCorvalaTask>();
        task->SetDepth(depth);
        task->Options().Flags = kOptionSiteTask;
        task->Options().SetURL(StripUrlFragment(link));
        found.push_back(std::move(task));
    }
    if (leftOut)
        *leftOut = over;
    return found;
}

void CCrawlFrontier::BeginInsertion() {
    std::lock_guard lock(m_lock);
    ++m_pendingInsertions;
}

void CCrawlFrontier::EndInsertion() {
    std::lock_guard lock(m_lock);
    --m_pendingInsertions;
}

int CCrawlFrontier::PendingInsertions() const {
    std::lock_guard lock(m_lock);
    return m_pendingInsertions;
}

void CCrawlFrontier::RestoreHistory(const CCrawlHistory& history) {
    std::lock_guard lock(m_lock);
    for (auto site = history.Sites().cbegin(); site != history.Sites().cend(); ++site) {
        // The rows must be in through AddRows before this call, or no site is found here and
        // nothing is restored.
        if (!m_siteRows.contains(site.key()))
            continue; // a crawl whose pages are all done is over
        for (const QString& key : site.value())
            m_history.AddKey(site.key(), key);
    }
}

CCrawlHistory CCrawlFrontier::HistoryToSave(const std::vector<CTaskPtr>& tasks) const {
    QSet<QString> going;
    for (const CTaskPtr& task : tasks) {
        if (!task->IsCompleted())
            going.insert(UrlSiteKey(task->Options().URL()));
    }
    CCrawlHistory history;
    {
        // Held only for the copy; the tasks are walked before it and the trimming is done after
        // it.
        std::lock_guard lock(m_lock);
        history = m_history;
    }
    history.KeepOnly(going);
    return history;
}
