#pragma once

#include "CrawlHistory.h"
#include "record/TaskRecord.h"

#include <QHash>
#include <QStringList>

#include <mutex>
#include <vector>

// Where a list's crawls stand: which documents its rows have (so that a crawl never adds a
// page twice), which pages its crawls have converted (kept in the list's file, so that a
// crawl stopped and started again converts none of them again), and how many batches of
// found links are on their way into the list. Any thread may ask; the list's owner tells it
// of every row that comes and goes.
class CCrawlFrontier {
public:
    explicit CCrawlFrontier(bool siteCrawl) : m_siteCrawl(siteCrawl) {}

    // Rows of these addresses came into the list.
    void AddRows(const QStringList& urls);
    // A row of this address left it; a site's last row ends its crawl (a new one starts
    // afresh).
    void RemoveRow(const QString& url);
    // Whether a row has this document (UrlDocumentKey), or a crawl under way converted it.
    bool HasDocument(const QString& url) const;
    // A crawl converted this page.
    void AddConverted(const QString& url);

    // New waiting tasks (at crawl depth `depth`) for the links whose documents the list has
    // neither in a row nor converted, each document once, at most `room` of them;
    // `leftOut` gets how many more there were.
    std::vector<CTaskPtr> SelectNew(const QStringList& links, int room, int depth,
                                    int* leftOut = nullptr) const;

    // Found links are on their way into the list (posted to its thread) from Begin to End.
    // A run that sees no waiting task is over only when none are.
    void BeginInsertion();
    void EndInsertion();
    int PendingInsertions() const;

    // The history as read from the list's file: only the sites the list has rows of go on.
    void RestoreHistory(const CCrawlHistory& history);
    // The history as the list's file keeps it: only the crawls that the rows not yet
    // completed go on with.
    CCrawlHistory HistoryToSave(const std::vector<CTaskPtr>& tasks) const;

private:
    const bool m_siteCrawl;
    mutable std::mutex m_lock;       // everything below
    QHash<QString, int> m_documents; // how many rows have each document
    QHash<QString, int> m_siteRows;  // a crawl list's rows by site
    CCrawlHistory m_history;
    int m_pendingInsertions = 0;
};
