// The converter driven by a stand-in browser: naming, existing files, failures, time limits.
#include "TestSupport.h"
#include "conversion/ConversionContext.h"
#include "conversion/CorvalaConverter.h"
#include "conversion/ExternalTools.h"
#include "conversion/OutputNaming.h"
#include "conversion/PrintBrowser.h"
#include "conversion/PrintToPDFBrowserWnd.h"
#include "util/StopFlag.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Stands for every printed page. The tests rely on its content: two pages, a portrait Letter page
// for the thumbnail, and the links that the site task finds.
const QString kPdf = QStringLiteral(CORVALA_FIXTURES "/links.pdf");

// What a print of the fake does.
constexpr int kPrintWritten = 1;
// The print is answered with a reason and nothing is written.
constexpr int kPrintFailed = -1;
// The print is handed out without an answer and stays open until CancelPrint answers it.
constexpr int kPrintNeverEnds = 0;

// Loads and prints at once, as told.
class FakeBrowser : public IPrintBrowser {
public:
    // With kNavLoaded or kNavFailed the request is already answered when the converter receives
    // it; any other outcome leaves it open. OnLoad runs last but before the return, so a stop made
    // there comes before the converter holds the request.
    CTabRequestPtr LoadPage(const QString& address) override {
        Loaded = address;
        auto load = std::make_shared<CTabRequest>();
        LastLoad = load;
        load->SetDocumentArrived(Arrived);
        load->SetTitle(Title);
        if (TitleReadMs != 0) {
            // A read of the title under way; it brings FinalTitle after a while (or never).
            load->SetTitlePending(true);
            // A negative time starts no thread, so the title stays pending for ever. The thread
            // keeps its own shared pointer to the load, which therefore outlives the converter if
            // need be.
            if (TitleReadMs > 0)
                m_threads.emplace_back([this, load] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(TitleReadMs));
                    // The title comes before the flag is cleared. In the other order a waiting
                    // converter could see the read as finished and still pick up the old title.
                    load->SetTitle(FinalTitle);
                    load->SetTitlePending(false);
                });
        }
        if (LoadOutcome == kNavLoaded)
            load->Answer(true);
        else if (LoadOutcome == kNavFailed)
            load->Answer(false, QStringLiteral("fake failure"));
        if (OnLoad)
            OnLoad();
        return load;
    }
    // The outcome is chosen in this order: LateWriteMs of 0 or more writes from a thread and
    // ignores PrintOutcome; otherwise PrintOutcome decides, before the call returns.
    CTabRequestPtr PrintPageToPdf(const QString& path, const PDFSettings&) override {
        Printed = path;
        auto print = std::make_shared<CTabRequest>();
        // Nothing is written yet at this point, so the hook can stop the run, or convert a second
        // page, while this print is under way.
        if (OnPrint)
            OnPrint();
        if (LateWriteMs >= 0) {
            // Still printing when asked; written a moment later, whatever asks meanwhile.
            m_threads.emplace_back([this, path, print] {
                std::this_thread::sleep_for(std::chrono::milliseconds(LateWriteMs));
                QFile::copy(kPdf, path + QStringLiteral(".part"));
                // QFile::rename does not replace an existing file, so whatever holds the name has
                // to be removed first.
                QFile::remove(path);
                QFile::rename(path + QStringLiteral(".part"), path);
                // Answered only once the file has its final name, so a print that reports success
                // is whole on disk.
                print->Answer(true);
            });
            return print;
        }
        if (PrintOutcome == kPrintWritten) {
            // Written whole and renamed over the name, as the real window does.
            const QString part = path + QStringLiteral(".part");
            if (WriteLoadedAddress)
                WriteBytes(part, Loaded.toUtf8());
            else
                QFile::copy(kPdf, part);
            QFile::remove(path);
            QFile::rename(part, path);
            print->Answer(true);
        } else if (PrintOutcome == kPrintFailed) {
            print->Answer(false, QStringLiteral("fake failure"));
        }
        return print;
    }
    // Only notes the stop and checks that it concerns the load handed out last. The load is not
    // answered here.
    void StopLoading(const CTabRequestPtr& load) override {
        Stopped = true;
        EXPECT_EQ(load, LastLoad);
    }
    void CancelPrint(const CTabRequestPtr& print) override {
        // A print that is written meanwhile was finished before the cancel reached it.
        if (LateWriteMs < 0)
            print->Answer(false, QStringLiteral("abandoned"));
    }
    // The threads use this object's members and write files, so they have to end before it goes;
    // destroying a std::thread that is still joinable would end the program.
    ~FakeBrowser() override {
        for (std::thread& thread : m_threads)
            thread.join();
    }

    int LoadOutcome = kNavLoaded; // kNavStarted: never ends
    int PrintOutcome = kPrintWritten;
    // Whether the page's document counts as arrived. At the load limit this decides between
    // printing what is there and failing.
    bool Arrived = true;
    // Set by StopLoading and never cleared, so a test that expects false after an earlier stop
    // needs a new FakeBrowser.
    bool Stopped = false;
    QString Title;
    QString FinalTitle;
    int TitleReadMs = 0; // a read of the title under way for this long (-1: for ever)
    QString Loaded;
    QString Printed;
    CTabRequestPtr LastLoad;
    // Called when the page is asked for, and when the print is asked for (before it is
    // written).
    std::function<void()> OnLoad;
    std::function<void()> OnPrint;
    int LateWriteMs = -1;            // the print is written this long after it is asked for
    bool WriteLoadedAddress = false; // the file holds the page's address instead of a PDF

private:
    std::vector<std::thread> m_threads;
};

// Answers at once, as told; or, when stopping the run, never (the stop withdraws it); or
// when the test says (Later).
class FakePrompt : public IFileExistsPrompt {
public:
    int Ask(const QString&, const QString&, const QString&, CAnswer answered) override {
        ++Asked;
        if (StopWhenAsked) {
            StopWhenAsked(); // the run is stopped while the question is open
            return Asked;
        }
        if (AnswerLater) {
            Later = [this, answered] { answered(Answer, NewName); };
            return Asked;
        }
        answered(Answer, NewName);
        return Asked;
    }
    bool AnswerLater = false;
    std::function<void()> Later;
    void Withdraw(int question) override { Withdrawn << question; }
    EExistingFile Answer = EExistingFile::SkipOnce;
    QString NewName;
    int Asked = 0;
    QList<int> Withdrawn;
    std::function<void()> StopWhenAsked;
};

class FakeContext : public IConversionContext {
public:
    IFileExistsPrompt* FileExistsPrompt() const override { return Prompt; }
    QThreadPool* WorkPool() override { return &Pool; }
    // Written at once: the test reads the task as its conversion leaves it.
    void OnTaskReport(CCorvalaTask* task, const CPageReport& report) override {
        task->Apply(report);
    }
    void AddTemporaryPath(const QString& path) override { Temporary << path; }
    int AddFoundURLs(CCorvalaTask*, const QStringList& links) override {
        Found += links;
        return static_cast<int>(links.size());
    }
    void OnExistingFilePolicyChosen(EExistingFile policy) override { Chosen << policy; }
    bool ClaimOutput(const QString& path) override {
        std::lock_guard lock(m_claimLock);
        if (Rival && Rival(path))
            Claimed.insert(path); // another page of the run took it a moment before
        if (Claimed.contains(path))
            return false;
        Claimed.insert(path);
        return true;
    }
    bool IsOutputClaimed(const QString& path) const override {
        std::lock_guard lock(m_claimLock);
        return Claimed.contains(path);
    }
    void ReleaseOutput(const QString& path) override {
        std::lock_guard lock(m_claimLock);
        Claimed.remove(path);
    }

    IFileExistsPrompt* Prompt = nullptr;
    QThreadPool Pool;
    QStringList Temporary;
    QStringList Found;
    QList<EExistingFile> Chosen; // "always" answers
    QSet<QString> Claimed;
    // Whether another page of the run claims this path just before this one does.
    std::function<bool(const QString&)> Rival;

private:
    // Mutable because IsOutputClaimed is const and still has to lock.
    mutable std::mutex m_claimLock;
};

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocateComponents();
        Out = MakeTestFolder(QStringLiteral("out"));
        Job.Options.OutputFolder = Out;
        Job.ExistingFilePolicy = EExistingFile::Ask;
        // Two seconds for the load and no settling time after it, so that a page which loads at
        // once is not held up.
        Job.Limits = {2000, 0};
        Task.SetDeleteOutputOnDestroy(false);
        // Gives "page.pdf" in most tests: the last part of the path without its ending, and
        // without the query.
        Task.Options().SetURL(QStringLiteral("http://example.test/docs/page.html?x=1"));
    }

    // 0 converted, 1 stopped, -1 failed or skipped.
    static int Code(const COutcome& outcome) {
        return outcome.IsDone() ? 0 : outcome.What == COutcome::Kind::Stopped ? 1 : -1;
    }
    int Run() { return Run(Task, Browser); }
    // Runs a conversion to its end on this thread's events (-2 when it never ends).
    int Run(CCorvalaTask& task, FakeBrowser& browser, std::function<void()> browserDone = {}) {
        CCorvalaConverter converter(task, Job, Context, &browser, &Stop);
        converter.OnBrowserDone = browserDone;
        std::optional<COutcome> outcome;
        converter.OnFinished = [&](const COutcome& o) { outcome = o; };
        {
            std::lock_guard lock(RunningLock);
            Running = &converter;
        }
        converter.Start();
        const bool ended = WaitFor([&] { return outcome.has_value(); }, 120000);
        std::lock_guard lock(RunningLock);
        Running = nullptr;
        return ended ? Code(*outcome) : -2;
    }
    // Stops the conversion as a run does: the flag, then a wake-up (any thread).
    void StopRun() {
        Stop.Set();
        std::lock_guard lock(RunningLock);
        if (Running)
            Running->Wake();
    }

    QString Out;
    FakeBrowser Browser;
    FakeContext Context;
    CCorvalaTask Task;
    CConversionJob Job;
    CStopFlag Stop;
    std::mutex RunningLock;
    CCorvalaConverter* Running = nullptr;
};

TEST_F(ConverterTest, ConvertsToANamedPdfWithThumbnail) {
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Completed"));
    EXPECT_EQ(Task.Destination().FilePath(), Out + QStringLiteral("/page.pdf"));
    EXPECT_EQ(Task.Destination().FileName(), QStringLiteral("page.pdf"));
    // The fake copies the fixture, so the size recorded for the task must be the fixture's own.
    EXPECT_EQ(Task.Destination().FileSize, QFile(kPdf).size());
    const CThumbnail thumb = Task.Destination().Thumbnail();
    EXPECT_EQ(thumb.Height, 77);
    EXPECT_EQ(thumb.Width, 60); // a portrait Letter page: 77 * 8.5 / 11 = 59.5, halves up
    EXPECT_EQ(Task.State().CompletedSteps, kStepConvert | kStepFinish);
    // Only the PDF may be left: no placeholder and no ".part" file.
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList{"page.pdf"});
}

TEST_F(ConverterTest, AListThatWantsNoThumbnailsGetsTheSamePdfWithoutOne) {
    // A height of 0 turns the thumbnail off, yet the finishing step still has to be marked as
    // done.
    Job.ThumbnailHeight = 0;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Completed"));
    EXPECT_EQ(Task.Destination().FileSize, QFile(kPdf).size());
    EXPECT_TRUE(Task.Destination().Thumbnail().IsNull());
    EXPECT_EQ(Task.State().CompletedSteps, kStepConvert | kStepFinish);
}

TEST_F(ConverterTest, APdfNamedAfterItsTitleWaitsForTheTitleStillBeingRead) {
    // 1 takes the name from the page's title. With 0 it comes from the address.
    Job.Pdf.NameSource = 1;
    // Without settling time only the pending title can hold the page back.
    Job.Limits.SettleMs = 0;
    Browser.Title = QStringLiteral("Loading...");
    Browser.FinalTitle = QStringLiteral("Release notes");
    // The read ends well inside the load limit. A converter that did not wait would name the file
    // after "Loading...".
    Browser.TitleReadMs = 50;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Task.Destination().FilePath(), Out + QStringLiteral("/Release notes.pdf"));
}

TEST_F(ConverterTest, APdfNamedAfterItsAddressDoesNotWaitForTheTitle) {
    Job.Limits.SettleMs = 0;
    Browser.Title = QStringLiteral("Loading...");
    Browser.TitleReadMs = -1; // a read that would hold the page for its whole limit
    // Checked at the moment of printing: the read is still under way, so the converter has not
    // waited for it.
    Browser.OnPrint = [&] { EXPECT_TRUE(Browser.LastLoad->TitlePending()); };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(QFileInfo(Task.Destination().FilePath()).fileName(), QStringLiteral("page.pdf"));
}

TEST_F(ConverterTest, LocalFilesAreLoadedByTheirFileAddress) {
    Task.Options().Flags = kOptionLocalFile;
    Task.Options().SetURL(QStringLiteral("/home/u/My Pages/a#1.html"));
    EXPECT_EQ(Run(), 0);
    // The # has to be encoded, or the rest of the name would be taken for a fragment. The blank
    // stays as it is, and the PDF's own name keeps the #.
    EXPECT_EQ(Browser.Loaded, QStringLiteral("file:///home/u/My Pages/a%231.html"));
    EXPECT_EQ(Task.Destination().FilePath(), Out + QStringLiteral("/a#1.pdf"));
}

// A file whose name is not UTF-8, named by its file: address: loaded by it as it is, and its
// PDF saved beside it under a name that reads.
TEST_F(ConverterTest, AFileNamedByItsBytesIsLoadedSoAndSavedBesideIt) {
    const QString folder = MakeTestFolder(QStringLiteral("pages"));
    const QString address = QStringLiteral("file://") + folder + QStringLiteral("/caf%E9.html");
    Task.Options().Flags = kOptionLocalFile;
    Task.Options().SetURL(address);
    Job.Options.SaveToSourceFolder = 1;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Browser.Loaded, address);
    EXPECT_EQ(Task.Destination().FilePath(), folder + QStringLiteral("/caf_.pdf"));
}

// One way of dealing with a file that already has the wanted name. Where the policy does not ask,
// the answer column is only a filler.
struct ExistsCase {
    const char* name;
    EExistingFile policy;
    EExistingFile answer; // of the prompt, when asked
    QString expectedFile; // "" when skipped
    int result;
    EExistingFile chosen; // the "always" answer told to the list, Ask for none
};

class ExistingFileTest : public ConverterTest, public ::testing::WithParamInterface<ExistsCase> {};

TEST_P(ExistingFileTest, FollowsThePolicy) {
    const ExistsCase& c = GetParam();
    // Put at the very name the task would choose. Its content shows afterwards whether it was
    // touched.
    WriteBytes(Out + QStringLiteral("/page.pdf"), "the user's own file");
    Job.ExistingFilePolicy = c.policy;
    FakePrompt prompt;
    prompt.Answer = c.answer;
    // Given without an ending; the converter adds ".pdf", as the expected "renamed.pdf" shows.
    prompt.NewName = QStringLiteral("renamed");
    Context.Prompt = &prompt;

    Run();
    EXPECT_EQ(Task.State().Result, c.result);
    EXPECT_EQ(Task.Destination().FilePath(),
              c.expectedFile.isEmpty() ? QString() : Out + u'/' + c.expectedFile);
    // Only an "always" answer given at the prompt is passed on to the list. A policy that was set
    // before the run, or a "once" answer, is not.
    EXPECT_EQ(Context.Chosen, c.chosen != EExistingFile::Ask ? QList<EExistingFile>{c.chosen}
                                                             : QList<EExistingFile>{});
    if (c.expectedFile != QStringLiteral("page.pdf"))
        EXPECT_EQ(ReadBytes(Out + QStringLiteral("/page.pdf")), "the user's own file");
    else
        EXPECT_NE(ReadBytes(Out + QStringLiteral("/page.pdf")), "the user's own file");
    // A skipped page counts as failed, and only its Error tells it from a real failure.
    if (c.expectedFile.isEmpty()) {
        EXPECT_EQ(Task.State().Error, kErrorSkipped);
        EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Failed"));
    }
}

using E = EExistingFile;
// Replace and Skip serve both as policies and as "always" answers, so they stand in the policy
// column when set beforehand and in the answer column when chosen at the prompt.
INSTANTIATE_TEST_SUITE_P(
    Policies, ExistingFileTest,
    ::testing::Values(
        ExistsCase{"overwrite", E::Replace, E::Ask, "page.pdf", kResultCompleted, E::Ask},
        ExistsCase{"skip", E::Skip, E::Ask, "", kResultFailed, E::Ask},
        ExistsCase{"newname", E::NewName, E::Ask, "page (1).pdf", kResultCompleted, E::Ask},
        ExistsCase{"ask_rename", E::Ask, E::RenameOnce, "renamed.pdf", kResultCompleted, E::Ask},
        ExistsCase{"ask_overwrite_always", E::Ask, E::Replace, "page.pdf", kResultCompleted,
                   E::Replace},
        ExistsCase{"ask_skip_once", E::Ask, E::SkipOnce, "", kResultFailed, E::Ask},
        ExistsCase{"ask_skip_always", E::Ask, E::Skip, "", kResultFailed, E::Skip}),
    [](const auto& info) { return std::string(info.param.name); });

int ThreadsOfThisProcess() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// While a page waits for its load and for the user's answer, no thread waits for it: its
// steps run on this thread's events, and only what blocks (files, tools) goes elsewhere.
TEST_F(ConverterTest, NoThreadWaitsWithAPage) {
    WriteBytes(Out + QStringLiteral("/page.pdf"), "the user's own file");
    FakePrompt prompt;
    prompt.AnswerLater = true;
    prompt.Answer = EExistingFile::RenameOnce;
    prompt.NewName = QStringLiteral("renamed");
    Context.Prompt = &prompt;
    Browser.LoadOutcome = kNavStarted; // answered below
    const int before = ThreadsOfThisProcess();
    std::optional<COutcome> outcome;
    CCorvalaConverter converter(Task, Job, Context, &Browser, &Stop);
    converter.OnFinished = [&](const COutcome& o) { outcome = o; };
    converter.Start();
    WaitFor([] { return false; }, 300);
    ASSERT_NE(Browser.LastLoad, nullptr);
    EXPECT_FALSE(outcome.has_value());
    EXPECT_LE(ThreadsOfThisProcess(), before);
    EXPECT_EQ(Context.Pool.activeThreadCount(), 0);
    Browser.LastLoad->Answer(true);
    ASSERT_TRUE(WaitFor([&] { return prompt.Later != nullptr; }));
    // The naming's work has come back: the open question holds no thread.
    EXPECT_TRUE(WaitFor([&] { return Context.Pool.activeThreadCount() == 0; }));
    EXPECT_FALSE(outcome.has_value());
    prompt.Later();
    ASSERT_TRUE(WaitFor([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->IsDone()) << outcome->Reason.toStdString();
    EXPECT_EQ(Task.Destination().FilePath(), Out + QStringLiteral("/renamed.pdf"));
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/page.pdf")), "the user's own file");
}

TEST_F(ConverterTest, StopWhileTheQuestionIsOpenCancelsTheTask) {
    WriteBytes(Out + QStringLiteral("/page.pdf"), "the user's own file");
    FakePrompt prompt;
    prompt.StopWhenAsked = [this] { StopRun(); }; // the stop withdraws the question
    Context.Prompt = &prompt;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(prompt.Withdrawn, QList<int>{1});
    EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Canceled"));
    EXPECT_NE(Task.State().Error, kErrorSkipped);
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/page.pdf")), "the user's own file");
}

// first and second are the names expected for the page that starts first and for the one that
// starts during its print.
struct CollisionCase {
    const char* name;
    EExistingFile policy;
    bool userFile; // a file of the name was there before the run
    QString first;
    QString second;
};

class NameCollisionTest : public ConverterTest,
                          public ::testing::WithParamInterface<CollisionCase> {};

// Two pages of one run whose names collide, the second choosing its name while the first
// is still printing: each gets a file of its own that holds that page.
TEST_P(NameCollisionTest, TwoPagesOfARunNeverShareAFile) {
    const CollisionCase& c = GetParam();
    Job.ExistingFilePolicy = c.policy;
    if (c.userFile)
        WriteBytes(Out + QStringLiteral("/index.pdf"), "the user's own file");
    Job.ThumbnailHeight = 0;
    Task.Options().SetURL(QStringLiteral("http://example.test/a/index.html"));
    // The file then holds the page's address, so its content shows which page was written to which
    // name.
    Browser.WriteLoadedAddress = true;
    CCorvalaTask other;
    other.SetDeleteOutputOnDestroy(false);
    other.Options().SetURL(QStringLiteral("http://example.test/b/index.html"));
    FakeBrowser otherBrowser;
    otherBrowser.WriteLoadedAddress = true;
    // None of the values Code returns, so a hook that never ran is noticed.
    int otherResult = -2;
    // Runs the second conversion to its end inside the first one's print call, when the first has
    // chosen its name but not yet written its PDF.
    Browser.OnPrint = [&] { otherResult = Run(other, otherBrowser); };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(otherResult, 0);
    EXPECT_EQ(Task.Destination().FilePath(), Out + u'/' + c.first);
    EXPECT_EQ(other.Destination().FilePath(), Out + u'/' + c.second);
    EXPECT_EQ(ReadBytes(Task.Destination().FilePath()), "http://example.test/a/index.html");
    EXPECT_EQ(ReadBytes(other.Destination().FilePath()), "http://example.test/b/index.html");
}

// Replace applies to the user's index.pdf but not to a page of the same run, so the second page
// moves on to "index (1).pdf". In the same way Skip does not drop the second page: the name is
// held by the other page, not by a file from before. With NewName over a user's file the numbers
// go on, first (1) and then (2).
INSTANTIATE_TEST_SUITE_P(Policies, NameCollisionTest,
                         ::testing::Values(CollisionCase{"new_name", EExistingFile::NewName, false,
                                                         "index.pdf", "index (1).pdf"},
                                           CollisionCase{"new_name_over_a_file",
                                                         EExistingFile::NewName, true,
                                                         "index (1).pdf", "index (2).pdf"},
                                           CollisionCase{"overwrite", EExistingFile::Replace, true,
                                                         "index.pdf", "index (1).pdf"},
                                           CollisionCase{"skip_without_a_file", EExistingFile::Skip,
                                                         false, "index.pdf", "index (1).pdf"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConverterTest, AFailedPrintGivesItsNameBack) {
    Browser.PrintOutcome = kPrintFailed;
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(QDir(Out).isEmpty()); // the placeholder went with the failure
    EXPECT_TRUE(Task.Destination().FilePath().isEmpty());
    // The claim has to go as well, or no later page of the run could use the name.
    EXPECT_TRUE(Context.Claimed.isEmpty());
}

TEST_F(ConverterTest, APathKeptFromAnEarlierRunIsUsedOnlyWhileItIsFree) {
    Job.ThumbnailHeight = 0;
    // A path the task already has goes before the naming rules while no file lies there, so the
    // result is not "page.pdf".
    Task.Destination().SetFilePath(Out + QStringLiteral("/kept.pdf"));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Task.Destination().FilePath(), Out + QStringLiteral("/kept.pdf"));

    // Taken since by another file: the naming rules choose, the file stays.
    CCorvalaTask again;
    again.SetDeleteOutputOnDestroy(false);
    again.Options().SetURL(Task.Options().URL());
    again.Destination().SetFilePath(Out + QStringLiteral("/taken.pdf"));
    WriteBytes(Out + QStringLiteral("/taken.pdf"), "someone else's file");
    Job.ExistingFilePolicy = EExistingFile::NewName;
    EXPECT_EQ(Run(again, Browser), 0);
    // "page.pdf" is still free, because the first run wrote to "kept.pdf"; so the name needs no
    // number.
    EXPECT_EQ(again.Destination().FilePath(), Out + QStringLiteral("/page.pdf"));
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/taken.pdf")), "someone else's file");
}

// Pages that want one name at once: one that loses a name to another goes on numbering
// from the page's own title, "page (2)" after "page (1)", never "page (1) (1)".
TEST_F(ConverterTest, ANameLostToAnotherPageGoesOnFromTheTitlesNumber) {
    Job.ThumbnailHeight = 0;
    Job.ExistingFilePolicy = EExistingFile::NewName;
    Context.Claimed.insert(Out + QStringLiteral("/page.pdf"));
    QStringList rivals{Out + QStringLiteral("/page (1).pdf"),
                       Out + QStringLiteral("/page (2).pdf")};
    Context.Rival = [&](const QString& path) { return rivals.removeOne(path); };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Task.Destination().FilePath(), Out + QStringLiteral("/page (3).pdf"));
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList{"page (3).pdf"});
}

TEST_F(ConverterTest, FailedPrintOverAUsersFileKeepsThatFile) {
    WriteBytes(Out + QStringLiteral("/page.pdf"), "the user's own file");
    Job.ExistingFilePolicy = EExistingFile::Replace;
    Browser.PrintOutcome = kPrintFailed;
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Failed to convert"));
    // A placeholder made by the converter is removed after a failure, but a file that was there
    // before the run is not.
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/page.pdf")), "the user's own file");
    // Removing the failed task later must not take the user's file with it.
    Task.DeletePartialOutput();
    EXPECT_TRUE(QFile::exists(Out + QStringLiteral("/page.pdf")));
}

struct FailureCase {
    const char* name;
    int load;
    // Has no effect in the "navigation" case, because a page that did not load is not printed.
    int print;
    QString status;
};

class FailureTest : public ConverterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EndsFailedWithoutAFile) {
    Browser.LoadOutcome = GetParam().load;
    Browser.PrintOutcome = GetParam().print;
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(Task.State().StatusText(), GetParam().status);
    // The status is the same for both failures, so the reason has to be filled in as well.
    EXPECT_FALSE(Task.FailureReason().isEmpty());
    EXPECT_TRUE(QDir(Out).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    ::testing::Values(FailureCase{"navigation", kNavFailed, kPrintWritten, "Failed to convert"},
                      FailureCase{"print", kNavLoaded, kPrintFailed, "Failed to convert"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConverterTest, OutputFolderThatCannotBeCreated) {
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the user has.
    WriteBytes(Out + QStringLiteral("/blocked"), "a file, not a folder");
    Job.Options.OutputFolder = Out + QStringLiteral("/blocked/sub");
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Cannot access destination folder"));
}

TEST_F(ConverterTest, TimeLimitPrintsWhatArrivedOrFails) {
    Job.Limits.PageLoadTimeoutMs = 300;
    Browser.LoadOutcome = kNavStarted; // never finishes
    Browser.Arrived = true;
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Browser.Stopped);
    // The page was printed without having finished loading. Run still counts it as converted, and
    // only the status text shows the difference.
    EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Uncompleted"));
    EXPECT_TRUE(QFile::exists(Task.Destination().FilePath()));

    CCorvalaTask other;
    other.SetDeleteOutputOnDestroy(false);
    other.Options().SetURL(QStringLiteral("http://example.test/never.html"));
    // Now nothing has arrived when the limit passes, so there is nothing to print and the task
    // fails.
    Browser.Arrived = false;
    EXPECT_EQ(Run(other, Browser), -1);
    EXPECT_EQ(other.State().StatusText(), QStringLiteral("Failed to convert"));
    EXPECT_TRUE(other.FailureReason().contains(QStringLiteral("did not load")));
}

TEST_F(ConverterTest, StopWhileLoadingCancels) {
    Browser.LoadOutcome = kNavStarted;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        StopRun();
    });
    // Ten minutes, so only the stop can end the load during the test. The thread touches Stop and
    // Running but not Job, so Job can still be changed here.
    Job.Limits.PageLoadTimeoutMs = 600000;
    EXPECT_EQ(Run(), 1);
    stopper.join();
    EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Canceled"));
    EXPECT_TRUE(QDir(Out).isEmpty());
}

// The name also picks the scene in the test's body. A name without a branch there would run a
// plain conversion that nothing stops.
struct StopCase {
    const char* name;
    bool converted; // ends Completed with its PDF; otherwise Canceled, with no file
};

class StopMomentTest : public ConverterTest, public ::testing::WithParamInterface<StopCase> {};

// A stop at each moment of a page's life: the page is converted when its print had been
// written whole when the stop came, and canceled with nothing on disk otherwise.
TEST_P(StopMomentTest, TheDiskAndTheTaskAgree) {
    const std::string when = GetParam().name;
    // A limit of ten minutes keeps the load from timing out. Settling takes as long in the
    // "settling" case and no time in the others, so each case waits only at the moment it is
    // about.
    Job.Limits = {600000, when == "settling" ? 600000 : 0};
    // Makes the "naming" case wait for a title. The title is empty in every case, so the name
    // falls back to the address, "page.pdf".
    Job.Pdf.NameSource = 1;
    auto stop = [this] { StopRun(); };
    std::thread later; // a stop that comes a moment after the test has set the scene
    // For moments at which the converter only waits and no hook is called: another thread stops
    // the run 100 ms later.
    auto stopSoon = [&] {
        later = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            StopRun();
        });
    };
    std::function<void()> browserDone;
    if (when == "loading") {
        Browser.LoadOutcome = kNavStarted;
        Browser.OnLoad = stop;
    } else if (when == "settling") {
        stopSoon();
    } else if (when == "naming") {
        Browser.TitleReadMs = -1; // the title's read never ends
        // The stop has to end the wait for the title without going on to the print.
        Browser.OnPrint = [] { ADD_FAILURE() << "printed after a stop"; };
        stopSoon();
    } else if (when == "printing") {
        Browser.PrintOutcome = kPrintNeverEnds;
        // Such a print ends only through the cancel, so this case hangs if the converter does not
        // cancel it after a stop.
        Browser.OnPrint = stop;
    } else if (when == "written_as_stopped") {
        // CancelPrint leaves such a print alone and its thread answers true. The converter has to
        // take that answer over the stop, or a finished PDF would belong to a canceled task.
        Browser.LateWriteMs = 200; // the print ends just after the stop, before its cancel
        Browser.OnPrint = stop;
    } else if (when == "printed") {
        Browser.OnPrint = stop; // the print is written, then the stop is seen
    } else if (when == "thumbnail") {
        // Called when the browser's part is over and the PDF is written. A stop from then on must
        // not undo the page.
        browserDone = stop;
    }
    EXPECT_EQ(Run(Task, Browser, browserDone), GetParam().converted ? 0 : 1);
    // Only "settling" and "naming" start this thread, and joining one that was never started would
    // throw.
    if (later.joinable())
        later.join();
    const QStringList files = QDir(Out).entryList(QDir::Files);
    if (GetParam().converted) {
        EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Completed"));
        EXPECT_EQ(files, QStringList{"page.pdf"});
        EXPECT_EQ(Task.Destination().FilePath(), Out + QStringLiteral("/page.pdf"));
        // Both pages of the fixture are there, so the file is the finished PDF and not a
        // placeholder.
        EXPECT_EQ(PdfPages(Task.Destination().FilePath()), 2);
    } else {
        EXPECT_EQ(Task.State().StatusText(), QStringLiteral("Canceled"));
        EXPECT_EQ(files, QStringList());
        // A canceled task gives up its path, so nothing points to a file that does not exist.
        EXPECT_EQ(Task.Destination().FilePath(), QString());
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, StopMomentTest,
                         ::testing::Values(StopCase{"loading", false}, StopCase{"settling", false},
                                           StopCase{"naming", false}, StopCase{"printing", false},
                                           StopCase{"written_as_stopped", true},
                                           StopCase{"printed", true}, StopCase{"thumbnail", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConverterTest, APageThatMissesALimitIsStoppedSoItsTabIsReplaced) {
    Job.Limits.PageLoadTimeoutMs = 300;
    Browser.LoadOutcome = kNavStarted; // never finishes; what arrived is printed
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Browser.Stopped);

    CCorvalaTask other;
    other.SetDeleteOutputOnDestroy(false);
    other.Options().SetURL(QStringLiteral("http://example.test/fine.html"));
    FakeBrowser fine;
    EXPECT_EQ(Run(other, fine), 0);
    // A page that loads in time must not be stopped, so its tab can be used again.
    EXPECT_FALSE(fine.Stopped);
}

// Naming is a function of what it is given: a question comes back with what naming settled,
// and the same naming handed that and the answer goes on from there, claiming the name it
// gives and holding it with a placeholder; a skip is a reason, with the task's error.
TEST_F(ConverterTest, NamingHandsBackItsQuestionAndGoesOnFromTheAnswer) {
    WriteBytes(Out + QStringLiteral("/page.pdf"), "the user's own file");
    CNamingInput input;
    input.Url = Task.Options().URL();
    input.OutputFolder = Out;
    input.Policy = EExistingFile::Ask;
    input.CanAsk = true;
    const CResult<CNamed, CNamingEnd> asked = ChooseOutput(input, Context);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(asked.Value().IsQuestion());
    EXPECT_EQ(asked.Value().State.Folder, Out);
    EXPECT_EQ(asked.Value().State.Name, QStringLiteral("page"));
    EXPECT_TRUE(Context.Claimed.isEmpty());
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList{"page.pdf"});

    input.State = asked.Value().State;
    input.State.Answer = CNamingAnswer{EExistingFile::RenameOnce, QStringLiteral("renamed")};
    const CResult<CNamed, CNamingEnd> named = ChooseOutput(input, Context);
    ASSERT_TRUE(named);
    const QString path = Out + QStringLiteral("/renamed.pdf");
    EXPECT_EQ(named.Value().Path, path);
    EXPECT_TRUE(Context.IsOutputClaimed(path));
    ASSERT_TRUE(named.Value().Placeholder);
    EXPECT_TRUE(named.Value().Placeholder->IsHeldAt(path));
    EXPECT_EQ(ReadBytes(path), "");

    input.State = asked.Value().State;
    input.State.Answer = CNamingAnswer{EExistingFile::Skip, QString()};
    const CResult<CNamed, CNamingEnd> skipped = ChooseOutput(input, Context);
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.Reason().Outcome.What, COutcome::Kind::Skipped);
    EXPECT_EQ(skipped.Reason().Error, kErrorSkipped);
    EXPECT_EQ(Context.Chosen, QList<EExistingFile>{EExistingFile::Skip});
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/page.pdf")), "the user's own file");
}

// The print gets three times the load limit but at least 30 seconds. 60000 gives 180000; 10000
// gives exactly 30000; 1000 would give 3000 and is raised to 30000. The largest value, a day,
// gives 259200000, which still fits an int.
TEST(PrintLimit, FollowsTheLoadLimit) {
    EXPECT_EQ(PrintLimitFor(60000), 180000); // the defaults: three minutes
    EXPECT_EQ(PrintLimitFor(10000), 30000);
    EXPECT_EQ(PrintLimitFor(1000), 30000);
    EXPECT_EQ(PrintLimitFor(86400000), 259200000);
}

TEST_F(ConverterTest, SingleFileRunsRegisterTemporaryPaths) {
    Job.Options.SaveAsSingle = 1;
    // Only the site flag is set here, so the single-file flag checked below must have been added
    // by the conversion.
    Task.Options().Flags = kOptionSiteTask;
    EXPECT_EQ(Run(), 0);
    // The address's host and folder, as SiteSubFolder gives them, below the output folder.
    const QString folder = Out + QStringLiteral("/example.test/docs");
    // Both the folder and the PDF in it are registered as temporary, the folder first.
    EXPECT_EQ(Context.Temporary, (QStringList{folder, folder + QStringLiteral("/page.pdf")}));
    // A page that is only a part of a single file shows no name and no size of its own, although
    // it was converted.
    EXPECT_TRUE(Task.Destination().FileName().isEmpty());
    EXPECT_EQ(Task.Destination().FileSize, 0);
    EXPECT_TRUE(Task.Options().Flags & kOptionSingleFile);
    // The site task's links went to the list: only the same host, no mail address.
    EXPECT_EQ(Context.Found,
              (QStringList{"http://example.test/a.html", "http://example.test/dir/b.html?x=1"}));
}

// One naming example: nameSource 1 prefers the title, 0 uses the address alone.
struct TitleCase {
    QString url;
    uint32_t flags;
    int nameSource;
    QString title;
    QString name;
};

class OutputTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(OutputTitleTest, NamesThePdf) {
    const TitleCase& c = GetParam();
    EXPECT_EQ(OutputTitle(c.url, c.flags, c.nameSource, c.title), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputTitleTest,
    ::testing::Values(
        TitleCase{"http://h/a/page.html", 0, 1, "Guide: one/two", "Guide- one_two"},
        TitleCase{"http://h/a/page.html", 0, 1, "", "page"},
        TitleCase{"http://h/a/page.HTM", 0, 0, "T", "page"},
        TitleCase{"http://h/a/old.shtml", 0, 0, "", "old"},
        TitleCase{"http://h/cgi/view.php?id=3", 0, 0, "", "view.php"},
        TitleCase{"http://example.test/", 0, 0, "", "example.test"},
        TitleCase{"/srv/site/index.htm", kOptionLocalFile, 0, "", "index"},
        // Named by its bytes: what is not UTF-8 reads as "_".
        TitleCase{"file:///srv/caf%E9%20au%20lait.html", kOptionLocalFile, 0, "", "caf_ au lait"},
        TitleCase{"file:///srv/%FF/50%2525.html", kOptionLocalFile, 0, "", "50%25"},
        TitleCase{"http://h/x", 0, 1, QString(70, u'x'), QString(64, u'x')},
        // Cut between characters: never half an emoji.
        TitleCase{"http://h/x", 0, 1, QString(63, u'x') + QStringLiteral("😀 end"),
                  QString(63, u'x')},
        TitleCase{"http://h/x", 0, 1, QString(60, u'x') + QStringLiteral("👩\u200D💻 end"),
                  QString(60, u'x')},
        TitleCase{"http://h/..", 0, 0, "", "_"},
        // Neither hidden in a file manager nor read as an option by shell tools.
        TitleCase{"http://h/x", 0, 1, ".hidden", "_hidden"},
        TitleCase{"http://h/x", 0, 1, "-rf", "_rf"},
        TitleCase{"http://h/--help.html", 0, 0, "", "_-help"}));

struct FolderCase {
    QString url;
    QString folder;
};

class SiteSubFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SiteSubFolderTest, MirrorsHostAndPath) {
    EXPECT_EQ(SiteSubFolder(GetParam().url), GetParam().folder);
}

// The part after the last slash is the page and is left out, so /a/b/c.html gives a/b while /dir/
// keeps dir. Query and fragment are cut first, so slashes in them make no folders. Each ".."
// becomes "_", which keeps the result below the output folder, and empty parts vanish. Port 443 is
// left out for https but kept for http, whose own port is 80. Text that is not an address gives an
// empty folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiteSubFolderTest,
    ::testing::Values(FolderCase{"http://Example.test/a/b/c.html", "Example.test/a/b"},
                      FolderCase{"https://h.test/page.html", "h.test"},
                      FolderCase{"http://h.test/dir/", "h.test/dir"},
                      FolderCase{"http://h.test/a/b.html?q=/x/y#z/w", "h.test/a"},
                      FolderCase{"http://h.test/../../etc/x.html", "h.test/_/_/etc"},
                      FolderCase{"http://h.test//a//b.html", "h.test/a"},
                      FolderCase{"http://h.test/.well-known/-x/b.html", "h.test/_well-known/_x"},
                      // A port other than the scheme's own names a site of its own.
                      FolderCase{"http://h.test:8080/a/b.html", "h.test_8080/a"},
                      FolderCase{"https://h.test:443/b.html", "h.test"},
                      FolderCase{"http://h.test:443/b.html", "h.test_443"},
                      FolderCase{"not an address", ""}));

} // namespace
