/*
 * Checks how a task's state, result and error codes become the status image and text a user sees,
 * and when a task's output file is deleted. The status tests write the codes through the task's
 * setters and read the derived values back. Deletion happens as a side effect of destroying a
 * task, so those tests put a real file in a test folder, destroy the owner and look at the disk.
 * The retry tests hand in lambdas for the attempt, the wait and the prompt, so long waits are
 * counted and not slept through.
 */
#include "TestSupport.h"
#include "record/TaskRecord.h"
#include "tasks/TaskFileIO.h"
#include "util/FileOps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include <QDir>
#include <QFile>

namespace {

// One combination of raw codes and what the user should see for it. An image of -2 is also what a
// new task starts with.
struct StatusCase {
    int state;
    int result;
    int error;
    uint32_t optionFlags;
    int image;
    QString text;
};

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, ImageAndText) {
    const StatusCase& c = GetParam();
    CCorvalaTask task;
    task.Options().Flags = c.optionFlags;
    // The error goes in before the state and result because setting it does not refresh the text
    // by itself. Set last, it would leave the text of the earlier codes in place.
    task.SetError(c.error);
    task.SetState(c.state);
    task.SetResult(c.result);
    EXPECT_EQ(task.State().StatusImage, c.image);
    EXPECT_EQ(task.State().StatusText(), c.text);
}

// In state 100 the result picks the image and the error can pick the text: -360 reads "Failed to
// convert" with result 20 (image 6) and with result -1 (image 5). In state 10 the same error
// changes nothing, and the text stays "Converting...".
INSTANTIATE_TEST_SUITE_P(
    Codes, StatusTest,
    ::testing::Values(
        StatusCase{0, 0, 0, 0, -2, "Waiting"},
        StatusCase{1, 0, 0, kOptionScheduled, 7, "Scheduling..."}, StatusCase{1, 0, 0, 0, -2, ""},
        StatusCase{2, 0, 0, 0, 1, "Queuing..."}, StatusCase{10, 0, 0, 0, 2, "Converting..."},
        StatusCase{100, 100, 0, 0, 3, "Completed"},
        StatusCase{100, 100, 300, 0, 3, "Already converted"},
        StatusCase{100, 100, 5, 0, 3, "Uncompleted"},
        StatusCase{100, 20, -360, 0, 6, "Failed to convert"},
        StatusCase{100, 20, 7, 0, 6, "Canceled"}, StatusCase{100, 10, 100, 0, 0, "Paused"},
        StatusCase{100, -1, -360, 0, 5, "Failed to convert"},
        StatusCase{100, -1, 200, 0, 5, "Failed"},
        StatusCase{100, -1, -200, 0, 5, "Cannot access destination folder"},
        StatusCase{100, -1, -111, 0, 5, "This page cannot be downloaded"},
        StatusCase{100, -1, -201, 0, 5, "Not enough disk space"}, StatusCase{100, 30, 0, 0, -2, ""},
        StatusCase{100, 0, -1, 0, -2, "Unknown error"},
        StatusCase{10, 0, -360, 0, 2, "Converting..."}));

// The text is there before any setter has been called.
TEST(CCorvalaTask, NewTaskSaysItIsWaiting) {
    CCorvalaTask task;
    EXPECT_EQ(task.State().State, kStateWaiting);
    EXPECT_EQ(task.State().Result, kResultNone);
    EXPECT_EQ(task.State().StatusImage, -2);
    EXPECT_EQ(task.State().StatusText(), QStringLiteral("Waiting"));
    EXPECT_FALSE(task.IsInProgress());
}

TEST(CCorvalaTask, ErrorShowsOnlyWithTheNextStateOrResult) {
    CCorvalaTask task;
    task.SetState(kStateConverting);
    task.SetError(kErrorNoPdf);
    EXPECT_EQ(task.State().StatusText(), QStringLiteral("Converting..."));
    task.SetState(kStateFinished);
    task.SetResult(kResultFailed);
    EXPECT_EQ(task.State().StatusText(), QStringLiteral("Failed to convert"));
}

TEST(CCorvalaTask, CompletedAndFailedTests) {
    CCorvalaTask task;
    task.SetState(kStateFinished);
    // Two different result codes count as completed, so comparing with just one of them would miss
    // the other.
    for (int result : {kResultCompleted, kResultCompletedAlt}) {
        task.SetResult(result);
        EXPECT_TRUE(task.IsCompleted());
        EXPECT_FALSE(task.IsFailed());
    }
    task.SetResult(kResultFailed);
    EXPECT_TRUE(task.IsFailed());
    // A paused task counts as in progress although its state is the finished one.
    task.SetResult(kResultPaused);
    EXPECT_TRUE(task.IsInProgress());
    task.SetState(kStateQueued);
    EXPECT_TRUE(task.CanStop());
    // A cancel request already made rules out a second stop, even though the task is still queued.
    task.State().CancelRequested = 1;
    EXPECT_FALSE(task.CanStop());
}

TEST(CPageReport, StepsMoveBetweenTheTwoSets) {
    using E = CPageReport::EStepMode;
    CPageReport report;
    report.SetStep(kStepConvert, E::UnderWay);
    report.SetStep(kStepConvert, E::Done);
    report.SetStep(kStepFinish, E::UnderWay);
    EXPECT_EQ(report.PerformingSteps, kStepFinish);
    EXPECT_EQ(report.CompletedSteps, kStepConvert);
    // Steps are bits, so one call can clear several. Here one bit sits in the performing set and
    // the other in the completed set, and both must go.
    report.SetStep(kStepFinish | kStepConvert, E::Neither);
    EXPECT_EQ(report.PerformingSteps, 0u);
    EXPECT_EQ(report.CompletedSteps, 0u);
}

TEST(CCorvalaTask, PrepareDisplayFillsNameAndSizeOnce) {
    CCorvalaTask task;
    task.Destination().SetFilePath(QStringLiteral("/out/page.pdf"));
    // Written straight to the field, so the size text is left for PrepareDisplay to make: 2048
    // bytes give "2 KB".
    task.Destination().FileSize = 2048;
    task.PrepareDisplay();
    EXPECT_EQ(task.Destination().FileName(), QStringLiteral("page.pdf"));
    EXPECT_EQ(task.Destination().FileSizeText(), QStringLiteral("2 KB"));
    // A name already filled in is kept, so the second PrepareDisplay still shows page.pdf for the
    // new path.
    task.Destination().SetFilePath(QStringLiteral("/out/other.pdf"));
    task.PrepareDisplay();
    EXPECT_EQ(task.Destination().FileName(), QStringLiteral("page.pdf"));
    task.Destination().SetFileSize(0);
    EXPECT_TRUE(task.Destination().FileSizeText().isEmpty());
}

struct DeleteCase {
    const char* name;
    int state;
    int result;
    uint32_t stateFlags;
    bool fileKept;
};

class DeleteOnDestroyTest : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteOnDestroyTest, OnlyUnfinishedOutputGoes) {
    const DeleteCase& c = GetParam();
    const QString path = MakeTestFolder(QString::fromLatin1(c.name)) + QStringLiteral("/out.pdf");
    WriteBytes(path, "%PDF");
    // Made on the heap so that the destructor, which decides about the file, runs before the check
    // below.
    auto* task = new CCorvalaTask;
    task->Destination().SetFilePath(path);
    task->State().Flags = c.stateFlags;
    task->SetState(c.state);
    task->SetResult(c.result);
    delete task;
    EXPECT_EQ(QFile::exists(path), c.fileKept);
}

// Results 100 and 30 keep the file, and the keep flag outweighs a failed result. A task that never
// started loses its file just as a failed one does.
INSTANTIATE_TEST_SUITE_P(Cases, DeleteOnDestroyTest,
                         ::testing::Values(DeleteCase{"failed", 100, -1, 0, false},
                                           DeleteCase{"canceled", 100, 20, 0, false},
                                           DeleteCase{"waiting", 0, 0, 0, false},
                                           DeleteCase{"completed", 100, 100, 0, true},
                                           DeleteCase{"completed30", 100, 30, 0, true},
                                           DeleteCase{"keepflag", 100, -1, kStateKeepOutput, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The task is left in its initial state, for which a plain delete removes the file, as the
// "waiting" case above shows. Destroying the owning array must free the task without that side
// effect.
TEST(CCorvalaTaskArray, OwningArrayDeletesTasksButKeepsTheirFiles) {
    const QString path = MakeTestFolder(QStringLiteral("array")) + QStringLiteral("/out.pdf");
    WriteBytes(path, "%PDF");
    {
        CCorvalaTaskArray array;
        array.OwnsTasks = 1;
        auto* task = new CCorvalaTask;
        task->Destination().SetFilePath(path);
        array.Add(task);
    }
    EXPECT_TRUE(QFile::exists(path));
}

TEST(WaitOrAbort, ReturnsAtOnceWhenTheFlagIsSet) {
    std::atomic<int> flag{1};
    // 1 means the flag ended the wait and 0 that the time ran out. A null flag is accepted.
    EXPECT_EQ(WaitOrAbort(60000, &flag), 1);
    flag = 0;
    EXPECT_EQ(WaitOrAbort(150, &flag), 0);
    EXPECT_EQ(WaitOrAbort(0, nullptr), 0);
}

TEST(WaitOrAbort, NoticesAFlagSetByAnotherThread) {
    std::atomic<int> flag{0};
    std::thread setter([&] {
        // The delay makes it likely that the wait is already under way when the flag changes.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        flag = 1;
    });
    EXPECT_EQ(WaitOrAbort(600000, &flag), 1);
    // The thread writes to the local flag by reference, so it must end before the flag goes out of
    // scope.
    setter.join();
}

TEST(DeleteOutputFile, DeletesAndReportsAbsentFiles) {
    const QString folder = MakeTestFolder(QStringLiteral("deleteout"));
    WriteBytes(folder + QStringLiteral("/a.pdf"), "x");
    EXPECT_EQ(DeleteOutputFile(folder + QStringLiteral("/a.pdf"), nullptr), 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/a.pdf")));
    // 0 says the file is not there afterwards, not that this call removed it.
    EXPECT_EQ(DeleteOutputFile(folder + QStringLiteral("/never.pdf"), nullptr), 0);
}

TEST(DeleteOutputFile, GivesUpWhenAbortedWhileTheFileCannotGo) {
    // A folder with content cannot be unlinked; it stands for a file held open.
    const QString stuck = MakeTestFolder(QStringLiteral("stuck")) + QStringLiteral("/x.pdf");
    QDir().mkpath(stuck + QStringLiteral("/inside"));
    // Set beforehand, so the deletion gives up with -1 and does not keep retrying.
    std::atomic<int> abort{1};
    int asked = 0;
    EXPECT_EQ(DeleteOutputFile(stuck, &abort, [&] { return ++asked, true; }), -1);
    EXPECT_EQ(asked, 0); // not an access problem: nobody is asked
    EXPECT_TRUE(QFile::exists(stuck));
}

// An attempt's error of 0 means that the deletion worked.
struct RetryCase {
    const char* name;
    std::vector<int> errors;   // of each attempt, in turn; the last repeats
    std::vector<bool> answers; // of the prompt, in turn; none: no prompt
    int result;
    int waits;
    int asked;
};

class RetryDeletionTest : public ::testing::TestWithParam<RetryCase> {};

// Waiting helps only with a file that is busy for a moment: a read-only folder or file
// system is asked about (or reported) at once, never waited out.
TEST_P(RetryDeletionTest, WaitsOnlyForWhatCanPass) {
    const RetryCase& c = GetParam();
    size_t attempt = 0;
    int waits = 0, asked = 0;
    DeleteRetryPrompt prompt;
    // Without answers the prompt stays an empty function, which is how a caller says that nobody
    // can be asked.
    if (!c.answers.empty())
        prompt = [&] { return c.answers[std::min<size_t>(asked++, c.answers.size() - 1)]; };
    const int result =
        RetryDeletion([&] { return c.errors[std::min(attempt++, c.errors.size() - 1)]; },
                      [&](int ms) {
                          // The wait only checks its length and counts itself. Returning true lets
                          // the next attempt follow.
                          EXPECT_EQ(ms, 1000);
                          ++waits;
                          return true;
                      },
                      prompt);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(asked, c.asked);
}

// With {EBUSY, ETXTBSY, 0} two attempts fail, each followed by a wait, and the third succeeds. A
// file that stays busy costs 14 waits of 1000 ms before -1. In "denied_given_up" the first answer
// allows another try and the second declines, which gives 1 and not -1. EISDIR is neither waited
// for nor asked about, even with a prompt at hand.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryDeletionTest,
    ::testing::Values(RetryCase{"busy_then_gone", {EBUSY, ETXTBSY, 0}, {}, 0, 2, 0},
                      RetryCase{"busy_for_good", {EBUSY}, {}, -1, 14, 0},
                      RetryCase{"read_only_no_prompt", {EROFS}, {}, -1, 0, 0},
                      RetryCase{"denied_then_mended", {EACCES, 0}, {true}, 0, 0, 1},
                      RetryCase{"denied_given_up", {EPERM}, {true, false}, 1, 0, 2},
                      RetryCase{"other_error", {EISDIR}, {true}, -1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
