#pragma once

#include <QByteArray>
#include <QString>

#include "util/LockedValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// State codes.
constexpr int kStateWaiting = 0;
constexpr int kStateScheduled = 1;
constexpr int kStateQueued = 2;
constexpr int kStateConverting = 10;
constexpr int kStateFinished = 100;

// Result codes (meaningful with kStateFinished).
constexpr int kResultNone = 0;
constexpr int kResultFailed = -1;
constexpr int kResultPaused = 10;
constexpr int kResultCanceled = 20;
constexpr int kResultCompletedAlt = 30;
constexpr int kResultCompleted = 100;

// Error codes this program sets.
constexpr int kErrorNoPdf = -360;
constexpr int kErrorDestination = -200;
constexpr int kErrorSkipped = 200;

// Steps.
constexpr uint32_t kStepConvert = 2;
constexpr uint32_t kStepFinish = 4;

// Flag bits.
constexpr uint32_t kStateKeepOutput = 0x10000;
constexpr uint32_t kOptionLocalFile = 0x1;
constexpr uint32_t kOptionSiteTask = 0x10;
constexpr uint32_t kOptionSingleFile = 0x100;
constexpr uint32_t kOptionSourceFolder = 0x200;
constexpr uint32_t kOptionScheduled = 0x1000;

class CComplexState {
public:
    virtual ~CComplexState() = default;
    virtual void Reset() = 0;
};

// Progress and outcome. Codes are read and written by the main, scheduler and converter
// threads, so each is atomic; the status text is guarded by its own lock.
class CCorvalaState : public CComplexState {
public:
    void Reset() override;

    QString StatusText() const { return m_statusText.Get(); }
    void SetStatusText(const QString& text) { m_statusText.Set(text); }

    std::atomic<uint32_t> Flags{0};
    std::atomic<int> State{kStateWaiting};
    std::atomic<uint32_t> PerformingSteps{0};
    std::atomic<uint32_t> CompletedSteps{0};
    std::atomic<int> Result{kResultNone};
    std::atomic<int> Error{0};
    std::atomic<int> CancelRequested{0};
    std::atomic<int> StatusImage{-2};

private:
    CLockedValue<QString> m_statusText;
};

// What to convert.
class CCorvalaOptions {
public:
    virtual ~CCorvalaOptions() = default;

    QString URL() const { return m_url.Get(); }
    void SetURL(const QString& url) { m_url.Set(url); }

    std::atomic<uint32_t> Flags{0};

private:
    CLockedValue<QString> m_url;
};

// The first page of a PDF, as 8-bit RGB rows without padding.
struct CThumbnail {
    int Width = 0;
    int Height = 0;
    QByteArray Rgb;
    bool IsNull() const { return Width <= 0 || Height <= 0; }
};

// The PDF produced. The converter thread writes it while the list draws it.
class CCorvalaDestination {
public:
    virtual ~CCorvalaDestination() = default;

    void Reset();
    QString FilePath() const { return m_filePath.Get(); }
    void SetFilePath(const QString& path) { m_filePath.Set(path); }
    QString FileName() const { return m_fileName.Get(); }
    void SetFileName(const QString& name) { m_fileName.Set(name); }
    QString FileSizeText() const { return m_fileSizeText.Get(); }
    // Stores the size and its kilobyte text (empty for 0 or less).
    void SetFileSize(int64_t size);
    CThumbnail Thumbnail() const { return m_thumbnail.Get(); }
    void SetThumbnail(const CThumbnail& thumbnail) { m_thumbnail.Set(thumbnail); }

    std::atomic<uint32_t> Flags{0};
    std::atomic<int64_t> FileSize{0};

private:
    CLockedValue<QString> m_filePath;
    CLockedValue<QString> m_fileName;
    CLockedValue<QString> m_fileSizeText;
    CLockedValue<CThumbnail> m_thumbnail;
};

class CCorvalaConvertThread;
class CCorvalaTaskList;
class CPrintToPDFBrowserFrame;

// One conversion job: one page address or local HTML file that becomes one PDF.
class CCorvalaTask {
public:
    CCorvalaTask() = default;
    virtual ~CCorvalaTask();
    CCorvalaTask(const CCorvalaTask&) = delete;
    CCorvalaTask& operator=(const CCorvalaTask&) = delete;

    virtual bool IsConverting() const { return m_state.State == kStateConverting; }
    virtual bool IsBusy() const { return IsConverting() && !IsSuspended(); }
    virtual bool IsSuspended() const { return false; }
    virtual void SetState(int code);
    virtual void SetStep(uint32_t steps, int mode);
    virtual void SetResult(int code);
    virtual void SetError(int code) { m_state.Error = code; }
    virtual bool IsInProgress() const;
    virtual bool CanStop() const;
    virtual void ResetDestination() { m_destination.Reset(); }
    virtual void ResetState() { m_state.Reset(); }
    virtual void PrepareReset() {}
    virtual void DeletePartialOutput();
    virtual void ResetAll();
    virtual void SoftReset() { PrepareReset(); }
    virtual void DiscardOutput();
    // Starts the converter thread on `frame` (already marked busy). 0 started, 1 the task
    // has a thread already, -1 it could not be started (the frame is free again).
    virtual int Start(CPrintToPDFBrowserFrame* frame, CCorvalaTaskList* list,
                      const std::atomic<int>* stop);
    // Waits for the converter thread to end and deletes it.
    virtual void JoinConvertThread();

    bool IsCompleted() const;
    bool IsFailed() const;
    // Recomputes the status image and text from the codes.
    void UpdateStatus();
    // Fills the display fields once, before the task is first drawn.
    void PrepareDisplay();

    CCorvalaState& State() { return m_state; }
    const CCorvalaState& State() const { return m_state; }
    CCorvalaOptions& Options() { return m_options; }
    const CCorvalaOptions& Options() const { return m_options; }
    CCorvalaDestination& Destination() { return m_destination; }
    const CCorvalaDestination& Destination() const { return m_destination; }

    std::atomic<uint32_t> Flags{0};
    // Set by the scheduler thread in Start, cleared by the main thread when it joins.
    std::atomic<CCorvalaConvertThread*> ConvertThread{nullptr};
    int DisplayInfoReady = 0;
    int DeleteOutputOnDestroy = 1;
    // Why the last conversion failed, for logs and the command line; not stored.
    CLockedValue<QString> FailureReason;

private:
    CCorvalaState m_state;
    CCorvalaOptions m_options;
    CCorvalaDestination m_destination;
};

// The status image and text of a set of codes; shared by UpdateStatus and the tests.
struct StatusView {
    int Image;
    QString Text;
};
StatusView ComputeStatus(int state, int result, int error, uint32_t optionFlags);

// Completed: finished with result 100 or 30. Failed: finished with result -1.
inline bool IsCompletedCode(int state, int result) {
    return state == kStateFinished && (result == kResultCompleted || result == kResultCompletedAlt);
}

// An ordered array of tasks. When it owns them, destroying it deletes them, keeping
// their output files.
class CCorvalaTaskArray {
public:
    CCorvalaTaskArray() = default;
    ~CCorvalaTaskArray();
    CCorvalaTaskArray(const CCorvalaTaskArray&) = delete;
    CCorvalaTaskArray& operator=(const CCorvalaTaskArray&) = delete;

    void Add(CCorvalaTask* task) { m_tasks.push_back(task); }
    // Forgets every task without deleting it.
    void RemoveAll() { m_tasks.clear(); }
    size_t GetSize() const { return m_tasks.size(); }
    CCorvalaTask* GetAt(size_t i) const { return m_tasks[i]; }
    auto begin() const { return m_tasks.begin(); }
    auto end() const { return m_tasks.end(); }

    int OwnsTasks = 0;

private:
    std::vector<CCorvalaTask*> m_tasks;
};

// The options a run of a list takes from its options bar when it starts.
class CCorvalaCommonOptions {
public:
    virtual ~CCorvalaCommonOptions() = default;
    QString OutputFolder;
    int SaveToSourceFolder = 0;
    int SaveAsSingle = 0;
    QString SingleFileName;
};

// Sleeps `ms` in naps of 100 ms, testing the flag before each. 1 when the flag was set.
int WaitOrAbort(int ms, const std::atomic<int>* abort);

// Asked when a file cannot be deleted because access is denied: true to try again.
using DeleteRetryPrompt = std::function<bool()>;

// Deletes a file. A file that is busy for a moment is tried again, a second apart, for
// up to fifteen seconds; refused access (a read-only folder or file system, say) is asked
// about through the prompt, which may try again, and anything else is reported at once.
// 0 deleted or absent, 1 the user gave up, -1 failed.
int DeleteOutputFile(const QString& path, const std::atomic<int>* abort,
                     const DeleteRetryPrompt& prompt = {});

// The retry rule of DeleteOutputFile: `attempt` deletes and returns 0 or the errno,
// `wait` sleeps and returns false when aborted.
int RetryDeletion(const std::function<int()>& attempt, const std::function<bool(int ms)>& wait,
                  const DeleteRetryPrompt& prompt);

// The prompt used when a task deletes its own unfinished output; the desktop program
// sets one that asks the user. None means keep trying.
void SetDeleteRetryPrompt(DeleteRetryPrompt prompt);
