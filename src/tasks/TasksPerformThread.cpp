#include "TasksPerformThread.h"

#include "TaskList.h"
#include "conversion/ExternalTools.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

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
        int completed = 0, failed = 0, converting = 0, waiting = 0;
        for (int row = 0, n = list.TaskCount(); row < n && !list.StopRequested; ++row) {
            const CCorvalaTask* task = list.TaskAt(row);
            if (!task)
                break;
            if (task->IsCompleted())
                ++completed;
            else if (task->IsFailed())
                ++failed;
            else if (task->IsConverting() || task->ConvertThread)
                ++converting;
            else
                ++waiting;
        }
        if (list.StopRequested)
            break; // a walk cut short counts nothing
        list.ProcessingCount = converting;
        list.CompletedCount = completed;
        list.FailedCount = failed;
        if (waiting == 0 && converting == 0 && list.PendingInsertions == 0)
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
    if (list.CommonOptions().SaveAsSingle)
        MergeCompleted();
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

void CTasksPerformThread::MergeCompleted() {
    CCorvalaTaskList& list = m_list;
    const QString output = list.SingleFilePath();
    if (output.isEmpty())
        return;
    CSimpleCommand_pdfunite unite;
    for (int row = 0, n = list.TaskCount(); row < n; ++row) {
        if (const CCorvalaTask* task = list.TaskAt(row); task && task->IsCompleted())
            unite.InputPaths << task->Destination().FilePath();
    }
    if (unite.InputPaths.isEmpty())
        return;
    // Written beside the merged file and renamed over it: a failed or stopped merge never
    // leaves a damaged file under the name the user chose.
    const QString partial = output + QStringLiteral(".part");
    unite.OutputPath = partial;
    // After a stop the merge still runs: the tool only gets the stop flag, and is
    // interrupted when it takes longer than its grace time. What it finished counts.
    unite.Execute(&list.StopRequested);
    if (unite.IsFinished() && unite.ExitCode == 0 && PathExists(partial) &&
        std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(output).constData()) == 0) {
        QMetaObject::invokeMethod(
            &list, [&list, output] { emit list.singleFileMerged(output); }, Qt::QueuedConnection);
    } else {
        DeleteFileIfExists(partial);
    }
}

void CTasksPerformThread::DeleteTemporaryPaths() {
    const QStringList paths = m_list.TakeTemporaryPaths();
    const QString top = QDir::cleanPath(m_list.CommonOptions().OutputFolder);
    QStringList folders;
    for (const QString& path : paths) {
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
