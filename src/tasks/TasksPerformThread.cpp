#include "TasksPerformThread.h"

#include "TaskList.h"
#include "conversion/ExternalTools.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "settings/AppSettings.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include <chrono>
#include <system_error>

bool CTasksPerformThread::Start() {
    try {
        m_thread = std::thread(&CTasksPerformThread::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CTasksPerformThread::Join() {
    if (m_thread.joinable())
        m_thread.join();
}

void CTasksPerformThread::Run() {
    CCorvalaTaskList& list = m_list;
    list.ProcessingCount = list.CompletedCount = list.FailedCount = 0;
    for (int row = 0, n = list.TaskCount(); row < n; ++row) {
        if (CCorvalaTask* task = list.TaskAt(row); task && task->IsFailed()) {
            task->SetResult(kResultNone);
            task->SetState(kStateWaiting);
            list.OnTaskChanged(task);
        }
    }
    while (!list.StopRequested) {
        // Counted before the walk: a change during it ends the wait below at once.
        const unsigned seen = list.RunChanged.Count();
        const CRunCounts counts = list.CountTasks();
        if (list.StopRequested)
            break; // a pass cut short counts nothing
        const int converting = counts.Converting, waiting = counts.Waiting;
        list.ProcessingCount = converting;
        list.CompletedCount = counts.Completed;
        list.FailedCount = counts.Failed;
        if (waiting == 0 && converting == 0 && counts.PendingInsertions == 0)
            break;
        if (converting < list.Pacing.MaxConverting && waiting > 0)
            StartNextTasks(converting);
        if (list.StopRequested)
            break;
        if (list.Pacing.OneStartPerPass)
            WaitOrAbort(list.Pacing.PassDelayMs, &list.StopRequested);
        else
            list.RunChanged.WaitPast(seen, list.Pacing.PassDelayMs);
    }
    // Conversions of a stopped run end within moments; a page that completes meanwhile
    // still belongs in the merged file rather than being removed with the temporary files.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (AnyConverting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A merge that wrote nothing leaves the pages' PDFs where they are: they are all the
    // user has of the run.
    if (!list.CommonOptions().SaveAsSingle || MergeCompleted())
        DeleteTemporaryPaths();
    QCoreApplication::postEvent(&list, new CTasksPerformEndedEvent);
    m_ended = true;
}

bool CTasksPerformThread::AnyConverting() const {
    for (int row = 0, n = m_list.TaskCount(); row < n; ++row) {
        if (const CCorvalaTask* task = m_list.TaskAt(row); task && task->IsConverting())
            return true;
    }
    return false;
}

void CTasksPerformThread::StartNextTasks(int converting) {
    CCorvalaTaskList& list = m_list;
    int row = 0;
    while (converting < list.Pacing.MaxConverting && !list.StopRequested) {
        CPrintToPDFBrowserFrame* frame = list.m_pool ? list.m_pool->GetFreeFrame() : nullptr;
        if (!frame)
            return;
        IPrintBrowser* browser = frame->GetBrowser();
        browser->SetNavigationState(0);
        browser->SetPrintState(0);
        CCorvalaTask* next = nullptr;
        for (int n = list.TaskCount(); row < n && !list.StopRequested; ++row) {
            CCorvalaTask* task = list.TaskAt(row);
            if (task && !task->IsCompleted() && !task->IsFailed() && !task->IsConverting() &&
                !task->ConvertThread) {
                next = task;
                ++row;
                break;
            }
        }
        // The frame was taken in the same step as it was found; give it back unused.
        if (!next || next->Start(frame, &list, &list.StopRequested) != 0) {
            frame->Busy = 0;
            return;
        }
        ++converting;
        if (list.Pacing.OneStartPerPass)
            return;
    }
}

bool CTasksPerformThread::MergeCompleted() {
    CCorvalaTaskList& list = m_list;
    const QString output = list.SingleFilePath();
    CSimpleCommand_pdfunite unite;
    QList<CCorvalaTask*> pages;
    for (int row = 0, n = list.TaskCount(); row < n; ++row) {
        if (CCorvalaTask* task = list.TaskAt(row); task && task->IsCompleted()) {
            unite.InputPaths << task->Destination().FilePath();
            pages << task;
        }
    }
    if (pages.isEmpty())
        return true; // nothing to merge, nothing to keep
    QString reason;
    if (output.isEmpty())
        reason = QStringLiteral("the merged PDF has no name");
    else if (const QString merged = Merge(unite, output, reason); !merged.isEmpty()) {
        list.SetSingleFilePath(merged);
        QMetaObject::invokeMethod(
            &list, [&list, merged] { emit list.singleFileMerged(merged); }, Qt::QueuedConnection);
        return true;
    }
    // The pages' PDFs are the run's result now: each row shows its own file.
    for (CCorvalaTask* task : pages) {
        const QString path = task->Destination().FilePath();
        task->Destination().SetFileName(GetFileNameFromPath(path));
        task->Destination().SetFileSize(GetFileSize64(path));
        list.OnTaskChanged(task);
    }
    const QStringList kept = unite.InputPaths;
    QMetaObject::invokeMethod(
        &list, [&list, reason, kept] { emit list.singleFileFailed(reason, kept); },
        Qt::QueuedConnection);
    return false;
}

QString CTasksPerformThread::Merge(CSimpleCommand_pdfunite& unite, const QString& output,
                                   QString& reason) {
    CCorvalaTaskList& list = m_list;
    // Written to a new file beside the merged one and renamed to it: a failed or stopped
    // merge never leaves a damaged file under the name the user chose, and no other file
    // is written over on the way.
    QByteArray partial;
    const int fd = CreateFileBeside(output, ".part-", partial);
    if (fd < 0) {
        reason = QStringLiteral("cannot write beside %1: %2").arg(output, GetSystemErrorText());
        return QString();
    }
    ::close(fd);
    const QString partialPath = QFile::decodeName(partial);
    unite.OutputPath = partialPath;
    // After a stop the merge still runs: the tool only gets the stop flag, and is
    // interrupted when it takes longer than its grace time. What it finished counts.
    unite.Execute(&list.StopRequested);
    if (!unite.IsFinished() || unite.ExitCode != 0 || GetFileSize64(partialPath) <= 0) {
        reason = unite.IsFinished()
                     ? QStringLiteral("pdfunite failed (exit status %1)").arg(unite.ExitCode)
                     : QStringLiteral("pdfunite did not finish");
        DeleteFileIfExists(partialPath);
        return QString();
    }
    // Only a merged file the user asked to replace is replaced; otherwise a file that
    // appeared meanwhile keeps its name and the merge takes the next free one.
    QString target = output;
    for (;;) {
        const bool done =
            list.SingleFilePolicy == kOverwriteReplace
                ? std::rename(partial.constData(), QFile::encodeName(target).constData()) == 0
                : RenameNoReplace(partialPath, target);
        if (done)
            return target;
        if (errno != EEXIST || list.SingleFilePolicy == kOverwriteReplace)
            break;
        target = list.UniqueSingleFilePath(target);
    }
    reason = QStringLiteral("cannot write %1: %2").arg(target, GetSystemErrorText());
    DeleteFileIfExists(partialPath);
    return QString();
}

void CTasksPerformThread::DeleteTemporaryPaths() {
    const QStringList paths = m_list.TakeTemporaryPaths();
    const QString top = QDir::cleanPath(m_list.CommonOptions().OutputFolder);
    QStringList folders;
    const QString merged = m_list.SingleFilePath();
    for (const QString& path : paths) {
        if (path.isEmpty() || path == merged || !PathExists(path))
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
