/*
 * Turns a task's numeric codes into the image and text of its status, and moves a conversion's
 * results in and out of the task. Report copies the task into a CPageReport, the conversion
 * changes its copy, and Apply writes that copy back, ending with UpdateStatus. SetState, SetResult
 * and Apply refresh the status themselves; a change of the error code or the option flags alone
 * shows only after the next UpdateStatus. When the last holder lets go, the destructor may delete
 * an output that was never completed.
 */
#include "TaskRecord.h"

#include "util/FileOps.h"
#include "util/PathUtil.h"
#include "util/StringUtil.h"

// The enum has int as its fixed underlying type, so casting any stored number is well defined and
// can be tested afterwards. The answers for one page do not last either: 12 stays Replace, while 2
// (OverwriteOnce) and 99 both become Ask.
EExistingFile ExistingFilePolicyOf(int stored) {
    const auto policy = static_cast<EExistingFile>(stored);
    return IsLastingPolicy(policy) ? policy : EExistingFile::Ask;
}

namespace {

// An empty text means the code has no wording of its own, and ComputeStatus then keeps the text of
// the result. Codes such as 0, 1 and 300 must stay out of this list, or "Completed", "Uncompleted"
// and "Already converted" would be replaced.
QString ErrorText(int error) {
    switch (error) {
    case -371:
        return QStringLiteral("Failed to rename");
    case -370:
        return QStringLiteral("Failed to copy");
    case -360:
        return QStringLiteral("Failed to convert");
    case -340:
        return QStringLiteral("Failed to decrypt");
    case -330:
        return QStringLiteral("Failed to download");
    case -201:
        return QStringLiteral("Not enough disk space");
    case -200:
        return QStringLiteral("Cannot access destination folder");
    case -121:
        return QStringLiteral("Source format is not supported");
    case -120:
        return QStringLiteral("Source file doesn't exist");
    case -112:
    case -111:
    case -110:
        return QStringLiteral("This page cannot be downloaded");
    case -100:
        return QStringLiteral("Failed to extract source");
    case -2:
        return QStringLiteral("Fatal error");
    case -1:
        return QStringLiteral("Unknown error");
    default:
        return QString();
    }
}

StatusView FinishedStatus(int result, int error) {
    switch (result) {
    case kResultFailed:
        return {5, QStringLiteral("Failed")};
    case kResultPaused:
        return {0, QStringLiteral("Paused")};
    case kResultCanceled:
        // A grey cross: stopped by the user, which is no failure.
        return {6, QStringLiteral("Canceled")};
    case kResultCompleted:
        if (error == 0)
            return {3, QStringLiteral("Completed")};
        // The image is 3 for every completed result, so only the text tells them apart: error 300
        // reads "Already converted", and another nonzero code such as 1 (load time ran out) reads
        // "Uncompleted".
        if (error == 300)
            return {3, QStringLiteral("Already converted")};
        return {3, QStringLiteral("Uncompleted")};
    default:
        return {-2, QString()};
    }
}

} // namespace

// ---- state, options, destination ----

void CCorvalaState::Reset() {
    // Clearing CancelRequested is what lets CanStop be true again. The status is emptied here
    // rather than computed, so "Waiting" appears only after the next UpdateStatus.
    Flags = 0;
    State = kStateWaiting;
    PerformingSteps = 0;
    CompletedSteps = 0;
    Result = kResultNone;
    Error = 0;
    CancelRequested = 0;
    StatusImage = -2;
    SetStatusText(QString());
}

// Only the record is cleared; a file on disk stays. With the path gone, a later
// DeletePartialOutput has nothing to delete.
void CCorvalaDestination::Reset() {
    Flags = 0;
    FileSize = 0;
    PrintedSize = 0;
    PageCount = 0;
    m_filePath.Set(QString());
    m_fileName.Set(QString());
    m_fileSizeText.Set(QString());
    m_thumbnail.Set(CThumbnail());
}

// The size and its text are stored one after the other, so another thread may briefly read the new
// size with the old text.
void CCorvalaDestination::SetFileSize(int64_t size) {
    FileSize = size;
    m_fileSizeText.Set(size > 0 ? FormatKBSize(size) : QString());
}

// ---- status ----

StatusView ComputeStatus(int state, int result, int error, uint32_t optionFlags) {
    // Image -2 with no text is the answer for an unknown state, and for a scheduled task whose
    // options lack kOptionScheduled.
    StatusView view{-2, QString()};
    switch (state) {
    case kStateWaiting:
        // A row that has not run yet says so rather than nothing.
        view = {-2, QStringLiteral("Waiting")};
        break;
    case kStateScheduled:
        if (optionFlags & kOptionScheduled)
            view = {7, QStringLiteral("Scheduling...")};
        break;
    case kStateQueued:
        view = {1, QStringLiteral("Queuing...")};
        break;
    case kStateConverting:
        view = {2, QStringLiteral("Converting...")};
        break;
    case kStateFinished:
        view = FinishedStatus(result, error);
        // The error's wording replaces the text but leaves the image of the result: result -1 with
        // error -330 gives image 5 and "Failed to download".
        if (const QString text = ErrorText(error); !text.isEmpty())
            view.Text = text;
        break;
    default:
        break;
    }
    return view;
}

// ---- task ----

CCorvalaTask::~CCorvalaTask() {
    // The last holder lets go: a task removed from its list while a thread still held it
    // goes only now, and its unfinished output with it.
    if (m_deleteOutputOnDestroy)
        DeletePartialOutput();
}

// The result is left as it was. A caller finishing a task sets the result first, or the status is
// computed from the earlier one.
void CCorvalaTask::SetState(int code) {
    m_state.State = code;
    UpdateStatus();
}

// Keeps a step out of both masks at once and leaves the bits not named in steps alone. With 6
// under way, SetStep(2, Done) leaves 4 under way and adds 2 to the completed steps.
void CPageReport::SetStep(uint32_t steps, EStepMode mode) {
    switch (mode) {
    case EStepMode::Neither:
        PerformingSteps &= ~steps;
        CompletedSteps &= ~steps;
        break;
    case EStepMode::UnderWay:
        PerformingSteps |= steps;
        CompletedSteps &= ~steps;
        break;
    case EStepMode::Done:
        PerformingSteps &= ~steps;
        CompletedSteps |= steps;
        break;
    }
}

// The fields are read one at a time with no common lock, so the copy is consistent only while
// nothing else writes the task. CancelRequested is left out, so applying an older report cannot
// undo a request to stop.
CPageReport CCorvalaTask::Report() const {
    CPageReport report;
    report.State = m_state.State;
    report.Result = m_state.Result;
    report.Error = m_state.Error;
    report.PerformingSteps = m_state.PerformingSteps;
    report.CompletedSteps = m_state.CompletedSteps;
    report.OptionFlags = m_options.Flags;
    report.FailureReason = FailureReason();
    report.UsedAddress = UsedAddress();
    report.FilePath = m_destination.FilePath();
    report.FileName = m_destination.FileName();
    report.DestinationFlags = m_destination.Flags;
    report.PrintedSize = m_destination.PrintedSize;
    report.FileSize = m_destination.FileSize;
    report.PageCount = m_destination.PageCount;
    report.Thumbnail = m_destination.Thumbnail();
    report.BrowserLosses = m_browserLosses;
    report.ConversionMs = m_conversionMs;
    return report;
}

// Every field in the report overwrites the task's, the option flags included, so a change made to
// those on the task after Report was called is lost here.
void CCorvalaTask::Apply(const CPageReport& report) {
    m_state.Error = report.Error;
    m_state.PerformingSteps = report.PerformingSteps;
    m_state.CompletedSteps = report.CompletedSteps;
    m_options.Flags = report.OptionFlags;
    SetFailureReason(report.FailureReason);
    SetUsedAddress(report.UsedAddress);
    m_destination.SetFilePath(report.FilePath);
    m_destination.SetFileName(report.FileName);
    m_destination.Flags = report.DestinationFlags;
    m_destination.PrintedSize = report.PrintedSize;
    // Goes through the setter so that the kilobyte text follows the number.
    m_destination.SetFileSize(report.FileSize);
    m_destination.PageCount = report.PageCount;
    m_destination.SetThumbnail(report.Thumbnail);
    m_browserLosses = report.BrowserLosses;
    m_conversionMs = report.ConversionMs;
    // The result before the state: a reader that sees the state finished sees its result.
    m_state.Result = report.Result;
    m_state.State = report.State;
    // Comes last because it reads back the codes stored above.
    UpdateStatus();
}

void CCorvalaTask::SetResult(int code) {
    m_state.Result = code;
    UpdateStatus();
}

// A paused task counts although its state is finished; a scheduled one does not.
bool CCorvalaTask::IsInProgress() const {
    const int state = m_state.State;
    return state == kStateQueued || IsConverting() ||
           (state == kStateFinished && m_state.Result == kResultPaused);
}

// False once a stop has been requested, so it is not offered twice. A paused task is in progress
// but cannot be stopped.
bool CCorvalaTask::CanStop() const {
    return m_state.CancelRequested == 0 && (m_state.State == kStateQueued || IsConverting());
}

bool CCorvalaTask::IsCompleted() const {
    return IsCompletedCode(m_state.State, m_state.Result);
}

// The state is tested too because SetState keeps the old result: a task queued again may still
// hold -1 from its last run.
bool CCorvalaTask::IsFailed() const {
    return m_state.State == kStateFinished && m_state.Result == kResultFailed;
}

void CCorvalaTask::UpdateStatus() {
    const StatusView view =
        ComputeStatus(m_state.State, m_state.Result, m_state.Error, m_options.Flags);
    m_state.StatusImage = view.Image;
    m_state.SetStatusText(view.Text);
}

// The flag is a plain bool, so calls must stay on one thread. Later changes are not picked up
// here; Apply sets the name and size text itself.
void CCorvalaTask::PrepareDisplay() {
    if (m_displayReady)
        return;
    const QString path = m_destination.FilePath();
    if (!path.isEmpty())
        m_destination.SetFileName(GetFileNameFromPath(path));
    // Storing the size again looks idle, but it builds the text for a size written straight into
    // the public field.
    if (m_destination.FileSize > 0)
        m_destination.SetFileSize(m_destination.FileSize);
    m_displayReady = true;
}

// Completed includes a page printed after its load time ran out (result 100, error 1), so that
// file stays. Every other state counts as unfinished, waiting and paused included.
void CCorvalaTask::DeletePartialOutput() {
    if (IsCompleted() || (m_state.Flags & kStateKeepOutput))
        return;
    const QString path = m_destination.FilePath();
    if (!path.isEmpty() && PathExists(path))
        DeleteOutputFile(path, nullptr, CurrentDeleteRetryPrompt());
}
