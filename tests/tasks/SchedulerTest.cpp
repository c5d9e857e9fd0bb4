// The scheduler's pacing and limits, with frames whose browsers are stand-ins.
#include "TestSupport.h"
#include "conversion/ExternalTools.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "settings/AppSettings.h"
#include "tasks/ListRunner.h"
#include "tasks/TaskList.h"
#include "tasks/TaskRun.h"
#include "util/PathUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <thread>
#include <vector>

#include <chrono>
#include <functional>
#include <map>

namespace {

const QString kPdf = QStringLiteral(CORVALA_FIXTURES "/links.pdf");

// Counts conversions under way, overall and per list (by the address's host).
struct Tally {
    std::mutex Lock;
    int Active = 0;
    int Peak = 0;
    std::map<QString, int> ActiveByHost;
    std::map<QString, int> PeakByHost;
    QStringList Loaded;
    bool NeverLoad = false; // pages that never finish loading
    QString Damaged;        // an address whose print is no PDF
    // An address that takes "Chromium" down: every load under way then fails as lost.
    QString Killer;
    QList<int> KillerCompany; // the other pages loading when it took Chromium down
    QString Held;             // an address whose load is answered only when the test says
    CTabRequestPtr HeldLoad;
    std::vector<std::pair<CTabRequestPtr, QString>> Loading; // with their hosts
};

class SlowBrowser : public IPrintBrowser {
public:
    explicit SlowBrowser(Tally& tally) : m_tally(tally) {}
    ~SlowBrowser() override {
        for (std::thread& thread : m_threads)
            thread.join();
    }
    CTabRequestPtr LoadPage(const QString& address) override {
        auto load = std::make_shared<CTabRequest>();
        load->SetDocumentArrived(true);
        std::lock_guard lock(m_tally.Lock);
        m_host = address.section(u'/', 2, 2);
        m_address = address;
        m_tally.Loaded << address;
        const int active = ++m_tally.Active;
        m_tally.Peak = std::max(m_tally.Peak, active);
        const int byHost = ++m_tally.ActiveByHost[m_host];
        m_tally.PeakByHost[m_host] = std::max(m_tally.PeakByHost[m_host], byHost);
        m_tally.Loading.emplace_back(load, m_host);
        if (address == m_tally.Killer) {
            // The first time, it waits for the pages started with it (however slowly the
            // machine starts them), so that it takes company down; the company is counted
            // at the loss, when it is certain.
            const bool first = m_tally.KillerCompany.isEmpty();
            m_threads.emplace_back([this, first] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                for (int waited = 0; first && waited < 5000; waited += 10) {
                    {
                        std::lock_guard lock(m_tally.Lock);
                        if (m_tally.Active >= 3)
                            break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                std::lock_guard lock(m_tally.Lock);
                int lost = 0;
                for (auto& [request, host] : std::exchange(m_tally.Loading, {})) {
                    if (request->AnswerBrowserLost(QStringLiteral("Target closed."))) {
                        ++lost;
                        --m_tally.Active;
                        --m_tally.ActiveByHost[host];
                    }
                }
                m_tally.KillerCompany << lost - 1;
            });
        } else if (address == m_tally.Held) {
            m_tally.HeldLoad = load;
        } else if (!m_tally.NeverLoad) {
            m_threads.emplace_back([load] {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                load->Answer(true);
            });
        }
        return load;
    }
    CTabRequestPtr PrintPageToPdf(const QString& path, const PDFSettings&) override {
        QFile::remove(path); // the name's placeholder, replaced as a real print does
        std::lock_guard lock(m_tally.Lock);
        if (m_address == m_tally.Damaged)
            WriteBytes(path, "%PDF-1.4 cut short");
        else
            QFile::copy(kPdf, path);
        --m_tally.Active;
        --m_tally.ActiveByHost[m_host];
        auto print = std::make_shared<CTabRequest>();
        print->Answer(true);
        return print;
    }
    void StopLoading(const CTabRequestPtr&) override {}
    void CancelPrint(const CTabRequestPtr& print) override { print->Answer(false); }

private:
    Tally& m_tally;
    QString m_host;
    QString m_address;
    std::vector<std::thread> m_threads;
};

class FakeFrame : public CPrintToPDFBrowserFrame {
public:
    explicit FakeFrame(Tally& tally) : m_browser(tally) {}
    IPrintBrowser* GetBrowser() override { return &m_browser; }

private:
    SlowBrowser m_browser;
};

class SchedulerTest : public ::testing::Test {
public:
    void SetUp() override {
        LocateComponents();
        Out = MakeTestFolder(QStringLiteral("out"));
    }
    void MakePool(int frames) {
        for (int i = 0; i < frames; ++i)
            Pool.Adopt(std::make_unique<FakeFrame>(Counts));
    }
    // A run into the output folder, on this pool, with no settling pause.
    CRunConfig Config(CSchedulerPacing pacing = {2}) {
        CRunConfig config;
        config.Options.OutputFolder = Out;
        config.Pacing = pacing;
        config.Job.ExistingFilePolicy = EExistingFile::NewName;
        config.Job.Limits.SettleMs = 0;
        config.Pool = &Pool;
        return config;
    }
    bool Run(CTaskListRunner& runner) { return Run(runner, Config()); }
    bool Run(CTaskListRunner& runner, const CRunConfig& config) {
        bool ended = false;
        // Connected for this run only: a later run's end must not write to `ended` here.
        QObject receiver;
        QObject::connect(&runner, &CTaskListRunner::runEnded, &receiver, [&] { ended = true; });
        return runner.StartTasks(config) == 0 && WaitFor([&] { return ended; }, 120000);
    }

    // Two lists of `pages` pages each ("one.test", "two.test"), two at a time each, run at
    // once into folders of their own: true once both runs have ended, with the rows they
    // completed added to `completed`.
    bool RunTwoLists(int pages, int& completed) {
        CCorvalaTaskList first(TaskListMode::Page2PDF), second(TaskListMode::Page2PDF);
        CTaskListRunner firstRunner(first), secondRunner(second);
        for (int i = 0; i < pages; ++i) {
            first.AddSource(QStringLiteral("http://one.test/%1.html").arg(i));
            second.AddSource(QStringLiteral("http://two.test/%1.html").arg(i));
        }
        int ended = 0;
        QObject receiver; // connected for these runs only
        for (CTaskListRunner* runner : {&firstRunner, &secondRunner}) {
            QObject::connect(runner, &CTaskListRunner::runEnded, &receiver, [&] { ++ended; });
            CRunConfig config = Config({2});
            config.Options.OutputFolder =
                Out + (runner == &firstRunner ? QStringLiteral("/1") : QStringLiteral("/2"));
            if (runner->StartTasks(config) != 0) {
                StopAndWait(firstRunner);
                StopAndWait(secondRunner);
                return false;
            }
        }
        const bool both = WaitFor([&] { return ended == 2; }, 120000);
        if (!both) {
            StopAndWait(firstRunner);
            StopAndWait(secondRunner);
        }
        completed += first.CountRows().Completed + second.CountRows().Completed;
        return both;
    }

    // Pages from now on never finish loading.
    void NeverLoad() {
        std::lock_guard lock(Counts.Lock);
        Counts.NeverLoad = true;
    }

    Tally Counts;
    CPrintToPDFBrowserManager Pool;
    QString Out;
};

TEST_F(SchedulerTest, AListConvertsAtMostTwoAtOnceAndRetriesFailedTasks) {
    MakePool(5);
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    for (int i = 0; i < 6; ++i)
        list.AddSource(QStringLiteral("http://a.test/%1.html").arg(i));
    list.TaskAt(1)->SetState(kStateFinished); // failed in an earlier run: converted again
    list.TaskAt(1)->SetResult(kResultFailed);
    list.TaskAt(2)->SetState(kStateFinished); // completed earlier: left alone
    list.TaskAt(2)->SetResult(kResultCompleted);
    ASSERT_TRUE(Run(runner));
    EXPECT_EQ(Counts.Peak, 2);
    EXPECT_EQ(Counts.Loaded.size(), 5);
    EXPECT_FALSE(Counts.Loaded.contains(QStringLiteral("http://a.test/2.html")));
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(list.TaskAt(i)->IsCompleted()) << i;
    EXPECT_EQ(list.CountRows().Completed, 6);
    for (int i = 0; i < Pool.GetCount(); ++i)
        EXPECT_EQ(Pool.GetAt(i)->Busy, 0); // every frame given back
}

// Chromium goes away whenever one page loads. The pages that were in it with that page
// wait and convert in the next one; the page itself, there at every loss, is tried alone
// after two and fails alone, with its reason. No page is reported twice or not at all.
TEST_F(SchedulerTest, PagesLostWithChromiumConvertAgainAndOnlyTheOneThatTakesItDownFails) {
    MakePool(3);
    Counts.Killer = QStringLiteral("http://a.test/2.html");
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    for (int i = 0; i < 6; ++i)
        list.AddSource(QStringLiteral("http://a.test/%1.html").arg(i));
    QList<int> finished;
    QObject::connect(&runner, &CTaskListRunner::taskFinished,
                     [&](CCorvalaTask* task) { finished << list.RowOf(task); });
    ASSERT_TRUE(Run(runner, Config({3})));
    QList<int> company;
    {
        std::lock_guard lock(Counts.Lock); // the browser's threads may not all have ended
        company = Counts.KillerCompany;
    }
    ASSERT_EQ(company.size(), 3);
    EXPECT_GT(company[0], 0); // it took other pages down with it
    EXPECT_EQ(company[2], 0); // and was alone at its last try
    const CTaskPtr killer = list.TaskAt(2);
    EXPECT_TRUE(killer->IsFailed());
    EXPECT_EQ(killer->FailureReason(), QStringLiteral("Chromium closed while this page was open"));
    EXPECT_EQ(list.CountRows().Completed, 5);
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(finished, (QList<int>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < Pool.GetCount(); ++i)
        EXPECT_EQ(Pool.GetAt(i)->Busy, 0);
    ASSERT_NE(Pool.GetFreeFrame(), nullptr); // the pool hands frames out again
}

TEST_F(SchedulerTest, TwoListsShareThePoolWithoutExceedingIt) {
    MakePool(3);
    int completed = 0;
    ASSERT_TRUE(RunTwoLists(5, completed));
    EXPECT_LE(Counts.Peak, 3);
    EXPECT_LE(Counts.PeakByHost[QStringLiteral("one.test")], 2);
    EXPECT_LE(Counts.PeakByHost[QStringLiteral("two.test")], 2);
    EXPECT_EQ(Counts.Loaded.size(), 10);
}

// The scheduler has no periodic pass: each of these runs ends only if what lets it go on
// wakes it: a frame given back by the other list's page, a row removed.
TEST_F(SchedulerTest, AFrameAnotherListGivesBackStartsThisListsNextPage) {
    MakePool(1);
    int completed = 0;
    ASSERT_TRUE(RunTwoLists(3, completed));
    EXPECT_EQ(completed, 6);
}

TEST_F(SchedulerTest, ARunWhoseLastWaitingRowIsRemovedEnds) {
    MakePool(1);
    ASSERT_NE(Pool.GetFreeFrame(), nullptr); // nothing can start
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    list.AddSource(QStringLiteral("http://a.test/x.html"));
    bool ended = false;
    QObject::connect(&runner, &CTaskListRunner::runEnded, [&] { ended = true; });
    ASSERT_EQ(runner.StartTasks(Config()), 0);
    WaitFor([] { return false; }, 300); // the scheduler has looked and waits, most likely
    ASSERT_FALSE(ended);
    ASSERT_TRUE(list.RemoveTask(0));
    EXPECT_TRUE(WaitFor([&] { return ended; }, 60000));
}

TEST_F(SchedulerTest, RowsAddedAndRemovedDuringARunAreConvertedInTheListsOrder) {
    // One page at a time: rows inserted after the page under way (as a crawl's found links
    // are) come before the rows that were after it, a row removed while it waits is never
    // loaded, and a row added at the end comes last.
    MakePool(1);
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    for (const char* page : {"a", "b", "c"})
        list.AddSource(QStringLiteral("http://a.test/%1.html").arg(QLatin1String(page)));
    bool ended = false;
    QObject::connect(&runner, &CTaskListRunner::runEnded, [&] { ended = true; });
    // The first page loads until the rows have changed, however slowly this thread gets there.
    Counts.Held = QStringLiteral("http://a.test/a.html");
    ASSERT_EQ(runner.StartTasks(Config({1})), 0);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(Counts.Lock);
        return Counts.HeldLoad != nullptr;
    }));
    std::vector<CTaskPtr> found;
    for (const char* page : {"x", "y"}) {
        found.push_back(std::make_shared<CCorvalaTask>());
        found.back()->Options().SetURL(
            QStringLiteral("http://a.test/%1.html").arg(QLatin1String(page)));
    }
    list.InsertTasks(found, 1);
    ASSERT_TRUE(list.RemoveTask(3)); // b
    list.AddSource(QStringLiteral("http://a.test/z.html"));
    {
        std::lock_guard lock(Counts.Lock);
        Counts.HeldLoad->Answer(true);
    }
    ASSERT_TRUE(WaitFor([&] { return ended; }, 120000));
    std::lock_guard lock(Counts.Lock);
    EXPECT_EQ(Counts.Loaded.join(u' ').toStdString(),
              "http://a.test/a.html http://a.test/x.html http://a.test/y.html "
              "http://a.test/c.html http://a.test/z.html");
    EXPECT_EQ(list.CountRows().Completed, 5);
}

// A list as a run sees it, that notes each change the run writes into a task: on which
// thread, and the task as it then reads.
class RecordingHost : public QObject, public ITaskRunHost {
public:
    struct Seen {
        bool OnListThread;
        int State, Result;
        QString FilePath, FileName;
        bool FileThere;
    };
    TaskListMode Mode() const override { return TaskListMode::Page2PDF; }
    int PendingInsertions() const override { return 0; }
    void AddFoundURLs(CCorvalaTask*, const QStringList&, int) override {}
    bool HasDocument(const QString&) const override { return false; }
    std::vector<CTaskPtr> Tasks() const override { return List; }
    void OnTaskChanged(const CCorvalaTask* task) override {
        const QString path = task->Destination().FilePath();
        Changes.push_back({QThread::currentThread() == thread(), task->State().State,
                           task->State().Result, path, task->Destination().FileName(),
                           !path.isEmpty() && QFileInfo(path).isFile()});
    }
    void OnTaskConverted(const CTaskPtr&) override { ++Converted; }
    QObject* MainThreadObject() override { return this; }
    void OnRunFinished(int) override { Finished = true; }
    void OnSingleFileMerged(const QString&) override {}
    void OnSingleFileFailed(const QString&, const QStringList&) override {}
    void OnRunPolicyChosen(EExistingFile) override {}

    std::vector<CTaskPtr> List;
    std::vector<Seen> Changes; // written on whichever thread the run wrote a task
    int Converted = 0;
    bool Finished = false;
};

TEST_F(SchedulerTest, ARunWritesItsTasksOnTheListsThreadEachChangeWhole) {
    // A row that reads completed names its PDF, which is there; its state, result and file
    // are never seen apart, and only the list's thread writes them.
    MakePool(2);
    RecordingHost host;
    for (int i = 0; i < 4; ++i) {
        host.List.push_back(std::make_shared<CCorvalaTask>());
        host.List.back()->Options().SetURL(QStringLiteral("http://a.test/%1.html").arg(i));
    }
    CTaskRun run(host, Config({2}), QString(), 1);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(WaitFor([&] { return host.Finished; }, 120000));
    run.Join();
    EXPECT_EQ(host.Converted, 4);
    int completedSeen = 0;
    for (const RecordingHost::Seen& seen : host.Changes) {
        EXPECT_TRUE(seen.OnListThread);
        if (IsCompletedCode(seen.State, seen.Result)) {
            ++completedSeen;
            EXPECT_TRUE(seen.FileThere) << seen.FilePath.toStdString();
            EXPECT_EQ(seen.FileName, QFileInfo(seen.FilePath).fileName());
        }
        if (seen.State == kStateConverting) {
            EXPECT_EQ(seen.Result, kResultNone);
        }
    }
    EXPECT_GE(completedSeen, 4);
    for (const CTaskPtr& task : host.List)
        EXPECT_TRUE(task->IsCompleted());
}

TEST_F(SchedulerTest, AFreeRunGoesOnWhenAFrameIsGivenBack) {
    // The run can only end when every frame given back, every converter ended and the stop
    // wake the scheduler.
    MakePool(1);
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    for (int i = 0; i < 3; ++i)
        list.AddSource(QStringLiteral("http://a.test/%1.html").arg(i));
    ASSERT_TRUE(Run(runner, Config({2})));
    EXPECT_EQ(Counts.Loaded.size(), 3);
    EXPECT_EQ(list.CountRows().Completed, 3);

    list.AddSource(QStringLiteral("http://a.test/3.html"));
    ASSERT_NE(Pool.GetFreeFrame(), nullptr); // nothing can start: the run only waits
    ASSERT_EQ(runner.StartTasks(Config({2})), 0);
    EXPECT_EQ(StopAndWait(runner), 0);
    EXPECT_FALSE(runner.IsRunning());
}

TEST_F(SchedulerTest, TheNextPageLoadsWhileTheLastOneMakesItsThumbnail) {
    // One page at a time, and a thumbnail maker that waits until told: the second page can only
    // load while the first one's thumbnail is still being drawn if the first page's slot is free
    // once its frame is given back, and the frame given back starts the next page at once.
    MakePool(2);
    const QString tools = MakeTestFolder(QStringLiteral("tools"));
    const QString release = tools + QStringLiteral("/release");
    WriteBytes(tools + QStringLiteral("/pdftoppm"),
               "#!/bin/sh\nwhile [ ! -e '" + release.toUtf8() + "' ]; do sleep 0.05; done\nexec " +
                   QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).toUtf8() +
                   " \"$@\"\n");
    QFile::setPermissions(tools + QStringLiteral("/pdftoppm"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PdftoppmComponent().Locate(tools);
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    for (int i = 0; i < 2; ++i)
        list.AddSource(QStringLiteral("http://a.test/%1.html").arg(i));
    bool ended = false;
    QObject::connect(&runner, &CTaskListRunner::runEnded, [&] { ended = true; });
    CRunConfig config = Config({1});
    config.Job.ThumbnailHeight = 40;
    ASSERT_EQ(runner.StartTasks(config), 0);
    const bool both = WaitFor([&] {
        std::lock_guard lock(Counts.Lock);
        return Counts.Loaded.size() == 2;
    });
    EXPECT_TRUE(both) << "the second page waited for the first one's thumbnail";
    EXPECT_FALSE(list.TaskAt(0)->IsCompleted());
    WriteBytes(release, "");
    ASSERT_TRUE(WaitFor([&] { return ended; }, 120000));
    EXPECT_EQ(list.CountRows().Completed, 2);
    EXPECT_GT(list.TaskAt(0)->Destination().Thumbnail().Height, 0);
    EXPECT_LE(Counts.Peak, 1);
}

TEST_F(SchedulerTest, AStopReachesTheToolReadingASitePagesLinks) {
    // A site page whose links are read from its PDF by a pdfinfo that does not end by itself:
    // the run's stop reaches the tool (its grace time, then SIGINT), the run ends, and the page
    // that was converted stays so.
    MakePool(1);
    const QString tools = MakeTestFolder(QStringLiteral("tools"));
    const QString started = tools + QStringLiteral("/started");
    WriteBytes(tools + QStringLiteral("/pdfinfo"),
               "#!/bin/sh\n: > '" + started.toUtf8() + "'\nexec sleep 300\n");
    QFile::setPermissions(tools + QStringLiteral("/pdfinfo"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PdfinfoComponent().Locate(tools);
    CCorvalaTaskList list(TaskListMode::Site2PDF);
    CTaskListRunner runner(list);
    list.AddSource(QStringLiteral("http://a.test/"));
    bool ended = false;
    QObject::connect(&runner, &CTaskListRunner::runEnded, [&] { ended = true; });
    ASSERT_EQ(runner.StartTasks(Config({1})), 0);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(started); }));
    EXPECT_EQ(StopAndWait(runner), 0);
    ASSERT_TRUE(WaitFor([&] { return ended; }));
    EXPECT_TRUE(list.TaskAt(0)->IsCompleted());
    EXPECT_TRUE(QFile::exists(list.TaskAt(0)->Destination().FilePath()));
}

TEST_F(SchedulerTest, NoFreeFrameStartsNothingAndStopEndsTheRun) {
    // A pool whose only frame is taken: the run waits without starting anything.
    MakePool(1);
    ASSERT_NE(Pool.GetFreeFrame(), nullptr);
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    list.AddSource(QStringLiteral("http://a.test/x.html"));
    ASSERT_EQ(runner.StartTasks(Config({2})), 0);
    EXPECT_EQ(runner.StartTasks(Config({2})), 1);
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(Counts.Loaded.isEmpty());
    EXPECT_EQ(StopAndWait(runner), 0);
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(StopAndWait(runner), 1);
    EXPECT_EQ(list.TaskAt(0)->State().State, kStateWaiting);
}

TEST_F(SchedulerTest, RefusesToStartWithoutAnOutputFolder) {
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    list.AddSource(QStringLiteral("http://a.test/x.html"));
    CRunConfig none = Config();
    none.Options.OutputFolder.clear();
    EXPECT_EQ(runner.StartTasks(none), -1);
    WriteBytes(Out + QStringLiteral("/file"), "x");
    CRunConfig blocked = Config();
    blocked.Options.OutputFolder = Out + QStringLiteral("/file/sub");
    EXPECT_EQ(runner.StartTasks(blocked), -1);
    // Why, in the system's words.
    EXPECT_EQ(
        runner.StartError(),
        QStringLiteral("The output folder \"%1/file/sub\" cannot be created: Not a directory.")
            .arg(Out));
    EXPECT_FALSE(runner.IsRunning());
}

struct MergedCase {
    const char* name;
    EExistingFile policy;
    int started;
    QString path; // "" when refused
};

class MergedFileTest : public SchedulerTest, public ::testing::WithParamInterface<MergedCase> {};

// Where a run will write its merged PDF when a file of that name is there already.
TEST_P(MergedFileTest, AnExistingFileIsReplacedOnlyWhenAsked) {
    const MergedCase& c = GetParam();
    WriteBytes(Out + QStringLiteral("/all.pdf"), "the user's own file");
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    runner.SetSingleFileName(QStringLiteral("all.pdf"));
    CRunConfig config = Config();
    config.Options.SaveAsSingle = 1;
    config.SingleFilePolicy = c.policy;
    EXPECT_EQ(runner.StartTasks(config), c.started);
    EXPECT_EQ(runner.SingleFilePath(), c.path.isEmpty() ? QString() : Out + u'/' + c.path);
    if (c.started < 0) {
        EXPECT_TRUE(runner.StartError().contains(QStringLiteral("exists")));
    }
    StopAndWait(runner);
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/all.pdf")), "the user's own file");
}

INSTANTIATE_TEST_SUITE_P(
    Policies, MergedFileTest,
    ::testing::Values(MergedCase{"new_name", EExistingFile::NewName, 0, "all (1).pdf"},
                      MergedCase{"replace", EExistingFile::Replace, 0, "all.pdf"},
                      MergedCase{"skip", EExistingFile::Skip, -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, ARunWithoutANameForItsMergedPdfIsRefusedNotPointedAtAnOldOne) {
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    CRunConfig config = Config();
    config.Options.SaveAsSingle = 1;
    runner.SetSingleFileName(QStringLiteral("earlier.pdf"));
    ASSERT_TRUE(Run(runner, config));
    EXPECT_EQ(runner.SingleFilePath(), Out + QStringLiteral("/earlier.pdf"));

    runner.SetSingleFileName(QString()); // and no first task to name one after
    config.Options.OutputFolder = Out + QStringLiteral("/elsewhere");
    EXPECT_EQ(runner.StartTasks(config), -1);
    EXPECT_TRUE(runner.StartError().contains(QStringLiteral("no name")))
        << runner.StartError().toStdString();
    EXPECT_EQ(runner.SingleFilePath(), QString());
}

// A merge that fails says why, replaces nothing and leaves each page its own PDF.
TEST_F(SchedulerTest, AFailedMergeKeepsTheOldFileAndThePagesAndSaysSo) {
    MakePool(2);
    WriteBytes(Out + QStringLiteral("/all.pdf"), "an older merged file");
    Counts.Damaged = QStringLiteral("http://a.test/broken.html");
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    list.AddSource(QStringLiteral("http://a.test/good.html"));
    list.AddSource(Counts.Damaged);
    runner.SetSingleFileName(QStringLiteral("all.pdf"));
    QStringList kept;
    QObject receiver;
    QObject::connect(&runner, &CTaskListRunner::singleFileFailed, &receiver,
                     [&](const QString&, const QStringList& paths) { kept = paths; });
    CRunConfig config = Config();
    config.Options.SaveAsSingle = 1;
    config.SingleFilePolicy = EExistingFile::Replace;
    ASSERT_TRUE(Run(runner, config));
    const CMergeOutcome merge = runner.LastMerge();
    EXPECT_EQ(merge.What, CMergeOutcome::Kind::Failed);
    EXPECT_TRUE(merge.Reason.contains(QStringLiteral("broken.pdf"))) << merge.Reason.toStdString();
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/all.pdf")), "an older merged file");
    const QStringList pages = {Out + QStringLiteral("/good.pdf"),
                               Out + QStringLiteral("/broken.pdf")};
    EXPECT_EQ(merge.Kept, pages);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(kept, pages);
    for (int row = 0; row < 2; ++row) {
        EXPECT_TRUE(QFile::exists(pages[row])) << row;
        EXPECT_EQ(list.TaskAt(row)->Destination().FileName(), GetFileNameFromPath(pages[row]));
    }
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), (QStringList{"all.pdf", "broken.pdf", "good.pdf"}));
}

// A second run of a list whose pages were merged (a page added, Start again): the new
// merged file holds what exists for its rows, and no row names a file that is gone.
TEST_F(SchedulerTest, ASecondSinglePdfRunMergesWhatExistsForItsRows) {
    MakePool(2);
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    list.AddSource(QStringLiteral("http://a.test/one.html"));
    list.AddSource(QStringLiteral("http://a.test/two.html"));
    runner.SetSingleFileName(QStringLiteral("all.pdf"));
    CRunConfig config = Config();
    config.Options.SaveAsSingle = 1;
    config.SingleFilePolicy = EExistingFile::NewName;
    ASSERT_TRUE(Run(runner, config));
    ASSERT_EQ(runner.LastMerge().What, CMergeOutcome::Kind::Merged);
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList{"all.pdf"});
    EXPECT_EQ(PdfPages(Out + QStringLiteral("/all.pdf")), 4); // two pages each

    list.AddSource(QStringLiteral("http://a.test/three.html"));
    ASSERT_TRUE(Run(runner, config));
    EXPECT_EQ(runner.LastMerge().What, CMergeOutcome::Kind::Merged);
    EXPECT_EQ(runner.LastMerge().Path, Out + QStringLiteral("/all (1).pdf"));
    EXPECT_EQ(PdfPages(Out + QStringLiteral("/all (1).pdf")), 6);
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), (QStringList{"all (1).pdf", "all.pdf"}));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.TaskAt(row)->Destination().FileName(), QStringLiteral("all (1).pdf"));

    // The merged files are gone (moved away by the user): a new page is merged alone and
    // the rows of the files that are gone name nothing.
    QFile::remove(Out + QStringLiteral("/all.pdf"));
    QFile::remove(Out + QStringLiteral("/all (1).pdf"));
    list.AddSource(QStringLiteral("http://a.test/four.html"));
    ASSERT_TRUE(Run(runner, config));
    EXPECT_EQ(runner.LastMerge().Path, Out + QStringLiteral("/all.pdf"));
    EXPECT_EQ(PdfPages(Out + QStringLiteral("/all.pdf")), 2);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.TaskAt(row)->Destination().FileName(), QString()) << row;
    EXPECT_EQ(list.TaskAt(3)->Destination().FileName(), QStringLiteral("all.pdf"));
}

TEST_F(SchedulerTest, RemovingAConvertingTaskIsRefused) {
    MakePool(1);
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    list.AddSource(QStringLiteral("http://a.test/x.html"));
    // Loads that never finish: the task converts until the run is stopped.
    CRunConfig config = Config({2});
    config.Job.Limits.PageLoadTimeoutMs = 600000;
    Counts.NeverLoad = true;
    ASSERT_EQ(runner.StartTasks(config), 0);
    ASSERT_TRUE(WaitFor([&] { return runner.IsTaskConverting(list.TaskAt(0).get()); }, 60000));
    EXPECT_FALSE(list.RemoveTask(0));
    StopAndWait(runner);
    EXPECT_TRUE(list.RemoveTask(0));
    EXPECT_EQ(list.TaskCount(), 0);
}

TEST_F(SchedulerTest, RowsRemovedAndAddedWhileTheSchedulerWalksTheListAreSafe) {
    // A pass for each row deleted and added, walking the list as the user deletes and adds
    // rows: every task a thread reaches must still be alive (the
    // sanitizer builds check).
    MakePool(1);
    ASSERT_NE(Pool.GetFreeFrame(), nullptr); // nothing starts: only the walking goes on
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    for (int i = 0; i < 20; ++i)
        list.AddSource(QStringLiteral("http://a.test/%1.html").arg(i));
    ASSERT_EQ(runner.StartTasks(Config({2})), 0);
    for (int round = 0; round < 2000; ++round) {
        ASSERT_TRUE(list.RemoveTask(round % list.TaskCount()));
        list.AddSource(QStringLiteral("http://b.test/%1.html").arg(round));
        if (round % 100 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(StopAndWait(runner), 0);
    EXPECT_EQ(list.TaskCount(), 20);
}

TEST_F(SchedulerTest, EndOfRunWaitsForEveryListThenShutsDownOrQuits) {
    MakePool(1);
    ASSERT_NE(Pool.GetFreeFrame(), nullptr); // nothing will start: the run stays open
    CCorvalaTaskList running(TaskListMode::Page2PDF), idle(TaskListMode::Site2PDF);
    CTaskListRunner runningRunner(running), idleRunner(idle);
    running.AddSource(QStringLiteral("http://a.test/"));
    ASSERT_EQ(runningRunner.StartTasks(Config()), 0);
    CAppSettings settings;
    settings.AutoCloseApp = 1;
    settings.AutoShutdown = 1;
    EXPECT_EQ(DecideEndOfRun({&runningRunner, &idleRunner}, settings), EndOfRunAction::None);
    StopAndWait(runningRunner);
    EXPECT_EQ(DecideEndOfRun({&runningRunner, &idleRunner}, settings), EndOfRunAction::Shutdown);
    settings.AutoShutdown = 0;
    EXPECT_EQ(DecideEndOfRun({&runningRunner, &idleRunner}, settings), EndOfRunAction::Quit);
    settings.AutoCloseApp = 0;
    EXPECT_EQ(DecideEndOfRun({&runningRunner, &idleRunner}, settings), EndOfRunAction::None);
}

// What the status bar's counts say after the rows changed under them.
struct CountCase {
    const char* name;
    std::function<void(CCorvalaTaskList&, CTaskListRunner&, SchedulerTest&)> change;
    const char* summary;
};

class CountsTest : public SchedulerTest, public ::testing::WithParamInterface<CountCase> {};

void Finish(CCorvalaTaskList& list, int row, int result) {
    list.TaskAt(row)->State().Result = result;
    list.TaskAt(row)->SetState(kStateFinished);
}

TEST_P(CountsTest, DescribeTheRowsThereAreNow) {
    MakePool(2);
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    for (int i = 0; i < 4; ++i)
        list.AddSource(QStringLiteral("http://a.test/%1.html").arg(i));
    GetParam().change(list, runner, *this);
    EXPECT_EQ(list.SummaryText(), QLatin1String(GetParam().summary));
    const CRowCounts counts = list.CountRows();
    EXPECT_EQ(counts.Rows, list.TaskCount());
    EXPECT_LE(counts.Completed + counts.Failed + counts.Converting, counts.Rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountsTest,
    ::testing::Values(
        CountCase{"DeletedCompletedAndFailedRows",
                  [](CCorvalaTaskList& list, CTaskListRunner&, SchedulerTest&) {
                      Finish(list, 0, kResultCompleted);
                      Finish(list, 1, kResultCompleted);
                      Finish(list, 2, kResultFailed);
                      ASSERT_TRUE(list.RemoveTask(2));
                      ASSERT_TRUE(list.RemoveTask(0));
                  },
                  "2 items: 1 completed, 0 failed"},
        CountCase{"StoppedWhileConverting",
                  [](CCorvalaTaskList& list, CTaskListRunner& runner, SchedulerTest& test) {
                      test.NeverLoad();
                      ASSERT_EQ(runner.StartTasks(test.Config()), 0);
                      ASSERT_TRUE(WaitFor([&] { return list.CountRows().Converting == 2; }));
                      StopAndWait(runner);
                      ASSERT_FALSE(runner.IsRunning());
                  },
                  "4 items"},
        CountCase{"RunToTheEndThenOneDeleted",
                  [](CCorvalaTaskList& list, CTaskListRunner& runner, SchedulerTest& test) {
                      ASSERT_TRUE(test.Run(runner));
                      ASSERT_TRUE(list.RemoveTask(3));
                  },
                  "3 items: 3 completed, 0 failed"}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

} // namespace
