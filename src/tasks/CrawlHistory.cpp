/*
 * Groups the document keys of converted pages by site key, so that one site can be forgotten
 * without touching the others.
 */
#include "CrawlHistory.h"

#include "net/UrlUtil.h"

void CCrawlHistory::Add(const QString& url) {
    m_sites[UrlSiteKey(url)].insert(UrlDocumentKey(url));
}

bool CCrawlHistory::Contains(const QString& url) const {
    if (m_sites.isEmpty())
        return false;
    const auto site = m_sites.constFind(UrlSiteKey(url));
    return site != m_sites.constEnd() && site->contains(UrlDocumentKey(url));
}

void CCrawlHistory::DropSite(const QString& site) {
    m_sites.remove(site);
}

void CCrawlHistory::KeepOnly(const QSet<QString>& sites) {
    for (auto it = m_sites.begin(); it != m_sites.end();) {
        // erase returns the next entry, so only the branch that keeps a site steps forward.
        if (sites.contains(it.key()))
            ++it;
        else
            it = m_sites.erase(it);
    }
}
