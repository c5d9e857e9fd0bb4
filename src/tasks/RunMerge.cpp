#include "RunMerge.h"

#include "conversion/BookFile.h"
#include "net/UrlUtil.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QFileInfo>
#include <QSet>

CRunMerge::CResult CRunMerge::Merge(const std::vector<CReportedTask>& tasks, const QString& output,
                                    bool stopped) {
    CResult result;
    // The completed tasks' PDFs that are there: a page's own, or the merged PDF of an
    // earlier run that holds it (once, where its first row is). A file that is gone is
    // nobody's to merge or to name. A crawl that keeps its pages makes its book of every
    // page it kept (those of earlier runs first) and this run's.
    const bool keeps = !m_settings.PagesFolder.isEmpty();
    std::vector<CBookPart> parts;
    if (keeps) {
        for (const CBookPart& kept : m_settings.KeptBook.Parts) {
            if (QFileInfo(kept.Path).isFile())
                parts.push_back(kept);
        }
    }
    std::vector<CReportedTask> members;  // every task whose page the merged file will hold
    std::vector<CReportedTask> ownPages; // those merged from a PDF of their own
    QSet<QString> books;
    QSet<QString> documents; // a page listed twice is in the book once
    bool allCompleted = true;
    for (auto [task, report] : tasks) {
        const QString path = report.FilePath;
        if (!report.IsCompleted()) {
            allCompleted = false;
            continue;
        }
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            if (!report.FileName.isEmpty()) {
                report.FileName.clear(); // its row names no file now
                result.Reports.emplace_back(task, report);
            }
            continue;
        }
        members.emplace_back(task, report);
        if (report.DestinationFlags & kDestinationMerged) {
            // In the book already: a kept crawl has its page among the kept ones.
            if (!keeps && !books.contains(path)) {
                books.insert(path);
                parts.push_back({path, QString(), QString(), true});
            }
            continue;
        }
        ownPages.emplace_back(task, report);
        const QString url = task->Options().URL();
        if (!documents.contains(UrlDocumentKey(url))) {
            documents.insert(UrlDocumentKey(url));
            parts.push_back({path, url, QString(), false});
        }
    }
    if (parts.empty())
        return result; // nothing to merge, nothing to keep
    QString reason;
    QString merged;
    if (output.isEmpty())
        reason = QStringLiteral("the merged PDF has no name");
    else
        merged = Write(parts, output, keeps && m_settings.KeptBook.Path == output, reason);
    // A list's book stopped short is the book of the pages so far, as the user who stopped
    // it expects; its pages wait for the rest, as they would after a kill.
    const bool listPagesKept = !m_settings.ListPagesFolder.isEmpty() && stopped && !allCompleted;
    if (!merged.isEmpty() && listPagesKept) {
        // Recorded once it is in place, so that the next run knows the file as its own.
        // Kept pages without a record (a kill before it was written) only cost the next
        // run its book's name: it then takes the next free one.
        if (m_settings.OwnsPartialBookRecord)
            CPartialBook::Of(merged).Save(m_settings.ListPagesFolder);
        result.Outcome = {CMergeOutcome::Kind::Merged, merged, QString(), {}, {}};
        result.Outcome.PagesKept = true;
        return result;
    }
    if (!merged.isEmpty()) {
        // The book holds every page now: a book made before of some of them is not one
        // to make again.
        if (!m_settings.ListPagesFolder.isEmpty() && m_settings.OwnsPartialBookRecord)
            CPartialBook::Forget(m_settings.ListPagesFolder);
        // Each row names the file its page is in now.
        for (auto& [task, report] : members) {
            report.FilePath = merged;
            report.FileName = GetFileNameFromPath(merged);
            report.FileSize = 0; // its share of the file is not known
            report.DestinationFlags |= kDestinationMerged;
            result.Reports.emplace_back(task, report);
        }
        CCrawlBook kept;
        if (keeps) {
            // Over once every row is converted: its pages go; otherwise they wait for the
            // next run, which makes this book again with more.
            if (!stopped && allCompleted) {
                ShellDeleteFile(m_settings.PagesFolder);
            } else {
                kept.Parts = parts;
                kept.Written(merged);
            }
        }
        result.Outcome = {CMergeOutcome::Kind::Merged, merged, QString(), {}, kept};
        return result;
    }
    // The pages' own PDFs are the run's result now: each row shows its own file.
    QStringList kept;
    for (auto& [task, report] : ownPages) {
        const QString path = report.FilePath;
        report.FileName = GetFileNameFromPath(path);
        report.FileSize = GetFileSize64(path);
        result.Reports.emplace_back(task, report);
        kept << path;
    }
    // A crawl keeps every page for its next try, and its book as it was.
    CCrawlBook book = m_settings.KeptBook;
    if (keeps) {
        book.Parts = parts;
        if (book.Path.isEmpty())
            book.Path = output;
    }
    result.Outcome = {CMergeOutcome::Kind::Failed, QString(), reason, kept,
                      keeps ? book : CCrawlBook()};
    return result;
}

QString CRunMerge::Write(const std::vector<CBookPart>& parts, const QString& output, bool ownBook,
                         QString& reason) const {
    // The merge runs to its end after a stop too: what the run converted belongs in it.
    CBookFile book;
    book.Output = output;
    // A site's book is called after its start page; a list's after its file.
    book.Settings.NestBySite = m_settings.Mode == TaskListMode::Site2PDF;
    book.Settings.PageNumbers = m_settings.PageNumbers;
    if (!book.Settings.NestBySite && !m_settings.TitledByFirstPage)
        book.Settings.Title = GetFileTitleFromPath(output);
    // Only a merged file the user asked to replace is replaced, and only one that was there
    // when the run began and that no other run holds; a crawl's own book, still as it wrote
    // it, is made again under its name.
    book.Replace = m_settings.Replace;
    book.ReplaceBeforeNs = m_settings.ReplaceBeforeNs;
    // So is a list's book that a stopped run made of its pages so far, while the file of
    // its name is still that very file (looked at again just before it is replaced).
    book.OwnBook = [this, ownBook, output] {
        return (ownBook && m_settings.KeptBook.IsOnDisk()) ||
               (m_settings.PartialBook.Path == output && m_settings.PartialBook.IsOnDisk());
    };
    book.Taken = m_settings.Taken;
    return book.Write(parts, reason);
}
