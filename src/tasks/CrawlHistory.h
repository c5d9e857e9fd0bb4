#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// The pages a crawl has converted since it began, by site: a crawl that is stopped and
// started again (after a restart of the program too) goes on where it was and converts none
// of them again. A site's pages are forgotten once its crawl is over (its list holds no
// task of that site any more).
class CCrawlHistory {
public:
    void Add(const QString& url);
    bool Contains(const QString& url) const;
    void DropSite(const QString& site);
    // Forgets every site but these.
    void KeepOnly(const QSet<QString>& sites);
    bool IsEmpty() const { return m_sites.isEmpty(); }

    // As the list's file stores them: each site (UrlSiteKey) with its pages' document keys
    // (UrlDocumentKey).
    const QHash<QString, QSet<QString>>& Sites() const { return m_sites; }
    void AddKey(const QString& site, const QString& document) { m_sites[site].insert(document); }

private:
    QHash<QString, QSet<QString>> m_sites;
};
