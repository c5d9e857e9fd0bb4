/*
 * Checks how task lists are saved to and loaded from XML files, against a stored fixture and
 * against hand-written input. FixtureList builds its tasks through AddTask, SaveTaskList writes
 * them, and Load or LoadTaskList reads them into a new list for comparison. Hand-written files
 * cover extra and absent parts, tasks caught in mid-conversion and content that is not a task
 * list. A save reports 0 on success and -1 on failure; damaged input shows as an empty list with
 * the file moved aside.
 */
#include "tasks/TaskFileIO.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

namespace {

using TaskList = std::vector<CTaskPtr>;

// The list owns the task and the returned pointer only borrows it. Later calls may make the vector
// reallocate, but that moves the shared pointers and not the tasks, so earlier results stay valid
// while the list lives.
CCorvalaTask* AddTask(TaskList& list, const QString& url, int state = 0, int result = 0) {
    list.push_back(std::make_shared<CCorvalaTask>());
    CCorvalaTask* task = list.back().get();
    task->SetDeleteOutputOnDestroy(false);
    task->Options().SetURL(url);
    task->SetState(state);
    task->SetResult(result);
    return task;
}

// Reads a list file back.
TaskList Load(const QString& path) {
    TaskList out;
    // The return code is dropped, so callers of this helper judge a load by the tasks they get and
    // by what happened to the file on disk.
    LoadTaskList(path, out);
    for (const CTaskPtr& t : out)
        t->SetDeleteOutputOnDestroy(false);
    return out;
}

// The list behind the fixture: every form a stored task can take.
TaskList FixtureList() {
    // The order matters twice: the stored fixture is compared byte for byte, and
    // ReadsBackWhatItWrote picks tasks by index. The completed task is fourth here and is not
    // stored, so the site task, fifth here, comes back as back[3].
    TaskList list;
    // Quotes, an ampersand and angle brackets cannot all stand unescaped in an XML attribute, so
    // this address exercises escaping in both directions.
    AddTask(list, QStringLiteral("https://example.org/a?x=1&y=\"2\"<3>"));
    CCorvalaTask* failed = AddTask(list, QStringLiteral("https://example.org/東京"), 100, -1);
    failed->SetError(kErrorNoPdf);
    failed->Destination().SetFilePath(QStringLiteral("/home/u/PDF/東京.pdf"));
    // Larger than 4294967295, so a size that passed through 32 bits anywhere on the way would come
    // back changed.
    failed->Destination().FileSize = 5000000000LL;
    CCorvalaTask* converting = AddTask(list, QStringLiteral("https://example.org/b"), 10);
    converting->State().PerformingSteps = kStepConvert;
    AddTask(list, QStringLiteral("https://example.org/done"), 100, 100);
    CCorvalaTask* site = AddTask(list, QStringLiteral("https://example.org/site/"), 100, 20);
    site->Options().Flags = kOptionSiteTask;
    // The task, its options, its state and its destination each have separate flags. With 7 here
    // and 3 on the destination, a mix-up of these two would show.
    site->SetFlags(7);
    site->State().Flags = kStateKeepOutput;
    site->Destination().Flags = 3;
    site->State().CompletedSteps = kStepConvert;
    return list;
}

TEST(TaskFileIO, WritesExactlyTheFixture) {
    const QString path = MakeTestFolder(QStringLiteral("fixture")) + QStringLiteral("/Page2PDF");
    const TaskList list = FixtureList();
    ASSERT_EQ(SaveTaskList(path, list), 0);
    const QByteArray expected = ReadBytes(QStringLiteral(CORVALA_FIXTURES "/Page2PDF.xml"));
    // Stops at once when the fixture yields no bytes, instead of reporting a confusing mismatch
    // below.
    ASSERT_FALSE(expected.isEmpty());
    // Compares raw bytes, so attribute order, indentation and line ends are part of the format:
    // any change to them in the writer needs a new fixture.
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST(TaskFileIO, ReadsBackWhatItWrote) {
    const QString path = MakeTestFolder(QStringLiteral("roundtrip")) + QStringLiteral("/Site2PDF");
    ASSERT_EQ(SaveTaskList(path, FixtureList()), 0);
    const TaskList back = Load(path);
    ASSERT_EQ(back.size(), 4u); // the completed task is not stored

    EXPECT_EQ(back[0]->Options().URL(), QStringLiteral("https://example.org/a?x=1&y=\"2\"<3>"));
    EXPECT_EQ(back[0]->State().State, kStateWaiting);

    EXPECT_EQ(back[1]->State().Result, kResultFailed);
    EXPECT_EQ(back[1]->State().Error, kErrorNoPdf);
    EXPECT_EQ(back[1]->Destination().FileSize, 5000000000LL);
    EXPECT_EQ(back[1]->Destination().FilePath(), QStringLiteral("/home/u/PDF/東京.pdf"));

    // Converting at save time: back as paused.
    EXPECT_EQ(back[2]->State().State, kStateFinished);
    // FixtureList gave this task neither this result nor the error below; both come from the trip
    // through the file.
    EXPECT_EQ(back[2]->State().Result, kResultPaused);
    EXPECT_EQ(back[2]->State().Error, 100);
    EXPECT_EQ(back[2]->State().PerformingSteps, kStepConvert);
    // Refreshes the text before it is read. ATaskReadBackIsNeverConverting expects the same text
    // straight after loading, without this call.
    back[2]->UpdateStatus();
    EXPECT_EQ(back[2]->State().StatusText(), QStringLiteral("Paused"));

    EXPECT_EQ(back[3]->Options().Flags, kOptionSiteTask);
    EXPECT_EQ(back[3]->Flags(), 7u);
    EXPECT_EQ(back[3]->State().Flags, kStateKeepOutput);
    EXPECT_EQ(back[3]->State().CompletedSteps, kStepConvert);
    EXPECT_EQ(back[3]->Destination().Flags, 3u);
}

TEST(TaskFileIO, IgnoresExtrasAndFillsWhatIsMissing) {
    const QString path = MakeTestFolder(QStringLiteral("extras")) + QStringLiteral("/HTML2PDF");
    WriteBytes(path, R"(<?xml version="1.0"?>
<Tasks Version="9.9" Generator="later" Extra="1">
  <Header/>
  <Task Flags="2" Priority="high">
    <Options URL="file:///a.html" Flags="1" Depth="3"/>
    <State State="100" Result="-1" Error="-120" Unknown="x"/>
    <Destination FileSize="12"/>
    <Attachment/>
  </Task>
  <Task/>
  <Other/>
</Tasks>)");
    const TaskList tasks = Load(path);
    // Only the two Task elements count; Header and Other are passed over, and the unfamiliar
    // version does not stop the load.
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]->Flags(), 2u);
    EXPECT_EQ(tasks[0]->Options().Flags, kOptionLocalFile);
    EXPECT_EQ(tasks[0]->State().Error, -120);
    EXPECT_EQ(tasks[0]->Destination().FileSize, 12);
    // The bare Task element still makes an entry, with an empty address and the waiting state.
    EXPECT_TRUE(tasks[1]->Options().URL().isEmpty());
    EXPECT_EQ(tasks[1]->State().State, kStateWaiting);
    EXPECT_TRUE(QFile::exists(path)); // a readable file stays where it is
}

// A crawl's depth and what it converted go with the list; elements of a newer program are
// written back as they were.
TEST(TaskFileIO, KeepsTheCrawlAndWhatItDoesNotKnow) {
    const QString path = MakeTestFolder(QStringLiteral("crawl")) + QStringLiteral("/Site2PDF");
    WriteBytes(path, R"(<?xml version="1.0"?>
<Tasks Version="1.0.0">
  <Task Depth="2"><Options URL="http://h.test/b.html" Flags="16"/></Task>
  <Crawl Site="h.test"><Converted URL="http://h.test"/><Converted URL="http://h.test/a.html"/></Crawl>
  <Later Kind="x"><Inside>kept</Inside></Later>
</Tasks>)");
    TaskList tasks;
    CTaskListExtras extras;
    // Calls LoadTaskList directly because Load passes no extras, which is why the output switch is
    // set again by hand at the end.
    ASSERT_EQ(LoadTaskList(path, tasks, &extras), 0);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->Depth(), 2);
    // The file lists the address without "#x", so the lookup ignores the fragment.
    EXPECT_TRUE(extras.Crawl.Contains(QStringLiteral("http://h.test/a.html#x")));
    EXPECT_TRUE(extras.Crawl.Contains(QStringLiteral("http://h.test/")));
    // This page is in the file only as a waiting task, and a queued page does not count as
    // converted.
    EXPECT_FALSE(extras.Crawl.Contains(QStringLiteral("http://h.test/b.html")));
    ASSERT_EQ(SaveTaskList(path, tasks, &extras), 0);
    const QByteArray saved = ReadBytes(path);
    // The closing bracket right after Depth also checks that no other attribute is written for
    // this task.
    EXPECT_TRUE(saved.contains("<Task Depth=\"2\">")) << saved.constData();
    EXPECT_TRUE(saved.contains("<Converted URL=\"http://h.test/a.html\" />")) << saved.constData();
    EXPECT_TRUE(saved.contains("<Later Kind=\"x\">")) << saved.constData();
    EXPECT_TRUE(saved.contains("<Inside>kept</Inside>")) << saved.constData();
    for (const CTaskPtr& t : tasks)
        t->SetDeleteOutputOnDestroy(false);
}

TEST(TaskFileIO, ATaskReadBackIsNeverConverting) {
    // A list written by another program, or edited by hand, mid-conversion.
    const QString path = MakeTestFolder(QStringLiteral("converting")) + QStringLiteral("/Page2PDF");
    // The first task names a step in progress and the second has a state alone; both must come
    // back paused.
    WriteBytes(path, R"(<?xml version="1.0"?>
<Tasks Version="3.0">
  <Task><Options URL="http://a.test/"/><State State="10" PerformingSteps="2"/></Task>
  <Task><Options URL="http://b.test/"/><State State="2"/></Task>
</Tasks>)");
    const TaskList tasks = Load(path);
    ASSERT_EQ(tasks.size(), 2u);
    for (const auto& task : tasks) {
        EXPECT_FALSE(task->IsConverting());
        EXPECT_EQ(task->State().StatusText(), QStringLiteral("Paused"));
    }
}

TEST(TaskFileIO, EmptyListIsARootWithoutChildren) {
    const QString path = MakeTestFolder(QStringLiteral("empty")) + QStringLiteral("/Page2PDF");
    ASSERT_EQ(SaveTaskList(path, {}), 0);
    // A list without tasks is still written as a complete document, whereas a file of zero bytes
    // counts as damaged in DamagedFileTest.
    EXPECT_EQ(ReadBytes(path),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<Tasks Version=\"1.0.0\" Generator=\"Tarnwell - Corvala\" />\n"));
    EXPECT_TRUE(Load(path).empty());
}

// The name serves as both folder name and test name suffix, so it must be unique among the cases
// and use only letters, digits and underscores, as GoogleTest requires.
struct DamagedCase {
    const char* name;
    QByteArray content;
};

class DamagedFileTest : public ::testing::TestWithParam<DamagedCase> {};

// A file that cannot be read as a list gives an empty list and is kept aside, so the next
// save does not destroy what the user had.
TEST_P(DamagedFileTest, IsKeptAsideNotOverwritten) {
    const QString folder = MakeTestFolder(QString::fromLatin1(GetParam().name));
    const QString path = folder + QStringLiteral("/Page2PDF");
    WriteBytes(path, GetParam().content);
    EXPECT_TRUE(Load(path).empty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(ReadBytes(path + QStringLiteral(".bad")), GetParam().content);

    // A second damaged file does not replace the first one kept aside.
    WriteBytes(path, GetParam().content + "x");
    // Run only for its effect on the disk. The added "x" makes the two damaged contents differ, so
    // the checks below can tell which file went where.
    Load(path);
    // Numbering starts at 2: the first file kept aside is ".bad", the next ".bad.2".
    EXPECT_EQ(ReadBytes(path + QStringLiteral(".bad.2")), GetParam().content + "x");
    EXPECT_EQ(ReadBytes(path + QStringLiteral(".bad")), GetParam().content);
}

// The cases fail at different points: XML cut off inside an attribute, well-formed XML with the
// wrong root element, and no content at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFileTest,
    ::testing::Values(
        DamagedCase{"truncated",
                    "<?xml version=\"1.0\"?>\n<Tasks>\n\t<Task>\n\t\t<Options URL=\"htt"},
        DamagedCase{"foreign", "<?xml version=\"1.0\"?><Jobs><Task/></Jobs>"},
        DamagedCase{"empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaskFileIO, MissingFileIsAnEmptyList) {
    const QString folder = MakeTestFolder(QStringLiteral("missing"));
    EXPECT_TRUE(Load(folder + QStringLiteral("/Page2PDF")).empty());
    // Loading must not create the list, nor leave a ".bad" file when there was nothing to keep.
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST(TaskFileIO, FailedWriteKeepsThePreviousFile) {
    const QString folder = MakeTestFolder(QStringLiteral("readonly"));
    const QString path = folder + QStringLiteral("/Page2PDF");
    TaskList list;
    AddTask(list, QStringLiteral("http://first/"));
    ASSERT_EQ(SaveTaskList(path, list), 0);
    const QByteArray before = ReadBytes(path);
    // A folder in place of the file cannot be replaced by a rename.
    const QString blocked = folder + QStringLiteral("/Blocked");
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    EXPECT_EQ(SaveTaskList(blocked, list), -1);
    // Lists files only, so the Blocked folder does not appear, but a temporary file left by the
    // failed save would.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"Page2PDF"});
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(TaskFileIO, ListPathsAreInTheDataFolder) {
    // The list's name becomes the file name, with no extension. The expected path lies under
    // TestRoot(), so this holds only while the home folder is redirected there.
    EXPECT_EQ(GetTaskListPath(QStringLiteral("Site2PDF")),
              TestRoot() + QStringLiteral("/home/.local/share/Tarnwell/Corvala/Site2PDF"));
}

} // namespace
