#include "TaskRun.h"

#include "conversion/CorvalaConverter.h"
#include "util/Check.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>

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
    : m_host(host), m_config(config), m_id(id), m_lookTimer(new QTimer(this)),
      m_singleFilePath(singleFilePath), m_existingFilePolicy(config.Job.ExistingFilePolicy),
      m_pdf(config.Job.Pdf) {
    // The pages' own PDFs of this run must not take the merged file's name.
    if (!singleFilePath.isEmpty())
        m_claimed.insert(singleFilePath);
    // Each conversion hands off one piece of work at a time, and a converting page and a
    // finishing one per slot never wait for a thread; the merge comes after them all.
    m_pool.setMaxThreadCount(std::max(2, 2 * config.Pacing.MaxConverting));
    m_lookTimer->setSingleShot(true);
    connect(m_lookTimer, &QTimer::timeout, this, &CTaskRun::Look);
}

CTaskRun::~CTaskRun() {
    RequestStop();
    if (m_config.Pool)
        m_config.Pool->Unwatch(this);
    // Each conversion waits for its work elsewhere, which the stop cuts short.
    m_converters.clear();
    m_pool.waitForDone();
}

bool CTaskRun::Start() {
    // Without a marker (files beside their sources), a file's age is not asked.
    if (!m_config.Options.SaveToSourceFolder)
        m_marker.Create(m_config.Options.OutputFolder);
    // Failed tasks are tried again; every task still to convert waits in the list's order.
    const std::vector<CTaskPtr> tasks = m_host.Tasks();
    for (const CTaskPtr& task : tasks) {
        if (task->IsFailed()) {
            task->SetResult(kResultNone);
            task->SetState(kStateWaiting);
            m_host.OnTaskChanged(task.get());
        }
    }
    m_queue.Assign(tasks);
    if (const QString& pages = m_config.ListPagesFolder; !pages.isEmpty()) {
        // The folder goes once empty, and with it the pages of earlier runs that the book
        // takes in.
        AddTemporaryPath(pages);
        const QString in = QDir::cleanPath(pages) + u'/';
        for (const CTaskPtr& task : tasks) {
            const QString path = task->Destination().FilePath();
            if (task->IsCompleted() && QDir::cleanPath(path).startsWith(in))
                AddTemporaryPath(path);
        }
    }
    // Any list's page that gives a frame back may let one of this run's start.
    if (m_config.Pool)
        m_config.Pool->Watch(this, [this] { LookSoon(); });
    LookSoon();
    return true;
}

void CTaskRun::OnRowsInserted(int first, int last, int rows,
                              const std::function<CTaskPtr(int)>& rowAt) {
    m_queue.Insert(first, last, rows, rowAt);
    LookSoon();
}

void CTaskRun::RequestStop() {
    m_stop.Set();
    for (const auto& converter : m_converters) {
        if (!converter->Ended)
            converter->Conversion->Wake();
    }
    LookSoon();
}

bool CTaskRun::HasLiveConverter(const CCorvalaTask* task) const {
    return std::any_of(m_converters.begin(), m_converters.end(), [task](const auto& converter) {
        return converter->Task.get() == task && !converter->Ended;
    });
}

bool CTaskRun::ReleaseTask(CCorvalaTask* task) {
    if (HasLiveConverter(task))
        return false;
    task->MarkRemoved();
    m_queue.Remove(task);
    return true;
}

bool CTaskRun::IsConverting(const CCorvalaTask* task) const {
    return HasLiveConverter(task);
}

QString CTaskRun::SingleFilePath() const {
    std::lock_guard lock(m_lock);
    return m_singleFilePath;
}

void CTaskRun::SetExistingFilePolicy(EExistingFile policy) {
    std::lock_guard lock(m_lock);
    m_existingFilePolicy = policy;
}

void CTaskRun::SetPdfSettings(const PDFSettings& settings) {
    std::lock_guard lock(m_lock);
    m_pdf = settings;
}

// ---- what starts pages ----

void CTaskRun::LookSoon() {
    if (!m_lookPosted.exchange(true))
        QMetaObject::invokeMethod(this, &CTaskRun::Look, Qt::QueuedConnection);
}

void CTaskRun::Look() {
    m_lookPosted = false;
    if (m_ending)
        return;
    ReapConverters();
    // A conversion works on a task of the queue until it ends (and its task leaves the
    // queue, unless it waits again); found links join the queue before they stop being
    // pending: an empty queue with none pending is a run with nothing left.
    const bool nothingLeft = m_queue.IsEmpty() && m_host.PendingInsertions() == 0;
    if (m_stop || nothingLeft) {
        // Conversions of a stopped run end within moments; a page that completes meanwhile
        // still belongs in the merged file.
        if (m_converters.empty())
            End();
        return;
    }
    CSlotCount used;
    int worked = 0; // the queue's tasks that a conversion works on
    for (const auto& converter : m_converters) {
        ++(converter->BrowserDone ? used.Finishing : used.Converting);
        used.Alone = used.Alone || (converter->Alone && !converter->BrowserDone);
        worked += m_queue.Contains(converter->Task.get()) ? 1 : 0;
    }
    if (m_queue.Size() <= worked || !HasFreeSlot(used))
        return; // what frees a slot, or brings a task, looks again
    // A timed look only where nothing would say so.
    if (const int again = StartNextTasks(used); again >= 0)
        m_lookTimer->start(again);
}

bool CTaskRun::HasFreeSlot(const CSlotCount& used) const {
    const int max = m_config.Pacing.MaxConverting;
    return !used.Alone && used.Converting < max && used.Converting + used.Finishing < 2 * max;
}

int CTaskRun::StartNextTasks(CSlotCount used) {
    if (!m_config.Pool)
        return -1;
    auto onRelease = [this] { LookSoon(); }; // another task may start now
    while (HasFreeSlot(used)) {
        // The first task of the queue that no conversion works on.
        const std::vector<CTaskPtr> next =
            m_queue.Next(1, [this](const CCorvalaTask* t) { return HasLiveConverter(t); });
        if (next.empty())
            return -1;
        const CTaskPtr& task = next.front();
        // A page that was in Chromium each time it went away waits until it can be alone
        // in it; the pages after it wait for it.
        const bool alone = task->BrowserLosses() >= kBrowserLossesBeforeAlone;
        if (alone && used.Converting > 0)
            return -1;
        CFrameLease lease =
            alone ? m_config.Pool->LeaseAlone(onRelease) : m_config.Pool->LeaseFreeFrame(onRelease);
        if (!lease)
            return m_config.Pool->MsUntilLeasable();
        // Otherwise the lease gives the frame back as it goes.
        if (StartConverter(task, lease, alone)) {
            ++used.Converting;
            used.Alone = alone;
        }
    }
    return -1;
}

bool CTaskRun::StartConverter(const CTaskPtr& task, CFrameLease& lease, bool alone) {
    if (task->IsRemoved() || HasLiveConverter(task.get())) {
        if (task->IsRemoved())
            m_queue.Remove(task.get());
        return false;
    }
    CConversionJob job = m_config.Job;
    job.Options = m_config.Options;
    job.AloneInBrowser = alone;
    job.ReplaceBeforeNs = m_marker.Since();
    job.PagesFolder =
        m_config.PagesFolder.isEmpty() ? m_config.ListPagesFolder : m_config.PagesFolder;
    job.PagesOutlastRun = !m_config.PagesFolder.isEmpty();
    {
        std::lock_guard lock(m_lock);
        job.ExistingFilePolicy = m_existingFilePolicy;
        job.Pdf = m_pdf;
    }
    job.Pdf.ForBook = m_config.Options.SaveAsSingle;
    auto owned = std::make_unique<CConverter>();
    CConverter* converter = owned.get();
    converter->Task = task;
    converter->Alone = alone;
    converter->Conversion = std::make_unique<CCorvalaConverter>(*task, job, *this, std::move(lease),
                                                                &m_stop, task->Report());
    // Its frame is given back as soon as the print is done; the thumbnail and links need no
    // browser, and the next page may start meanwhile.
    converter->Conversion->OnBrowserDone = [converter] { converter->BrowserDone = true; };
    converter->Conversion->OnFinished = [this, converter](const COutcome& outcome) {
        OnConverterFinished(converter, outcome);
    };
    m_converters.push_back(std::move(owned));
    converter->Conversion->Start();
    return true;
}

void CTaskRun::OnConverterFinished(CConverter* converter, const COutcome& outcome) {
    converter->Ended = true;
    const CTaskPtr task = converter->Task;
    // A page lost with Chromium waits again in its place: it has not finished. Any other
    // has had its turn.
    if (outcome.What != COutcome::Kind::Lost) {
        m_queue.Remove(task.get());
        // After the report that ended it, and not inside the conversion's own end.
        PostToHost([host = &m_host, task] { host->OnTaskConverted(task); });
    }
    LookSoon(); // which lets the conversion go, once it has returned
}

void CTaskRun::ReapConverters() {
    m_converters.remove_if([](const auto& converter) { return converter->Ended; });
}

// ---- the conversions' side ----

void CTaskRun::OnTaskReport(CCorvalaTask* task, const CPageReport& report) {
    CHECK(HasLiveConverter(task), return ); // only a conversion of this run, on its own task
    WriteReport(task, report);
}

void CTaskRun::WriteReport(CCorvalaTask* task, const CPageReport& report) {
    task->Apply(report);
    m_host.OnTaskChanged(task);
}

void CTaskRun::PostToHost(std::function<void()> call) {
    QMetaObject::invokeMethod(m_host.MainThreadObject(), std::move(call), Qt::QueuedConnection);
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

void CTaskRun::End() {
    m_ending = true;
    m_lookTimer->stop();
    if (m_config.Pool)
        m_config.Pool->Unwatch(this);
    // Each task as the run left it, for the merge to go by elsewhere.
    std::vector<CRunMerge::CReportedTask> tasks;
    CMergeSettings book;
    if (m_config.Options.SaveAsSingle) {
        for (const CTaskPtr& task : m_host.Tasks())
            tasks.emplace_back(task, task->Report());
        book.Mode = m_host.Mode();
        {
            std::lock_guard lock(m_lock);
            book.PageNumbers = m_pdf.PrintHeaderAndFooter != 0;
        }
        book.TitledByFirstPage = m_config.BookTitledByFirstPage;
        book.Replace = m_config.SingleFilePolicy == EExistingFile::Replace;
        book.ReplaceBeforeNs = m_marker.Since();
        book.PagesFolder = m_config.PagesFolder;
        book.KeptBook = m_config.KeptBook;
        book.ListPagesFolder = m_config.ListPagesFolder;
        book.PartialBook = m_config.PartialBook;
        book.OwnsPartialBookRecord = m_config.OwnsPartialBookRecord;
        book.Taken = [this](const QString& path) { return IsOutputClaimed(path); };
    }
    m_pool.start([this, tasks = std::move(tasks), book = std::move(book),
                  output = SingleFilePath()] {
        // The merge runs to its end after a stop too: what the run converted belongs in it.
        CRunMerge::CResult result;
        if (m_config.Options.SaveAsSingle)
            result = CRunMerge(book).Merge(tasks, output, m_stop.IsSet());
        // A merge that wrote nothing leaves the pages' PDFs where they are: they are all
        // the user has of the run. So does one whose pages wait for the next run's book.
        const bool kept = result.Outcome.PagesKept;
        if (result.Outcome.What != CMergeOutcome::Kind::Failed) {
            if (result.Outcome.What == CMergeOutcome::Kind::Merged) {
                if (!kept)
                    result.Outcome.LeftOfEarlierRuns = DeleteLeftoversOfEndedRuns();
                result.Outcome.PagesFolder = m_config.ListPagesFolder;
            }
            DeleteTemporaryPaths(result.Outcome.Path, kept ? m_config.ListPagesFolder : QString());
        }
        QMetaObject::invokeMethod(
            this, [this, result] { Ended(result); }, Qt::QueuedConnection);
    });
}

void CTaskRun::Ended(const CRunMerge::CResult& result) {
    for (const auto& [task, report] : result.Reports)
        WriteReport(task.get(), report);
    m_merge = result.Outcome;
    if (m_merge.What == CMergeOutcome::Kind::Merged) {
        {
            std::lock_guard lock(m_lock);
            m_singleFilePath = m_merge.Path;
        }
        m_host.OnSingleFileMerged(m_merge.Path);
    } else if (m_merge.What == CMergeOutcome::Kind::Failed) {
        m_host.OnSingleFileFailed(m_merge.Reason, m_merge.Kept);
    }
    // Posted to the host, which lets the run go when it hears of its end.
    PostToHost([host = &m_host, id = m_id] { host->OnRunFinished(id); });
}

void CTaskRun::DeleteTemporaryPaths(const QString& merged, const QString& keptFolder) {
    QStringList paths;
    {
        std::lock_guard lock(m_lock);
        paths = std::exchange(m_temporaryPaths, {});
    }
    if (!keptFolder.isEmpty()) {
        const QString kept = QDir::cleanPath(keptFolder);
        paths.removeIf([&](const QString& path) {
            const QString clean = QDir::cleanPath(path);
            return clean == kept || clean.startsWith(kept + u'/');
        });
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

int CTaskRun::DeleteLeftoversOfEndedRuns() {
    const QString& folder = m_config.ListPagesFolder;
    const qint64 since = m_marker.Since();
    const qint64 made = m_marker.Made();
    if (folder.isEmpty() || since < 0 || made < 0)
        return 0;
    QSet<QString> taken; // the kept pages the book took in: they go with the run's own
    {
        std::lock_guard lock(m_lock);
        for (const QString& path : std::as_const(m_temporaryPaths))
            taken.insert(QDir::cleanPath(path));
    }
    // A file there older than the marker's time was written before this run and every run
    // still going began: a killed run's empty placeholders and unfinished prints are
    // nobody's. Its finished pages may not be in any report (a run without one, or a kill
    // between a page's PDF and its line): the book is made, so they are nobody's either,
    // unless another run that may still be going shares the folder and may take them in.
    // A run that took none of the pages kept there goes on with no book of theirs: they are
    // another list's, or the run that left them may yet be finished with its report.
    // (Asked first: it also removes the markers of killed runs.)
    const bool alone = !m_marker.OthersMayRun() && m_config.ContinuesListBook;
    int left = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString path = file.absoluteFilePath();
        const qint64 written = FileTimeNs(path);
        if (file.isSymLink() || written < 0 || taken.contains(QDir::cleanPath(path)) ||
            file.fileName() == CPartialBook::kRecordName)
            continue;
        const bool unfinished =
            file.size() == 0 || file.fileName().contains(QStringLiteral(".part-"));
        if (unfinished && written < since)
            DeleteOutputFile(path, nullptr);
        else if (written < made && alone)
            DeleteOutputFile(path, nullptr);
        else if (written < made)
            ++left;
    }
    return left;
}
