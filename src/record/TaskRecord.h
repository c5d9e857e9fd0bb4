#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include "util/LockedValue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The three lists: page addresses, web sites, local HTML files.
enum class TaskListMode { Page2PDF, Site2PDF, HTML2PDF };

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
constexpr int kErrorLoadTimedOut = 1; // printed after its load time ran out ("Uncompleted")
constexpr int kErrorPaused = 100;     // written as paused while it was converting
constexpr int kErrorNoPdf = -360;
constexpr int kErrorDestination = -200;
constexpr int kErrorSkipped = 200;

// What becomes of a file already at a PDF's path: a run's policy ("Overwrite", stored as
// 0, 11, 12 or 13) and the file-exists question's answers, for that page alone (the "Once"
// ones) or for every page from then on.
enum class EExistingFile : int {
    Ask = 0,
    RenameOnce = 1,
    OverwriteOnce = 2,
    SkipOnce = 3,
    NewName = 11,
    Replace = 12,
    Skip = 13,
};
// Whether it holds for every page from then on (an answer "always"), not for one.
constexpr bool IsLastingPolicy(EExistingFile policy) {
    return policy == EExistingFile::NewName || policy == EExistingFile::Replace ||
           policy == EExistingFile::Skip;
}
// A stored "Overwrite" value as a policy; a value that is none (a damaged file) asks.
EExistingFile ExistingFilePolicyOf(int stored);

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
// The destination's file is a merged PDF that holds this page among others.
constexpr uint32_t kDestinationMerged = 0x1;

class CComplexState {
public:
    virtual ~CComplexState() = default;
    virtual void Reset() = 0;
};

// Progress and outcome. Written on the list's thread (a run's reports among what it
// writes) and read by any thread, so each code is atomic; the status text is guarded by its
// own lock.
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
Q_DECLARE_METATYPE(CThumbnail)

// The PDF produced. Written on the list's thread; a run's work elsewhere may read it.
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
    // The PDF as printed, also when it is merged later; not stored. The pages are counted
    // only when the run asks for it (0 then means not counted).
    std::atomic<int64_t> PrintedSize{0};
    std::atomic<int> PageCount{0};

private:
    CLockedValue<QString> m_filePath;
    CLockedValue<QString> m_fileName;
    CLockedValue<QString> m_fileSizeText;
    CLockedValue<CThumbnail> m_thumbnail;
};

// Completed: finished with result 100 or 30. Failed: finished with result -1.
inline bool IsCompletedCode(int state, int result) {
    return state == kStateFinished && (result == kResultCompleted || result == kResultCompletedAlt);
}

// What a conversion has made of its task so far, as one value: its converter writes its own
// copy alone and hands copies to the list's thread, which writes each into the task in one
// step (CCorvalaTask::Apply), so a task's state, result, error and file change together and
// only ever on that thread.
struct CPageReport {
    int State = kStateWaiting;
    int Result = kResultNone;
    int Error = 0;
    uint32_t PerformingSteps = 0;
    uint32_t CompletedSteps = 0;
    uint32_t OptionFlags = 0; // the task's option flags (where its PDF goes, merged or not)
    QString FailureReason;
    QString UsedAddress;
    QString FilePath;
    QString FileName;
    uint32_t DestinationFlags = 0;
    int64_t PrintedSize = 0;
    int64_t FileSize = 0;
    int PageCount = 0;
    CThumbnail Thumbnail;
    int BrowserLosses = 0;
    int64_t ConversionMs = -1;

    // Steps under way, done, or neither.
    enum class EStepMode { Neither, UnderWay, Done };
    void SetStep(uint32_t steps, EStepMode mode);
    bool IsCompleted() const { return IsCompletedCode(State, Result); }
};

// One conversion job: one page address or local HTML file that becomes one PDF. A plain
// record that the list file stores; the run of its list converts it. Shared between the
// list and the threads that work on it: it lives while any of them holds it.
class CCorvalaTask {
public:
    CCorvalaTask() { UpdateStatus(); }
    ~CCorvalaTask();
    CCorvalaTask(const CCorvalaTask&) = delete;
    CCorvalaTask& operator=(const CCorvalaTask&) = delete;

    bool IsConverting() const { return m_state.State == kStateConverting; }
    bool IsCompleted() const;
    bool IsFailed() const;
    bool IsInProgress() const;
    bool CanStop() const;
    void SetState(int code);
    void SetResult(int code);
    void SetError(int code) { m_state.Error = code; }
    // Deletes the output of a conversion that did not complete (unless it is to be kept).
    void DeletePartialOutput();
    // Recomputes the status image and text from the codes.
    void UpdateStatus();
    // What a conversion would start from: the task as it is now.
    CPageReport Report() const;
    // Writes what its conversion made of it, in one step (the list's thread).
    void Apply(const CPageReport& report);
    // Fills the display fields once, before the task is first drawn (main thread).
    void PrepareDisplay();

    CCorvalaState& State() { return m_state; }
    const CCorvalaState& State() const { return m_state; }
    CCorvalaOptions& Options() { return m_options; }
    const CCorvalaOptions& Options() const { return m_options; }
    CCorvalaDestination& Destination() { return m_destination; }
    const CCorvalaDestination& Destination() const { return m_destination; }

    // The task's own flags, as its list file stores them.
    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    // How far a crawl's page is from its start page (0 the start page, 1 its links, ...).
    int Depth() const { return m_depth; }
    void SetDepth(int depth) { m_depth = depth; }
    // Dropped from its list: no run starts it any more.
    bool IsRemoved() const { return m_removed; }
    void MarkRemoved() { m_removed = true; }
    // Whether the last holder deletes an unfinished output when it lets go (a list that is
    // saved keeps its tasks' files).
    void SetDeleteOutputOnDestroy(bool del) { m_deleteOutputOnDestroy = del; }
    // Why the last conversion failed, for logs and the command line; not stored.
    QString FailureReason() const { return m_failureReason.Get(); }
    void SetFailureReason(const QString& reason) { m_failureReason.Set(reason); }
    // How many times Chromium went away while this page was in it, since it last finished;
    // not stored.
    int BrowserLosses() const { return m_browserLosses; }
    // The address its page was loaded from when that is not the one it has (an address
    // typed without its scheme); not stored.
    QString UsedAddress() const { return m_usedAddress.Get(); }
    void SetUsedAddress(const QString& address) { m_usedAddress.Set(address); }
    // How long its last conversion took, in milliseconds (-1 none yet); not stored.
    int64_t ConversionMs() const { return m_conversionMs; }

private:
    CCorvalaState m_state;
    CCorvalaOptions m_options;
    CCorvalaDestination m_destination;
    std::atomic<uint32_t> m_flags{0};
    std::atomic<int> m_depth{0};
    std::atomic<bool> m_removed{false};
    std::atomic<bool> m_deleteOutputOnDestroy{true};
    bool m_displayReady = false;
    CLockedValue<QString> m_failureReason;
    CLockedValue<QString> m_usedAddress;
    std::atomic<int64_t> m_conversionMs{-1};
    std::atomic<int> m_browserLosses{0};
};

// The status image and text of a set of codes; shared by UpdateStatus and the tests.
struct StatusView {
    int Image;
    QString Text;
};
StatusView ComputeStatus(int state, int result, int error, uint32_t optionFlags);

// The options a run of a list takes from its options bar when it starts.
class CCorvalaCommonOptions {
public:
    virtual ~CCorvalaCommonOptions() = default;
    QString OutputFolder;
    int SaveToSourceFolder = 0;
    int SaveAsSingle = 0;
    QString SingleFileName;
};

using CTaskPtr = std::shared_ptr<CCorvalaTask>;
