/*
 * Checks the wrappers that run pdftoppm and pdfinfo, the parsers that read pdfinfo's text, and the
 * child process class that can launch and stop a tool. The tool tests share one fixture that
 * locates the components first, then build a command, run it on the same sample PDF and look at
 * the files or values that come back. The parser tests need no tool, as they pass in literal text.
 * The process tests launch small shell scripts instead, so that exit codes and reactions to
 * signals are under the test's control.
 */
#include "conversion/ExternalTools.h"
#include "TestSupport.h"
#include "util/StopFlag.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <thread>

namespace {

using Result = CSimpleChildProcess::EResult;

// The tests below rely on this file having two pages and four links.
const QString kLinksPdf = QStringLiteral(CORVALA_FIXTURES "/links.pdf");

// A stand-in tool written by the test, used where the real one cannot show the behaviour.
QString WriteScript(const QString& folder, const QString& name, const QByteArray& body) {
    const QString path = folder + u'/' + name;
    WriteBytes(path, "#!/bin/sh\n" + body + "\n");
    // The script is launched directly by its path, so its owner needs the execute right as well as
    // the read right that the shell uses.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

class ExternalToolsTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, because a test may point a shared component elsewhere,
    // as the next one does with pdftoppm.
    void SetUp() override { LocateComponents(); }
};

TEST_F(ExternalToolsTest, FindsTheToolsInComponentsFirstThenOnPath) {
    EXPECT_EQ(PdfinfoComponent().Path(), QStringLiteral("/usr/bin/pdfinfo"));
    const QString components = MakeTestFolder(QStringLiteral("app/Components"));
    // The script has to exist before Locate runs, since Locate looks for it in the folder.
    const QString own = WriteScript(components, QStringLiteral("pdftoppm"), "exit 0");
    PdftoppmComponent().Locate(components);
    EXPECT_EQ(PdftoppmComponent().Path(), own);
    CXComponent missing(QStringLiteral("no-such-tool-here"));
    missing.Locate(components);
    EXPECT_FALSE(missing.IsAvailable());
}

// One set of inputs with both forms of the command expected from it: argv is the list of separate
// arguments, shown is the same command as one quoted text.
struct LineCase {
    const char* name;
    int first;
    int last;
    bool png;
    QString input;
    QString root;
    QStringList argv;
    QString shown;
};

class PdftoppmLineTest : public ExternalToolsTest,
                         public ::testing::WithParamInterface<LineCase> {};

// Only builds the command and runs nothing, so the paths in the cases need not exist. The output
// name stays empty because pdftoppm writes its own files from the output root.
TEST_P(PdftoppmLineTest, BuildsTheArguments) {
    const LineCase& c = GetParam();
    CSimpleCommand_pdftoppm tool;
    tool.FirstPage = c.first;
    tool.LastPage = c.last;
    tool.Png = c.png;
    tool.InputPath = c.input;
    tool.OutputRoot = c.root;
    CCommandLineGenerator line;
    QString program, output;
    ASSERT_EQ(tool.BuildCommandLine(line, program, output), 0);
    EXPECT_EQ(line.Argv(), c.argv);
    EXPECT_EQ(line.Arguments(), c.shown);
    EXPECT_TRUE(output.isEmpty());
}

// In the first case page numbers of 0 leave out -f and -l. In the second, pages 2 to 3 give "-f 2
// -l 3", and an input that already carries quotes keeps them in argv and gets no second pair in
// the shown text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PdftoppmLineTest,
    ::testing::Values(LineCase{"thumbnail",
                               0,
                               0,
                               false,
                               "/out/My Page.pdf",
                               "/tmp/abc",
                               {"-singlefile", "-jpeg", "--", "/out/My Page.pdf", "/tmp/abc"},
                               "-singlefile -jpeg -- \"/out/My Page.pdf\" \"/tmp/abc\""},
                      LineCase{
                          "range",
                          2,
                          3,
                          true,
                          "\"/q.pdf\"",
                          "/r",
                          {"-f", "2", "-l", "3", "-singlefile", "-png", "--", "\"/q.pdf\"", "/r"},
                          "-f 2 -l 3 -singlefile -png -- \"/q.pdf\" \"/r\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExternalToolsTest, RefusesIncompleteCommands) {
    CSimpleCommand_pdftoppm toppm;
    toppm.InputPath = kLinksPdf;
    EXPECT_EQ(toppm.Execute(), Result::Failed); // no output root
    CCommandLineGenerator line;
    // A blank argument or an option without a value is refused whole: not even "-f" stays in the
    // list, which would otherwise take the next argument as its value.
    EXPECT_EQ(line.AddArgument(QStringLiteral("   ")), -1);
    EXPECT_EQ(line.AddOption(QStringLiteral("-f"), QString()), -1);
    EXPECT_TRUE(line.Argv().isEmpty());
}

TEST_F(ExternalToolsTest, RendersTheFirstPageAsJpeg) {
    const QString folder = MakeTestFolder(QStringLiteral("thumb dir"));
    CSimpleCommand_pdftoppm tool;
    tool.InputPath = kLinksPdf;
    tool.OutputRoot = folder + QStringLiteral("/first page");
    ASSERT_EQ(tool.Execute(), Result::Done) << tool.LastCommandLine.toStdString();
    const QByteArray jpeg = ReadBytes(folder + QStringLiteral("/first page.jpg"));
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    // The sample has two pages, so a single file shows that only the first was rendered.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

// A file whose name begins with "-" is a file to the tools, not an option.
TEST_F(ExternalToolsTest, APathThatLooksLikeAnOptionIsAPath) {
    const QString folder = MakeTestFolder(QStringLiteral("dashes"));
    QFile::copy(kLinksPdf, folder + QStringLiteral("/-h.pdf"));
    // Only a relative name can begin with "-", so the test moves into the folder. The current
    // folder belongs to the whole process and is put back at the end; the checks between are
    // EXPECT, not ASSERT, so a failure still reaches that line.
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    EXPECT_EQ(GetPdfPageCount(QStringLiteral("-h.pdf"), nullptr), 2);
    QStringList links;
    CSimpleCommand_pdfinfo_url info;
    EXPECT_EQ(info.GetPDFLinks(QStringLiteral("-h.pdf"), links, nullptr), 0);
    QStringList expected;
    EXPECT_EQ(info.GetPDFLinks(kLinksPdf, expected, nullptr), 0);
    EXPECT_EQ(links, expected);
    // Without this, two empty lists would count as equal and the comparison above would prove
    // nothing.
    EXPECT_FALSE(links.isEmpty());
    CSimpleCommand_pdftoppm tool;
    tool.InputPath = QStringLiteral("-h.pdf");
    tool.OutputRoot = QStringLiteral("-first");
    EXPECT_EQ(tool.Execute(), Result::Done);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/-first.jpg")));
    QDir::setCurrent(before);
}

TEST_F(ExternalToolsTest, ListsTheLinksOfAPdf) {
    CSimpleCommand_pdfinfo_url info;
    QStringList links;
    CStopFlag cancel;
    ASSERT_EQ(info.GetPDFLinks(kLinksPdf, links, &cancel), 0);
    EXPECT_EQ(links,
              (QStringList{"http://example.test/a.html", "http://example.test/dir/b.html?x=1",
                           "mailto:someone@example.test", "http://other.test/"}));
    // The wildcard matches names of one fixed length, whatever their characters, so a leftover
    // listing is found without knowing its name.
    EXPECT_EQ(QDir(QDir::tempPath())
                  .entryList({QStringLiteral("????????????????????????????????")}, QDir::Files),
              QStringList()); // the listing file is gone
}

TEST_F(ExternalToolsTest, CountsThePagesOfAPdfAndNotOfAnythingElse) {
    CStopFlag cancel;
    EXPECT_EQ(GetPdfPageCount(kLinksPdf, &cancel), 2);
    const QString notPdf = MakeTestFolder(QStringLiteral("pages")) + QStringLiteral("/page.pdf");
    WriteBytes(notPdf, "<html>not a PDF</html>");
    // The name ends in .pdf, so the -1 comes from the content.
    EXPECT_EQ(GetPdfPageCount(notPdf, &cancel), -1);
}

TEST(ParsePdfInfoPages, ReadsThePagesLine) {
    EXPECT_EQ(ParsePdfInfoPages(QStringLiteral("Producer:        Skia/PDF m156\n"
                                               "Pages:           12\n"
                                               "Page size:       792 x 612 pts (letter)\n")),
              12);
    EXPECT_EQ(ParsePdfInfoPages(QStringLiteral("Pages: 3\r\n")), 3);
    // "Page size: 1" must not be taken for a count of 1, and a Pages line without a number gives
    // -1.
    EXPECT_EQ(ParsePdfInfoPages(QStringLiteral("Page size: 1 x 1 pts\nPages: many\n")), -1);
    EXPECT_EQ(ParsePdfInfoPages(QString()), -1);
}

TEST(ParsePdfInfoLinks, KeepsThreeWordLinkLines) {
    // The heading has three words too but is left out, and the address with a blank makes four
    // words, so its line is dropped rather than cut short.
    EXPECT_EQ(ParsePdfInfoLinks(QStringLiteral("Page  Type          URL\r\n"
                                               "   1  Annotation    http://a.test/x\r\n"
                                               "   1  Annotation    http://a.test/with blank\r\n"
                                               "\r\n"
                                               "   2  Annotation    https://b.test/y?q=1\r\n"
                                               "x:\r\n")),
              (QStringList{"http://a.test/x", "https://b.test/y?q=1"}));
    EXPECT_TRUE(ParsePdfInfoLinks(QString()).isEmpty());
}

struct StopCase {
    const char* name;
    QByteArray script;
    CSimpleChildProcess::EStop stopResult;
};

class StopTest : public ::testing::TestWithParam<StopCase> {};

// A stopped run gives the tool its grace time, then SIGINT, then SIGKILL.
TEST_P(StopTest, EndsAToolThatKeepsRunning) {
    const QString folder = MakeTestFolder(QString::fromLatin1(GetParam().name));
    const QString tool = WriteScript(folder, QStringLiteral("slow"), GetParam().script);
    CSimpleChildProcess process;
    process.GraceTime = 500;
    CStopFlag abort;
    // Launch returns only when the tool has ended, so the flag has to be set from a second thread
    // while it waits.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort.Set();
    });
    EXPECT_EQ(process.Launch(tool, {}, QString(), &abort), Result::Stopped);
    // The thread uses the local flag and must be joined before either is destroyed.
    stopper.join();
    EXPECT_EQ(process.StopResult, GetParam().stopResult);
    EXPECT_TRUE(process.IsFinished());
}

// With exec, sleep takes the shell's place and SIGINT ends it directly. In the other script the
// shell ignores SIGINT and sleep inherits that, so only SIGKILL is left.
INSTANTIATE_TEST_SUITE_P(Cases, StopTest,
                         ::testing::Values(StopCase{"interruptible", "exec sleep 60",
                                                    CSimpleChildProcess::EStop::Interrupted},
                                           StopCase{"stubborn", "trap '' INT\nsleep 60",
                                                    CSimpleChildProcess::EStop::Killed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CSimpleChildProcess, ReportsExitCodesAndRedirectsOutput) {
    const QString folder = MakeTestFolder(QStringLiteral("codes"));
    CSimpleChildProcess process;
    EXPECT_EQ(process.Launch(WriteScript(folder, QStringLiteral("ok"), "echo 'out put'"), {},
                             folder + QStringLiteral("/o.txt"), nullptr),
              Result::Done);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/o.txt")), "out put\n");
    EXPECT_EQ(process.Launch(WriteScript(folder, QStringLiteral("bad"), "exit 3"), {}, QString(),
                             nullptr),
              Result::Failed);
    EXPECT_EQ(process.ExitCode, 3u);
    // A program that cannot be started gives the same result as one that exits with an error.
    EXPECT_EQ(process.Launch(folder + QStringLiteral("/does-not-exist"), {}, QString(), nullptr),
              Result::Failed);
}

} // namespace
