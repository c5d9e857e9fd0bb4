#include "BatchRun.h"

#include "Shards.h"
#include "browser/BrowserEnvironment.h"
#include "conversion/BookFile.h"
#include "conversion/ExternalTools.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "net/Proxy.h"
#include "settings/AppSettings.h"
#include "tasks/CrawlBook.h"
#include "tasks/ListRunner.h"
#include "tasks/TaskList.h"
#include "util/FileIO.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"
#include "util/StopSignals.h"
#include "util/TextLines.h"
#include "util/Wildcard.h"

#include <QCollator>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <QDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The HTML files in a folder and the folders below it (not hidden ones, not through links
// to folders), by their bytes: a name that is not UTF-8 is one too. In the order a reader
// sorts them.
QStringList HtmlFilesIn(const QString& folder) {
    CWildcardFilter html;
    html.SetPatterns(QString::fromLatin1(kHtmlFilePatterns), false);
    QList<CFolderEntry> files;
    QStringList folders{folder};
    while (!folders.isEmpty()) {
        QList<CFolderEntry> entries;
        if (!ListFolder(folders.takeFirst(), entries))
            continue; // unreadable below the folder given, as a file manager shows it
        for (const CFolderEntry& entry : std::as_const(entries)) {
            if (entry.Name.startsWith(u'.'))
                continue;
            if (entry.Dir)
                folders << entry.Source;
            else if (html.Match(entry.Name))
                files << entry;
        }
    }
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(files.begin(), files.end(), [&](const CFolderEntry& a, const CFolderEntry& b) {
        const int order =
            collator.compare(ReadableLocalPath(a.Source), ReadableLocalPath(b.Source));
        return order != 0 ? order < 0 : a.Source < b.Source;
    });
    QStringList sources;
    for (const CFolderEntry& file : std::as_const(files))
        sources << file.Source;
    return sources;
}

} // namespace

namespace {

const QString kFolderPattern = QStringLiteral("corvala-batch-");

// Whether two report paths name the same file: by the file itself when both are there (a
// link to it, a linked folder on the way, a hard link), else by their cleaned absolute paths.
bool IsSameReport(const QString& a, const QString& b) {
    struct stat first = {};
    struct stat second = {};
    if (::stat(QFile::encodeName(a).constData(), &first) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}

// Removes the folders of runs that are gone, whatever ended them (a kill leaves its
// folder): a run holds a lock on its folder's "lock" file while it runs, and the kernel lets
// go of it with the process. A folder without one (a run of an older program, or one being
// made this moment) goes only once it is a day old. Returns the folders of ended runs that
// could not be removed whole: a killed run's Chromium outlives it for a moment and writes
// its profile as it closes.
QStringList RemoveFoldersOfEndedRuns(const QString& own) {
    QStringList left;
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& folder :
         temp.entryInfoList({kFolderPattern + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder.absoluteFilePath() == own || !folder.isDir() || folder.isSymLink())
            continue;
        const QByteArray lock =
            QFile::encodeName(folder.absoluteFilePath() + QStringLiteral("/lock"));
        const int fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool ended = false;
        if (fd >= 0) {
            ended = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
        } else {
            ended = folder.lastModified().secsTo(QDateTime::currentDateTime()) > 24 * 3600;
        }
        if (ended && !QDir(folder.absoluteFilePath()).removeRecursively() && folder.exists())
            left << folder.absoluteFilePath();
    }
    return left;
}

} // namespace

CBatchRun::CBatchRun(const CBatchOptions& options, QObject* parent)
    : QObject(parent), m_options(options),
      m_browserFolder(QDir::tempPath() + u'/' + kFolderPattern + QStringLiteral("XXXXXX")),
      m_tty(::isatty(STDERR_FILENO) && !options.Quiet) {
    m_browserFolder.setAutoRemove(false); // removed once Chromium has let go of it
    if (m_browserFolder.isValid()) {
        // Held for as long as this process lives: the sign that the folder is in use.
        m_lockFd =
            ::open(QFile::encodeName(m_browserFolder.filePath(QStringLiteral("lock"))).constData(),
                   O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFd >= 0)
            ::flock(m_lockFd, LOCK_EX);
    }
    m_endedRunFolders = RemoveFoldersOfEndedRuns(m_browserFolder.path());
    if (!m_endedRunFolders.isEmpty()) {
        // Tried again for a while, once their writers are likely gone.
        constexpr int kRetryMs = 1000;
        constexpr int kTries = 60;
        m_endedRunFoldersTimer.setInterval(kRetryMs);
        connect(&m_endedRunFoldersTimer, &QTimer::timeout, this, [this, tries = 0]() mutable {
            m_endedRunFolders.removeIf(
                [](const QString& folder) { return QDir(folder).removeRecursively(); });
            if (m_endedRunFolders.isEmpty() || ++tries >= kTries)
                m_endedRunFoldersTimer.stop();
        });
        m_endedRunFoldersTimer.start();
    }
}

CBatchRun::~CBatchRun() {
    m_runner.reset(); // its threads end before the browsers go
    m_list.reset();
    m_pool.reset();
    m_env.reset();
    // Chromium's helper processes may still be writing to the profile for a moment.
    if (m_browserFolder.isValid()) {
        for (int attempt = 0; attempt < 50 && QFileInfo::exists(m_browserFolder.path());
             ++attempt) {
            if (!QDir(m_browserFolder.path()).removeRecursively())
                QThread::msleep(100);
        }
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    for (const QString& folder : std::as_const(m_endedRunFolders))
        QDir(folder).removeRecursively();
}

namespace {

// Set once standard error has failed for good: a terminal that was closed (EIO) or a pipe
// whose reader has gone (EPIPE, a `tee` ended with the terminal). The run goes on, and its
// ordered stop, without it.
bool g_standardErrorGone = false;

// Never waits on a descriptor that cannot take more, never ends the program.
void WriteStandardError(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && !g_standardErrorGone) {
        const ssize_t n = ::write(STDERR_FILENO, data, static_cast<size_t>(left));
        if (n > 0) {
            data += n;
            left -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // a descriptor someone made non-blocking: this line only
        } else {
            g_standardErrorGone = true;
        }
    }
}

} // namespace

void CBatchRun::Print(const QString& line) {
    QByteArray bytes;
    if (m_progressShown)
        bytes += "\r\033[K";
    bytes += line.toUtf8() + '\n';
    WriteStandardError(bytes);
    m_progressShown = false;
    ShowProgress();
}

void CBatchRun::ShowProgress() {
    if (!m_tty || !m_list || m_ended || g_standardErrorGone)
        return;
    const CRowCounts counts = m_list->CountRows();
    const int total = counts.Rows;
    // Pages printed and making their thumbnails or reading their links no longer take one of
    // the pages asked for at once.
    QString line = QStringLiteral("[%1/%2] %3 converting, ")
                       .arg(m_reported.size())
                       .arg(total)
                       .arg(counts.Converting - counts.Finishing);
    if (counts.Finishing > 0)
        line += QStringLiteral("%1 finishing, ").arg(counts.Finishing);
    line += QStringLiteral("%1 failed").arg(counts.Failed);
    // The page being converted (the first, when several are), cut to the terminal's width.
    for (int row = 0; row < total; ++row) {
        if (const CTaskPtr task = m_list->TaskAt(row); task && task->IsConverting()) {
            line += QStringLiteral(": ") + task->Options().URL();
            break;
        }
    }
    winsize size{};
    const int width =
        ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    if (line.size() >= width)
        line = line.left(std::max(0, width - 2)) + QChar(0x2026);
    WriteStandardError("\r\033[K" + line.toUtf8());
    m_progressShown = true;
}

bool CBatchRun::ReadLists(QStringList& sources, QString& error) const {
    for (const QString& file : m_options.ListFiles) {
        CTextLines list;
        if (file == QStringLiteral("-")) {
            // All of it before the run starts, as `sort` reads it: a writer that pauses is
            // waited for until it closes the pipe. Ctrl+C ends the wait.
            list = ReadTextLinesToEnd(STDIN_FILENO, StopSignalDescriptor());
        } else {
            list = ReadTextLines(file);
        }
        if (!list.Ok()) {
            // A list that is not plain text would lose or join lines unseen: nothing of the
            // run starts.
            error =
                QStringLiteral("the list %1: %2")
                    .arg(file == QStringLiteral("-") ? QStringLiteral("on standard input") : file,
                         list.Error);
            return false;
        }
        sources += list.Lines;
    }
    return true;
}

QStringList CBatchRun::CollectSources(QString& error) {
    QStringList sources;
    if (!ReadLists(sources, error))
        return {};
    for (const QString& input : m_options.Inputs) {
        if (m_options.Mode != TaskListMode::HTML2PDF) {
            sources << input;
            continue;
        }
        // A file whose name is not UTF-8 comes as its file: address (see main), and one may
        // be typed so: it is looked at by its bytes.
        if (IsFileAddress(input)) {
            struct stat st {};
            const QByteArray path = LocalFileBytes(input);
            if (!path.isEmpty() && ::stat(path.constData(), &st) == 0 &&
                (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
                const QString source =
                    LocalFileSource(QDir::cleanPath(QString::fromLatin1(path)).toLatin1());
                if (S_ISDIR(st.st_mode))
                    sources += HtmlFilesIn(source);
                else
                    sources << source;
                continue;
            }
        }
        const QFileInfo info(input);
        if (info.isDir()) {
            sources += HtmlFilesIn(info.absoluteFilePath());
        } else if (info.isFile()) {
            sources << info.absoluteFilePath();
        } else {
            error = QStringLiteral("no such file or folder: %1").arg(input);
            return {};
        }
    }
    if (sources.isEmpty())
        error = QStringLiteral("nothing to convert");
    // Read once, before a report that is also one of them is opened (and maybe emptied).
    if (!ReadLastLines(m_options.DoneReports, m_doneEntries, error, true))
        return {};
    const QSet<QString> done = CompletedInputs(m_doneEntries);
    QStringList shard;
    for (const QString& source : sources) {
        if (m_options.ShardCount > 0 &&
            ShardOf(ShardKey(source, m_options.Mode), m_options.ShardCount) != m_options.ShardIndex)
            continue;
        m_shardSources << source;
        if (done.contains(source))
            ++m_doneBefore;
        else
            shard << source;
    }
    return shard;
}

int CBatchRun::Start() {
    if (m_options.Merge) {
        const int status = MergeReports();
        m_ended = true;
        QMetaObject::invokeMethod(
            this, [this, status] { emit finished(status); }, Qt::QueuedConnection);
        return status == 2 ? 2 : 0;
    }
    QString error;
    const QStringList sources = CollectSources(error);
    if (!error.isEmpty()) {
        // Inputs that cannot be used are the command's fault, as a wrong option is; a run
        // stopped while it waited for its list is a stopped run.
        Print(QStringLiteral("corvala-batch: %1").arg(error));
        return StopSignalReceived() ? 1 : 2;
    }
    // A report that is also read as --done is added to: its earlier lines stay true.
    const bool append =
        !m_options.ReportFile.isEmpty() &&
        std::any_of(m_options.DoneReports.cbegin(), m_options.DoneReports.cend(),
                    [&](const QString& done) { return IsSameReport(done, m_options.ReportFile); });
    if (!m_options.ReportFile.isEmpty() && !m_report.Open(m_options.ReportFile, error, append)) {
        Print(QStringLiteral("corvala-batch: %1").arg(error));
        return 1;
    }
    QHash<QString, CReportEntry> kept;
    const QStringList inputs = BookInputs(sources, kept);
    if (inputs.isEmpty()) {
        // A shard that none of the inputs falls in, or whose inputs all completed before:
        // its share is done.
        Print(m_doneBefore > 0
                  ? QStringLiteral("0 of 0 converted (the %1 inputs left completed before)")
                        .arg(m_doneBefore)
                  : QStringLiteral("0 of 0 converted (shard %1 of %2 has none of the inputs)")
                        .arg(m_options.ShardIndex)
                        .arg(m_options.ShardCount));
        m_ended = true;
        QMetaObject::invokeMethod(
            this, [this] { emit finished(0); }, Qt::QueuedConnection);
        return 0;
    }
    LocateComponents();
    if (::geteuid() == 0)
        Print(QStringLiteral("corvala-batch: running as root, so Chromium's sandbox is off; run "
                             "it as a normal user to keep the sandbox on"));

    m_env = std::make_unique<CBrowserEnvironment>();
    if (!m_browserFolder.isValid()) {
        // The folder it was tried in; a TMPDIR that names no folder leaves Qt with the root.
        QString folder = QFileInfo(QDir::tempPath() + u'/' + kFolderPattern).absolutePath();
        const QString tmpdir = qEnvironmentVariable("TMPDIR");
        if (!tmpdir.isEmpty() && QDir::cleanPath(tmpdir) != folder)
            folder += QStringLiteral(" (TMPDIR is \"%1\", which is no folder)").arg(tmpdir);
        Print(QStringLiteral("corvala-batch: cannot create a folder for Chromium in %1: %2")
                  .arg(folder, m_browserFolder.errorString()));
        return 1;
    }
    m_env->SetProfileFolder(m_browserFolder.filePath(QStringLiteral("profile")),
                            m_browserFolder.filePath(QStringLiteral("chromium.log")));
    m_env->SetMaxPageMemory(m_options.MaxPageMemoryMiB);
    // Pages go the way the desktop program's connection settings say, unless --proxy says.
    const CAppSettings& settings = AppSettings();
    m_env->SetProxyArguments(m_options.Proxy.isEmpty()
                                 ? ChromiumProxyArguments(settings.ConnectionType,
                                                          settings.ProxyServer, settings.ProxyPort)
                                 : ChromiumProxyArguments(m_options.Proxy));
    if (!m_env->Create()) {
        Print(QStringLiteral("corvala-batch: %1").arg(m_env->FailureText()));
        return 1;
    }
    m_pool = std::make_unique<CPrintToPDFBrowserManager>();
    m_pool->Create(m_options.Jobs, m_env.get());

    m_list = std::make_unique<CCorvalaTaskList>(m_options.Mode);
    m_runner = std::make_unique<CTaskListRunner>(*m_list);
    for (const QString& source : inputs) {
        if (const auto at = kept.constFind(source); at != kept.constEnd())
            AddKeptPage(source, *at);
        else
            m_list->AddSource(source);
    }
    connect(m_runner.get(), &CTaskListRunner::taskFinished, this, &CBatchRun::OnTaskFinished);
    connect(m_runner.get(), &CTaskListRunner::runEnded, this, &CBatchRun::OnRunEnded,
            Qt::QueuedConnection);
    connect(m_runner.get(), &CTaskListRunner::tasksChanged, this, &CBatchRun::ShowProgress);
    connect(m_runner.get(), &CTaskListRunner::singleFileFailed, this,
            &CBatchRun::OnSingleFileFailed);

    CCorvalaCommonOptions output;
    output.OutputFolder = m_options.OutputFolder;
    output.SaveAsSingle = !m_options.SingleFileName.isEmpty();
    m_runner->SetSingleFileName(m_options.SingleFileName);
    // --if-exists holds for the merged file too.
    CRunConfig run = MakeRunConfig(output, m_options.Pdf, m_options.Overwrite, m_pool.get());
    // One page loading or printing per frame; the link lists of printed pages are read
    // meanwhile.
    run.Pacing = {m_options.Jobs};
    run.Job.ThumbnailHeight = 0; // no list is shown: a page's thumbnail is wasted work
    run.Job.CountPages = m_report.IsOpen();
    run.Job.Limits = m_options.Limits;
    run.MaxTasks = m_options.MaxPages < 0 ? kDefaultSiteMaxPages : m_options.MaxPages;
    run.Job.Crawl.UnderStartFolder = m_options.UnderStartFolder;
    run.Job.Crawl.MaxDepth = m_options.MaxDepth;
    // A list's book keeps its pages hidden beside it until it holds them, so that a kill
    // leaves nothing loose and the same command with --done finishes the book.
    run.KeepListPages = true;
    if (m_runner->StartTasks(run) != 0) {
        Print(QStringLiteral("corvala-batch: ") + m_runner->StartError());
        return 1;
    }
    return 0;
}

QStringList CBatchRun::BookInputs(const QStringList& sources, QHash<QString, CReportEntry>& kept) {
    if (m_options.SingleFileName.isEmpty() || m_options.Mode == TaskListMode::Site2PDF ||
        m_doneEntries.isEmpty())
        return sources;
    const QString folder =
        QFileInfo(CCrawlBook::PagesFolder(m_options.OutputFolder + u'/' + m_options.SingleFileName))
            .absoluteFilePath();
    QHash<QString, CReportEntry> named;
    for (const CReportEntry& entry : std::as_const(m_doneEntries)) {
        if (entry.Status == QStringLiteral("completed") && !entry.Output.isEmpty() &&
            QFileInfo(GetParentFolder(entry.Output)).absoluteFilePath() == folder)
            named.insert(entry.Input, entry);
    }
    if (named.isEmpty())
        return sources;
    const QSet<QString> toConvert(sources.begin(), sources.end());
    QStringList inputs;
    for (const QString& source : std::as_const(m_shardSources)) {
        if (toConvert.contains(source)) {
            inputs << source;
        } else if (const auto at = named.constFind(source); at != named.constEnd()) {
            inputs << source;
            if (QFileInfo(at->Output).isFile())
                kept.insert(source, *at);
            else
                --m_doneBefore; // its page is not there for the book: converted again
        }
    }
    return inputs;
}

void CBatchRun::AddKeptPage(const QString& source, const CReportEntry& entry) {
    CCorvalaTask* added = m_list->AddSource(source);
    const CTaskPtr task = added ? m_list->TaskAt(m_list->RowOf(added)) : nullptr;
    if (!task)
        return;
    CPageReport report = task->Report();
    report.State = kStateFinished;
    report.Result = kResultCompleted;
    report.OptionFlags |= kOptionSingleFile;
    report.FilePath = entry.Output;
    report.PrintedSize = GetFileSize64(entry.Output);
    // As the report counted them: reading each kept PDF again would hold up the start of a
    // long run. A line without a count leaves it unknown.
    report.PageCount = std::max(0, entry.Pages);
    task->Apply(report);
    // Reported before: once more only when the book holds it.
    m_keptBefore.insert(task.get());
    m_reported.insert(task.get());
    m_reportAtEnd.push_back(task);
}

int CBatchRun::MergeReports() {
    QString error;
    QList<CReportEntry> entries;
    QStringList order;
    if (!ReadLastLines(m_options.Inputs, entries, error, false) || !ReadLists(order, error)) {
        Print(QStringLiteral("corvala-batch: ") + error);
        return 2;
    }
    QHash<QString, CReportEntry> last;
    for (const CReportEntry& entry : entries)
        last.insert(entry.Input, entry);
    // The list's order, and after it what else the reports name (a crawl's pages); without a
    // list, the reports' order.
    for (const CReportEntry& entry : entries) {
        if (!order.contains(entry.Input))
            order << entry.Input;
    }
    std::vector<CBookPart> parts;
    QSet<QString> books;
    QStringList missing;
    for (const QString& input : order) {
        const auto entry = last.constFind(input);
        if (entry == last.constEnd() || entry->Status != QStringLiteral("completed") ||
            !QFileInfo(entry->Output).isFile()) {
            missing << input;
            continue;
        }
        // The book of a run that merged its pages holds all of them: it comes in once, as it is.
        const bool book = std::count_if(entries.begin(), entries.end(), [&](const CReportEntry& e) {
                              return e.Output == entry->Output;
                          }) > 1;
        if (book && books.contains(entry->Output))
            continue;
        if (book)
            books.insert(entry->Output);
        parts.push_back({entry->Output, book ? QString() : input, QString(), book});
    }
    for (const QString& input : missing) {
        // A completed page whose PDF has gone since (moved, deleted) says which file it lacks.
        const auto entry = last.constFind(input);
        const QString why = entry == last.constEnd() ? QStringLiteral("no report line")
                            : entry->Status == QStringLiteral("completed")
                                ? QStringLiteral("its PDF is not there: %1").arg(entry->Output)
                                : entry->Status;
        Print(QStringLiteral("Not in the book: %1 (%2)").arg(input, why));
    }
    if (parts.empty()) {
        Print(
            QStringLiteral("corvala-batch: nothing merged: the reports name no PDF that is there"));
        return 1;
    }
    if (CreateFolderPath(m_options.OutputFolder) < 0) {
        Print(QStringLiteral("corvala-batch: the output folder %1 cannot be created: %2")
                  .arg(m_options.OutputFolder, GetSystemErrorText()));
        return 1;
    }
    CBookFile book;
    book.Output = m_options.OutputFolder + u'/' + m_options.SingleFileName;
    if (m_options.Overwrite == EExistingFile::Skip && PathExists(book.Output)) {
        Print(QStringLiteral("corvala-batch: nothing merged: %1 exists already").arg(book.Output));
        return 1;
    }
    book.Settings.NestBySite = m_options.Mode == TaskListMode::Site2PDF;
    if (!book.Settings.NestBySite)
        book.Settings.Title = GetFileTitleFromPath(book.Output);
    CRunMarker marker; // what was there before this merge began may be replaced
    marker.Create(m_options.OutputFolder);
    book.Replace = m_options.Overwrite == EExistingFile::Replace;
    book.ReplaceBeforeNs = marker.Since();
    const QString merged = book.Write(parts, error);
    if (merged.isEmpty()) {
        Print(QStringLiteral("corvala-batch: nothing merged: ") + error);
        return 1;
    }
    Print(QStringLiteral("%1 of %2 inputs merged into %3")
              .arg(order.size() - missing.size())
              .arg(order.size())
              .arg(merged));
    return missing.isEmpty() ? 0 : 1;
}

void CBatchRun::Stop() {
    if (m_stopped || !m_runner)
        return;
    m_stopped = true;
    Print(QStringLiteral("corvala-batch: stopping"));
    // The run merges what completed and removes its temporary files; its end is handled
    // as any run's end is.
    m_runner->RequestStop();
}

void CBatchRun::OnTaskFinished(CCorvalaTask* task) {
    if (m_reported.contains(task) || task->State().State != kStateFinished)
        return;
    m_reported.insert(task);
    const QString source = task->Options().URL();
    const bool single = !m_options.SingleFileName.isEmpty();
    if (m_report.IsOpen()) {
        // A book's page too is reported as it completes, naming its PDF kept for the book:
        // a run killed before its merge leaves the next one what it needs. The merge names
        // the book for it again.
        WriteReport(ReportLineOf(*task));
        if (single && task->IsCompleted()) {
            if (const CTaskPtr held = m_list->TaskAt(m_list->RowOf(task)))
                m_reportAtEnd.push_back(held);
        }
    }
    if (task->IsCompleted()) {
        if (m_options.Quiet)
            return;
        const QString path = task->Destination().FilePath();
        const QString note = task->State().Error == 0
                                 ? QString()
                                 : QStringLiteral(" (printed before it finished loading)");
        Print(single ? QStringLiteral("Completed  %1%2").arg(source, note)
                     : QStringLiteral("Completed  %1%2").arg(path, note));
    } else {
        // One form for every page that did not convert: what became of it, its address
        // and why.
        const bool canceled = task->State().Result == kResultCanceled;
        const QString what = canceled                               ? QStringLiteral("Canceled")
                             : task->State().Error == kErrorSkipped ? QStringLiteral("Skipped")
                                                                    : QStringLiteral("Failed");
        QString reason = task->FailureReason();
        if (reason.isEmpty() && !canceled)
            reason = task->State().StatusText();
        Print(QStringLiteral("%1: %2%3")
                  .arg(what, source, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
}

CReportLine CBatchRun::ReportLineOf(const CCorvalaTask& task) const {
    CReportLine line;
    line.Input = task.Options().URL();
    const qint64 ms = task.ConversionMs();
    const bool finished = task.State().State == kStateFinished;
    line.Seconds = finished && ms >= 0 ? ms / 1000.0 : -1;
    if (!finished) {
        line.Status = QStringLiteral("not converted");
    } else if (task.IsCompleted()) {
        line.Status = QStringLiteral("completed");
        line.Output = task.Destination().FilePath();
        line.Bytes = task.Destination().PrintedSize;
        line.Pages = task.Destination().PageCount > 0 ? task.Destination().PageCount.load() : -1;
        if (task.State().Error == kErrorLoadTimedOut)
            line.Error = QStringLiteral("printed before it finished loading");
    } else if (task.State().Result == kResultCanceled) {
        line.Status = QStringLiteral("canceled");
    } else {
        line.Status = task.State().Error == kErrorSkipped ? QStringLiteral("skipped")
                                                          : QStringLiteral("failed");
        line.Error = task.FailureReason();
        if (line.Error.isEmpty())
            line.Error = task.State().StatusText();
    }
    return line;
}

void CBatchRun::WriteReport(const CReportLine& line) {
    QString error;
    if (m_reportFailed || m_report.Write(line, error))
        return;
    m_reportFailed = true;
    Print(QStringLiteral("corvala-batch: ") + error);
}

void CBatchRun::OnSingleFileFailed(const QString& reason, const QStringList& kept) {
    Print(QStringLiteral("corvala-batch: nothing merged: ") + reason);
    if (!kept.isEmpty())
        Print(QStringLiteral("corvala-batch: the PDF of each page is kept:"));
    for (const QString& path : kept)
        Print(QStringLiteral("Kept  ") + path);
}

void CBatchRun::OnRunEnded() {
    if (m_ended)
        return;
    m_ended = true;
    int completed = 0, other = 0;
    for (int row = 0, n = m_list->TaskCount(); row < n; ++row) {
        const CTaskPtr task = m_list->TaskAt(row);
        if (!m_keptBefore.contains(task.get()))
            (task->IsCompleted() ? completed : other)++;
    }
    QString summary = QStringLiteral("%1 of %2 converted").arg(completed).arg(completed + other);
    // Pages an earlier run converted and kept for the book are in it (or kept still, when
    // the merge failed); the other inputs completed before are not this run's.
    const int kept = int(m_keptBefore.size());
    QStringList before;
    if (kept > 0)
        before << QStringLiteral("%1 converted before, kept for the book").arg(kept);
    if (m_doneBefore > kept)
        before << QStringLiteral("%1 left out: completed before").arg(m_doneBefore - kept);
    if (!before.isEmpty())
        summary += QStringLiteral(" (%1)").arg(before.join(QStringLiteral("; ")));
    if (const QString limit = m_runner->PageLimitText(); !limit.isEmpty())
        summary += QStringLiteral("; ") + limit;
    // Pages were converted again for it: worth knowing on a machine that runs many.
    if (const int losses = m_env ? m_env->LossCount() : 0; losses > 0)
        summary += losses == 1 ? QStringLiteral("; Chromium went away once and was started again")
                               : QStringLiteral("; Chromium went away %1 times and was started "
                                                "again")
                                     .arg(losses);
    // Merged only when the merge said so: a file of that name may be an older one.
    bool merged = true;
    if (!m_options.SingleFileName.isEmpty()) {
        const CMergeOutcome merge = m_runner->LastMerge();
        merged = merge.What == CMergeOutcome::Kind::Merged;
        summary += merged ? QStringLiteral("; merged into ") + merge.Path
                          : QStringLiteral("; nothing merged");
        if (merged && merge.PagesKept)
            summary += QStringLiteral(" (the pages so far; they are kept in %1 for the same "
                                      "command to finish the book)")
                           .arg(merge.PagesFolder);
        if (merged && merge.LeftOfEarlierRuns > 0)
            Print(QStringLiteral("corvala-batch: %1 files of earlier runs left in %2: this run "
                                 "did not take them into its book")
                      .arg(merge.LeftOfEarlierRuns)
                      .arg(merge.PagesFolder));
    }
    if (m_report.IsOpen()) {
        // Each page of a single PDF is in the merged file now, whose pages folder has gone:
        // its last line names the book. When the merge failed, or a stop left pages to
        // convert (the book is then made again with them), the line written as the page
        // completed still names its own PDF, kept for the next run's book.
        if (merged && !m_runner->LastMerge().PagesKept) {
            const qint64 bookBytes = QFileInfo(m_runner->LastMerge().Path).size();
            for (const CTaskPtr& task : m_reportAtEnd) {
                CReportLine line = ReportLineOf(*task);
                line.Bytes = bookBytes; // the file it names: the book
                WriteReport(line);
            }
        }
        // What a stop left unconverted, so that a rerun can find it.
        for (int row = 0, n = m_list->TaskCount(); row < n; ++row) {
            const CTaskPtr task = m_list->TaskAt(row);
            if (!m_reported.contains(task.get()))
                WriteReport(ReportLineOf(*task));
        }
    }
    Print(summary);
    emit finished(other == 0 && merged && !m_stopped && !m_reportFailed ? 0 : 1);
}
