#pragma once

#include "BatchOptions.h"
#include "BatchReport.h"

#include <QObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class CBrowserEnvironment;
class CPrintToPDFBrowserManager;
class CCorvalaTaskList;
class CTaskListRunner;
class QSocketNotifier;

// One corvala-batch run: the same scheduler, converter, crawler and tools as the desktop
// program, reporting each finished task on standard error.
class CBatchRun : public QObject {
    Q_OBJECT
public:
    explicit CBatchRun(const CBatchOptions& options, QObject* parent = nullptr);
    ~CBatchRun() override;

    // Starts the run (0); the exit status arrives with finished() (also when this shard has
    // nothing to convert). When it cannot start, the exit status, with a message on standard
    // error: 2 for inputs that cannot be used (a list that is not text, a missing file), 1
    // for anything else.
    int Start();
    // Stops as the desktop's Stop does: completed pages are still merged.
    void Stop();

signals:
    void finished(int exitStatus);

private:
    // The inputs this process converts; counts those left out as completed before.
    QStringList CollectSources(QString& error);
    // The lines of the --list files (the inputs as given); false with `error`.
    bool ReadLists(QStringList& lines, QString& error) const;
    // --merge: one book of the PDFs the reports name. The exit status.
    int MergeReports();
    // A book run after one that was killed: the inputs of this shard in order, and for those
    // whose pages wait in the book's hidden folder (the --done reports name them there), that
    // PDF. An input whose kept PDF is gone is converted again.
    QStringList BookInputs(const QStringList& sources, QHash<QString, CReportEntry>& kept);
    // A row for a page completed before, its PDF kept for the book (the report line's
    // output), with the size and page count that line gives.
    void AddKeptPage(const QString& source, const CReportEntry& entry);
    void OnTaskFinished(CCorvalaTask* task);
    CReportLine ReportLineOf(const CCorvalaTask& task) const;
    void WriteReport(const CReportLine& line);
    void OnRunEnded();
    void OnSingleFileFailed(const QString& reason, const QStringList& kept);
    void ShowProgress();
    void Print(const QString& line);

    CBatchOptions m_options;
    // Chromium's profile and log for this run only: another Corvala (the desktop program or
    // a second batch) keeps its own. Removed when the run is over.
    QTemporaryDir m_browserFolder;
    int m_lockFd = -1; // its "lock" file, locked while the run lives
    // Folders of ended runs that could not be removed yet, and what tries them again.
    QStringList m_endedRunFolders;
    QTimer m_endedRunFoldersTimer;
    std::unique_ptr<CBrowserEnvironment> m_env;
    std::unique_ptr<CPrintToPDFBrowserManager> m_pool;
    std::unique_ptr<CCorvalaTaskList> m_list;
    std::unique_ptr<CTaskListRunner> m_runner; // of m_list, gone before it
    QSet<const CCorvalaTask*> m_reported;
    CBatchReport m_report;
    // A single PDF's pages, reported again once the merge has put them in the book.
    std::vector<CTaskPtr> m_reportAtEnd;
    // Every input of this shard in order, those completed before among them.
    QStringList m_shardSources;
    // Each input's last line in the --done reports, read before the run's own report opens.
    QList<CReportEntry> m_doneEntries;
    // Rows of pages completed by an earlier run, kept for this run's book.
    QSet<const CCorvalaTask*> m_keptBefore;
    bool m_reportFailed = false;
    bool m_tty = false;
    bool m_progressShown = false;
    bool m_stopped = false;
    bool m_ended = false;
    int m_doneBefore = 0; // inputs of this shard left out: completed in --done reports
};
