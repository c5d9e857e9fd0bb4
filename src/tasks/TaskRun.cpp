#include "TaskRun.h"

#include "conversion/BookFile.h"
#include "conversion/CorvalaConverter.h"
#include "conversion/PdfBook.h"
#include "net/UrlUtil.h"
#include "util/Check.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <unistd.h>

CRunConfig MakeRunConfig(const CCorvalaCommonOptions& options, const PDFSettings& pdf,
                         EExistingFile existingFilePolicy, CPrintToPDFBrowserManager* pool) {
    CRunConfig run;
    run.Options = options;
    run.Job.Pdf = pdf;
    run.Job.ExistingFilePolicy = existingFilePolicy;
    run.SingleFilePolicy =
        existingFilePolicy == EExistingFile::Ask ? EExistingFile::NewName : existingFilePolicy;
    run.Pool = pool;
    return run;
}

CTaskRun::CTaskRun(ITaskRunHost& host, const CRunConfig& config, const QString& singleFilePath,
                   int id)
    : m_host(host), m_config(config), m_id(id), m_singleFilePath(singleFilePath),
      m_existingFilePolicy(config.Job.ExistingFilePolicy), m_pdf(config.Job.Pdf) {
    // The pages' own PDFs of this run must not take the merged file's name.
    if (!singleFilePath.isEmpty())
        m_claimed.insert(singleFilePath);
}

CTaskRun::~CTaskRun() {
    RequestStop();
    m_scheduler.Join();
}

bool CTaskRun::Start() {
    // Without a marker (files beside their sources), a file's age is not asked.
    if (!m_config.Options.SaveToSourceFolder)
        m_marker.Create(m_config.Options.OutputFolder);
    // Failed tasks are tried again; every task still to convert waits in the list's order.
    const std::vector<CTaskPtr> tasks = m_host.Tasks();
    std::vector<CTaskPtr> retried;
    for (const CTaskPtr& task : tasks) {
        if (task->IsFailed()) {
            task->SetResult(kResultNone);
            task->SetState(kStateWaiting);
            retried.push_back(task);
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_queue.Assign(tasks);
    }
    if (m_scheduler.Start([this] { Schedule(); })) {
        for (const CTaskPtr& task : retried)
            m_host.OnTaskChanged(task.get());
        return true;
    }
    // Not started: the rows stay as they were.
    for (const CTaskPtr& task : retried) {
        task->SetResult(kResultFailed);
        task->SetState(kStateFinished);
    }
    return false;
}

void CTaskRun::OnRowsInserted(int first, int last, int rows,
                              const std::function<CTaskPtr(int)>& rowAt) {
    {
        std::lock_guard lock(m_lock);
        m_queue.Insert(first, last, rows, rowAt);
    }
    m_changed.Notify();
}

void CTaskRun::PostToHost(std::function<void()> call) {
    QMetaObject::invokeMethod(m_host.MainThreadObject(), std::move(call), Qt::QueuedConnection);
}

void CTaskRun::RequestStop() {
    m_stop.Set();
    {
        std::lock_guard lock(m_lock);
        for (const auto& converter : m_converters) {
            if (converter->Running)
                converter->Running->Wake();
        }
    }
    m_changed.Notify();
}

bool CTaskRun::HasLiveConverter(const CCorvalaTask* task) const {
    for (const auto& converter : m_converters) {
        if (converter->Task.get() == task && !converter->Thread.HasEnded())
            return true;
    }
    return false;
}

bool CTaskRun::ReleaseTask(CCorvalaTask* task) {
    std::lock_guard lock(m_lock);
    if (HasLiveConverter(task))
        return false;
    task->MarkRemoved();
    m_queue.Remove(task);
    return true;
}

bool CTaskRun::IsConverting(const CCorvalaTask* task) const {
    std::lock_guard lock(m_lock);
    return HasLiveConverter(task);
}

QString CTaskRun::SingleFilePath() const {
    std::lock_guard lock(m_lock);
    return m_singleFilePath;
}

CMergeOutcome CTaskRun::MergeOutcome() const {
    std::lock_guard lock(m_lock);
    return m_merge;
}

void CTaskRun::SetExistingFilePolicy(EExistingFile policy) {
    std::lock_guard lock(m_lock);
    m_existingFilePolicy = policy;
}

void CTaskRun::SetPdfSettings(const PDFSettings& settings) {
    std::lock_guard lock(m_lock);
    m_pdf = settings;
}

// ---- the scheduler ----

void CTaskRun::Schedule() {
    // Any list's page that gives a frame back may let one of this run's start.
    if (m_config.Pool)
        m_config.Pool->Watch(&m_changed);
    while (!m_stop) {
        // Counted before the look: a change during it ends the wait below at once.
        const unsigned seen = m_changed.Count();
        JoinConverters(false);
        // Pending first: found links join the queue before they stop being pending, so a
        // look that counts none pending finds them in the queue.
        const int pending = m_host.PendingInsertions();
        CSlotCount used;
        bool waiting = false;
        {
            std::lock_guard lock(m_lock);
            // A converter works on a task of the queue until it ends (and its task leaves
            // the queue, unless it waits again): an empty queue is a run with nothing left.
            if (m_queue.IsEmpty() && pending == 0)
                break;
            int worked = 0; // the queue's tasks that a converter works on
            for (const auto& converter : m_converters) {
                if (converter->Thread.HasEnded())
                    continue;
                const bool done = converter->BrowserDone.load();
                ++(done ? used.Finishing : used.Converting);
                used.Alone = used.Alone || (converter->Alone && !done);
                worked += m_queue.Contains(converter->Task.get()) ? 1 : 0;
            }
            waiting = m_queue.Size() > worked;
        }
        int lookAgainMs = -1;
        if (waiting && HasFreeSlot(used))
            lookAgainMs = StartNextTasks(used);
        if (m_stop)
            break;
        // Until something that can start a task happens (see m_changed); a timed look
        // only where nothing would say so.
        if (lookAgainMs < 0)
            m_changed.WaitPast(seen);
        else
            m_changed.WaitPast(seen, lookAgainMs);
    }
    if (m_config.Pool)
        m_config.Pool->Unwatch(&m_changed);
    // Converters of a stopped run end within moments (every wait of theirs looks at the
    // stop flag); a page that completes meanwhile still belongs in the merged file.
    JoinConverters(true);
    const std::vector<CTaskPtr> tasks = m_host.Tasks();
    // A merge that wrote nothing leaves the pages' PDFs where they are: they are all the
    // user has of the run.
    if (!m_config.Options.SaveAsSingle || MergeCompleted(tasks))
        DeleteTemporaryPaths();
    const int id = m_id;
    PostToHost([host = &m_host, id] { host->OnRunFinished(id); });
}

bool CTaskRun::HasFreeSlot(const CSlotCount& used) const {
    const int max = m_config.Pacing.MaxConverting;
    return !used.Alone && used.Converting < max && used.Converting + used.Finishing < 2 * max;
}

int CTaskRun::StartNextTasks(CSlotCount used) {
    // A thread that could not be made is tried again after this long.
    constexpr int kThreadRetryMs = 1000;
    if (!m_config.Pool)
        return -1;
    auto onRelease = [this] { m_changed.Notify(); }; // the scheduler may start a task now
    while (HasFreeSlot(used) && !m_stop) {
        // The first task of the queue that no converter works on.
        CTaskPtr task;
        {
            std::lock_guard lock(m_lock);
            const std::vector<CTaskPtr> next =
                m_queue.Next(1, [this](const CCorvalaTask* t) { return HasLiveConverter(t); });
            if (next.empty())
                return -1;
            task = next.front();
        }
        // A page that was in Chromium each time it went away waits until it can be alone
        // in it; the pages after it wait for it.
        const bool alone = ReportOf(*task).BrowserLosses >= kBrowserLossesBeforeAlone;
        if (alone && used.Converting > 0)
            return -1;
        CFrameLease lease =
            alone ? m_config.Pool->LeaseAlone(onRelease) : m_config.Pool->LeaseFreeFrame(onRelease);
        if (!lease)
            return m_config.Pool->MsUntilLeasable();
        // Otherwise the lease gives the frame back as it goes.
        switch (StartConverter(task, lease, alone)) {
        case EStart::Started:
            ++used.Converting;
            used.Alone = alone;
            break;
        case EStart::NotNow:
            break; // it left the list meanwhile, and the queue with it
        case EStart::NoThread:
            return kThreadRetryMs;
        }
    }
    return -1;
}

CTaskRun::EStart CTaskRun::StartConverter(const CTaskPtr& task, CFrameLease& lease, bool alone) {
    CConversionJob job = m_config.Job;
    job.Options = m_config.Options;
    job.AloneInBrowser = alone;
    job.ReplaceBeforeNs = m_marker.Since();
    job.PagesFolder = m_config.PagesFolder;
    CConverter* converter = nullptr;
    {
        // In one step with the list's removal of a row (ReleaseTask): a task dropped from
        // the list is never started, and a started one is never dropped.
        std::lock_guard lock(m_lock);
        if (task->IsRemoved() || HasLiveConverter(task.get())) {
            if (task->IsRemoved())
                m_queue.Remove(task.get());
            return EStart::NotNow;
        }
        job.ExistingFilePolicy = m_existingFilePolicy;
        job.Pdf = m_pdf;
        job.Pdf.ForBook = m_config.Options.SaveAsSingle;
        auto owned = std::make_unique<CConverter>();
        owned->Task = task;
        owned->Lease = std::move(lease);
        owned->Alone = alone;
        converter = owned.get();
        m_converters.push_back(std::move(owned));
        ReportedLocked(task); // where the converter's reports go
        // Told once the thread has ended, so that the scheduler's look sees it ended.
        if (converter->Thread.Start([this, converter, job] { Convert(converter, job); },
                                    [this] { m_changed.Notify(); }))
            return EStart::Started;
        // No thread: the task, untouched, is tried again in a later look.
        lease = std::move(converter->Lease);
        m_converters.pop_back();
    }
    return EStart::NoThread;
}

void CTaskRun::Convert(CConverter* converter, const CConversionJob& job) {
    CCorvalaTask& task = *converter->Task;
    CCorvalaConverter conversion(task, job, *this, converter->Lease.Browser(), &m_stop,
                                 ReportOf(task));
    // Given back as soon as the print is done; the thumbnail and links need no browser,
    // and the next page may start meanwhile.
    conversion.OnBrowserDone = [converter] {
        converter->BrowserDone = true;
        converter->Lease.Release();
    };
    {
        std::lock_guard lock(m_lock);
        converter->Running = &conversion;
    }
    const COutcome outcome = conversion.Run();
    {
        std::lock_guard lock(m_lock);
        converter->Running = nullptr;
        // A page lost with Chromium waits again in its place; any other has had its turn.
        if (outcome.What != COutcome::Kind::Lost)
            m_queue.Remove(&task);
    }
    converter->Lease.Release();
    CTaskPtr finished = converter->Task;
    // A page lost with Chromium waits again: it has not finished.
    if (outcome.What != COutcome::Kind::Lost)
        PostToHost([host = &m_host, finished] { host->OnTaskConverted(finished); });
}

void CTaskRun::JoinConverters(bool all) {
    for (;;) {
        std::unique_ptr<CConverter> done;
        {
            std::lock_guard lock(m_lock);
            for (auto it = m_converters.begin(); it != m_converters.end(); ++it) {
                if (all || (*it)->Thread.HasEnded()) {
                    done = std::move(*it);
                    m_converters.erase(it);
                    break;
                }
            }
        }
        if (!done)
            return;
        done->Thread.Join(); // outside the lock: the converter may still need it
    }
}

// ---- the converters' side ----

void CTaskRun::OnTaskReport(CCorvalaTask* task, const CPageReport& report) {
    CTaskPtr held;
    {
        std::lock_guard lock(m_lock);
        if (const auto reported = m_reports.value(task))
            held = reported->Task;
    }
    CHECK(held, return ); // only a converter of this run reports, on a task it was given
    PostReport(held, report);
}

std::shared_ptr<CTaskRun::CReported> CTaskRun::ReportedLocked(const CTaskPtr& task) {
    std::shared_ptr<CReported>& slot = m_reports[task.get()];
    if (!slot) {
        slot = std::make_shared<CReported>();
        slot->Task = task;
        slot->Report = task->Report();
    }
    return slot;
}

void CTaskRun::PostReport(const CTaskPtr& task, const CPageReport& report) {
    std::shared_ptr<CReported> reported;
    {
        std::lock_guard lock(m_lock);
        reported = ReportedLocked(task);
    }
    {
        std::lock_guard lock(reported->Lock);
        reported->Report = report;
        if (std::exchange(reported->Posted, true))
            return; // the call on its way writes this one
    }
    // Holds the task and its report, not the run: written however soon the run goes.
    PostToHost([host = &m_host, task, reported] {
        CPageReport latest;
        {
            std::lock_guard lock(reported->Lock);
            latest = reported->Report;
            reported->Posted = false;
        }
        task->Apply(latest);
        host->OnTaskChanged(task.get());
    });
}

CPageReport CTaskRun::ReportOf(const CCorvalaTask& task) const {
    std::shared_ptr<CReported> reported;
    {
        std::lock_guard lock(m_lock);
        reported = m_reports.value(&task);
    }
    if (!reported)
        return task.Report();
    std::lock_guard lock(reported->Lock);
    return reported->Report;
}

void CTaskRun::AddTemporaryPath(const QString& path) {
    std::lock_guard lock(m_lock);
    if (!m_temporaryPaths.contains(path))
        m_temporaryPaths << path;
}

int CTaskRun::AddFoundURLs(CCorvalaTask* task, const QStringList& links) {
    m_host.AddFoundURLs(task, links, m_config.MaxTasks);
    return static_cast<int>(links.size());
}

bool CTaskRun::IsKnownDocument(const QString& url) const {
    return m_host.HasDocument(url);
}

bool CTaskRun::ClaimOutput(const QString& path) {
    std::lock_guard lock(m_lock);
    if (m_claimed.contains(path))
        return false;
    m_claimed.insert(path);
    return true;
}

bool CTaskRun::IsOutputClaimed(const QString& path) const {
    std::lock_guard lock(m_lock);
    return m_claimed.contains(path);
}

void CTaskRun::ReleaseOutput(const QString& path) {
    std::lock_guard lock(m_lock);
    m_claimed.remove(path);
}

void CTaskRun::OnExistingFilePolicyChosen(EExistingFile policy) {
    SetExistingFilePolicy(policy);
    PostToHost([host = &m_host, policy] { host->OnRunPolicyChosen(policy); });
}

// ---- the end of a run ----

bool CTaskRun::MergeCompleted(const std::vector<CTaskPtr>& tasks) {
    // The completed tasks' PDFs that are there: a page's own, or the merged PDF of an
    // earlier run that holds it (once, where its first row is). A file that is gone is
    // nobody's to merge or to name. A crawl that keeps its pages makes its book of every
    // page it kept (those of earlier runs first) and this run's.
    const bool keeps = KeepsBook();
    std::vector<CBookPart> parts;
    if (keeps) {
        for (const CBookPart& kept : m_config.KeptBook.Parts) {
            if (QFileInfo(kept.Path).isFile())
                parts.push_back(kept);
        }
    }
    // Each task as this run left it (its last report may still be on its way to the task).
    using CReportedTask = std::pair<CTaskPtr, CPageReport>;
    std::vector<CReportedTask> members;  // every task whose page the merged file will hold
    std::vector<CReportedTask> ownPages; // those merged from a PDF of their own
    QSet<QString> books;
    QSet<QString> documents; // a page listed twice is in the book once
    bool allCompleted = true;
    for (const CTaskPtr& task : tasks) {
        CPageReport report = ReportOf(*task);
        const QString path = report.FilePath;
        if (!report.IsCompleted()) {
            allCompleted = false;
            continue;
        }
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            if (!report.FileName.isEmpty()) {
                report.FileName.clear(); // its row names no file now
                PostReport(task, report);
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
        return true; // nothing to merge, nothing to keep
    QString reason;
    const QString output = SingleFilePath();
    QString merged;
    if (output.isEmpty())
        reason = QStringLiteral("the merged PDF has no name");
    else
        merged = Merge(parts, output, keeps && m_config.KeptBook.Path == output, reason);
    if (!merged.isEmpty()) {
        // Each row names the file its page is in now.
        for (auto& [task, report] : members) {
            report.FilePath = merged;
            report.FileName = GetFileNameFromPath(merged);
            report.FileSize = 0; // its share of the file is not known
            report.DestinationFlags |= kDestinationMerged;
            PostReport(task, report);
        }
        CCrawlBook kept;
        if (keeps) {
            // Over once every row is converted: its pages go; otherwise they wait for the
            // next run, which makes this book again with more.
            if (!m_stop && allCompleted) {
                ShellDeleteFile(m_config.PagesFolder);
            } else {
                kept.Parts = parts;
                kept.Written(merged);
            }
        }
        {
            std::lock_guard lock(m_lock);
            m_singleFilePath = merged;
            m_merge = {CMergeOutcome::Kind::Merged, merged, QString(), {}, kept};
        }
        PostToHost([host = &m_host, merged] { host->OnSingleFileMerged(merged); });
        return true;
    }
    // The pages' own PDFs are the run's result now: each row shows its own file.
    QStringList kept;
    for (auto& [task, report] : ownPages) {
        const QString path = report.FilePath;
        report.FileName = GetFileNameFromPath(path);
        report.FileSize = GetFileSize64(path);
        PostReport(task, report);
        kept << path;
    }
    // A crawl keeps every page for its next try, and its book as it was.
    CCrawlBook book = m_config.KeptBook;
    if (keeps) {
        book.Parts = parts;
        if (book.Path.isEmpty())
            book.Path = output;
    }
    {
        std::lock_guard lock(m_lock);
        m_merge = {CMergeOutcome::Kind::Failed, QString(), reason, kept,
                   keeps ? book : CCrawlBook()};
    }
    PostToHost([host = &m_host, reason, kept] { host->OnSingleFileFailed(reason, kept); });
    return false;
}

QString CTaskRun::Merge(const std::vector<CBookPart>& parts, const QString& output, bool ownBook,
                        QString& reason) {
    // The merge runs to its end after a stop too: what the run converted belongs in it.
    CBookFile book;
    book.Output = output;
    // A site's book is called after its start page; a list's after its file.
    book.Settings.NestBySite = m_host.Mode() == TaskListMode::Site2PDF;
    {
        std::lock_guard lock(m_lock);
        book.Settings.PageNumbers = m_pdf.PrintHeaderAndFooter != 0;
    }
    if (!book.Settings.NestBySite && !m_config.BookTitledByFirstPage)
        book.Settings.Title = GetFileTitleFromPath(output);
    // Only a merged file the user asked to replace is replaced, and only one that was there
    // when the run began and that no other run holds; a crawl's own book, still as it wrote
    // it, is made again under its name.
    book.Replace = m_config.SingleFilePolicy == EExistingFile::Replace;
    book.ReplaceBeforeNs = m_marker.Since();
    book.OwnBook = [this, ownBook] { return ownBook && m_config.KeptBook.IsOnDisk(); };
    book.Taken = [this](const QString& path) { return IsOutputClaimed(path); };
    return book.Write(parts, reason);
}

void CTaskRun::DeleteTemporaryPaths() {
    QStringList paths;
    QString merged;
    {
        std::lock_guard lock(m_lock);
        paths = std::exchange(m_temporaryPaths, {});
        merged = m_singleFilePath;
    }
    const QString top = QDir::cleanPath(m_config.Options.OutputFolder);
    QStringList folders;
    for (const QString& path : paths) {
        CHECK(path != merged, continue); // the merged PDF is never a temporary file
        if (path.isEmpty() || !PathExists(path))
            continue;
        if (QFileInfo(path).isDir())
            folders << path;
        else
            DeleteOutputFile(path, nullptr);
    }
    // A site folder may have held the user's own files before the run: only folders left
    // empty go, up to the output folder.
    for (QString folder : folders) {
        folder = QDir::cleanPath(folder);
        while (folder.startsWith(top + u'/') && QDir().rmdir(folder))
            folder = GetParentFolder(folder);
    }
}
