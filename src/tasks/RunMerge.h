#pragma once

#include "CrawlBook.h"
#include "record/TaskRecord.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

struct CBookPart;

// What the end of a single-PDF run did with the pages.
struct CMergeOutcome {
    enum class Kind { None, Merged, Failed };
    Kind What = Kind::None; // None: there was nothing to merge (or no merge was asked for)
    QString Path;           // the merged file
    QString Reason;         // why nothing was merged
    QStringList Kept;       // the pages' own PDFs, kept when nothing was merged
    // A crawl into one PDF: what it keeps for its next run (empty once it is over).
    CCrawlBook Book;
    // A list's book: files of earlier runs left in its pages folder, for another run that
    // may still be going there, or because this run took none of the pages kept there.
    int LeftOfEarlierRuns = 0;
    QString PagesFolder{}; // that folder
    // A list's book of a stopped run that did not convert every page: its pages stay in
    // their folder, each row naming its own PDF still, for the next run to make the book
    // again with the rest.
    bool PagesKept = false;
};

// How a run's book is made, fixed when the run starts.
struct CMergeSettings {
    TaskListMode Mode = TaskListMode::Page2PDF; // a site's book is nested by site
    bool PageNumbers = false;
    // A list's book whose name the program proposed (not one the user gave) is titled after
    // its first page, not after its file.
    bool TitledByFirstPage = false;
    // A file of the book's name is replaced (one that was there when the run began, before
    // this time on the folder's clock, and that no other run holds); otherwise the book
    // takes the next free name.
    bool Replace = false;
    qint64 ReplaceBeforeNs = -1;
    // A crawl into one PDF that keeps its pages until it is over: their folder, and the
    // book of its earlier runs with the pages it holds.
    QString PagesFolder;
    CCrawlBook KeptBook;
    // A list's book that keeps its pages in a hidden folder (corvala-batch's): that folder,
    // and the book a stopped run of it left there, which this one may make again in its place.
    QString ListPagesFolder;
    CPartialBook PartialBook;
    bool OwnsPartialBookRecord = true; // the record there is this run's to write or remove
    // A path the run holds for a page of its own: never the book's.
    std::function<bool(const QString&)> Taken;
};

// The end of a single-PDF run, off the list's thread: the completed pages whose PDFs are
// there (a page's own, or the book of an earlier run that holds it) become one book under
// the run's name, in the list's order, each page once; each row then names the book, or,
// when no book could be written, its own PDF again. Nothing of the list is touched here:
// what the rows name afterwards is handed back.
class CRunMerge {
public:
    using CReportedTask = std::pair<CTaskPtr, CPageReport>;
    struct CResult {
        std::vector<CReportedTask> Reports; // rows that now name another file, or none
        CMergeOutcome Outcome;
    };

    explicit CRunMerge(CMergeSettings settings) : m_settings(std::move(settings)) {}
    // `tasks`: each row as the run left it; `stopped`: the run was stopped (a crawl's kept
    // pages, and a list's when some row is not completed, then wait for its next run).
    CResult Merge(const std::vector<CReportedTask>& tasks, const QString& output, bool stopped);

private:
    // Writes the book; its path, or "" with the reason. `ownBook`: the file at `output` is
    // the crawl's own book, made again.
    QString Write(const std::vector<CBookPart>& parts, const QString& output, bool ownBook,
                  QString& reason) const;

    const CMergeSettings m_settings;
};
