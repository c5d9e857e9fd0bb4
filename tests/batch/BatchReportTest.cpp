// The report file of corvala-batch: shared by runs, added to after a cut line, and its
// failures said in the system's words.
#include "batch/BatchReport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <csignal>
#include <sys/resource.h>

namespace {

CReportLine Completed(const QString& input) {
    CReportLine line;
    line.Input = input;
    line.Status = QStringLiteral("completed");
    line.Output = QStringLiteral("/out/") + input + QStringLiteral(".pdf");
    line.Pages = 1;
    return line;
}

// The inputs of a report's lines; an empty string for a line that is not a JSON object.
QStringList InputsOf(const QString& path) {
    QStringList inputs;
    QByteArray bytes = ReadBytes(path);
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    for (const QByteArray& line : bytes.split('\n'))
        inputs << QJsonDocument::fromJson(line).object().value("input").toString();
    return inputs;
}

// Two runs holding one report (two descriptors, as two processes have): neither empties
// what the other wrote, and lines of both stay whole; once both have let go, the next run
// starts it afresh.
TEST(BatchReport, IsEmptiedOnlyWhenNoRunIsWritingIt) {
    const QString path = MakeTestFolder(QStringLiteral("shared")) + QStringLiteral("/r.jsonl");
    WriteBytes(path, ReportJson(Completed(QStringLiteral("old"))) + '\n');
    QString error;
    {
        CBatchReport first;
        ASSERT_TRUE(first.Open(path, error)) << error.toStdString();
        ASSERT_TRUE(first.Write(Completed(QStringLiteral("a1")), error));
        CBatchReport second;
        ASSERT_TRUE(second.Open(path, error)) << error.toStdString();
        ASSERT_TRUE(second.Write(Completed(QStringLiteral("b1")), error));
        ASSERT_TRUE(first.Write(Completed(QStringLiteral("a2")), error));
        ASSERT_TRUE(second.Write(Completed(QStringLiteral("b2")), error));
        EXPECT_EQ(InputsOf(path), (QStringList{"a1", "b1", "a2", "b2"}));
    }
    CBatchReport next;
    ASSERT_TRUE(next.Open(path, error)) << error.toStdString();
    ASSERT_TRUE(next.Write(Completed(QStringLiteral("c")), error));
    EXPECT_EQ(InputsOf(path), QStringList{"c"});
}

// A report whose last line was cut off (a full disk, a kill, an edit): the next line
// starts on a line of its own, so that --done and --merge still see it.
TEST(BatchReport, ALineAfterACutOneStartsOnItsOwnLine) {
    const QString path = MakeTestFolder(QStringLiteral("cut")) + QStringLiteral("/r.jsonl");
    const QByteArray whole = ReportJson(Completed(QStringLiteral("a"))) + '\n';
    const QByteArray cut = ReportJson(Completed(QStringLiteral("b")));
    WriteBytes(path, whole + cut.left(cut.size() / 2));
    QString error;
    {
        CBatchReport report;
        ASSERT_TRUE(report.Open(path, error, true)) << error.toStdString();
        ASSERT_TRUE(report.Write(Completed(QStringLiteral("c")), error));
        ASSERT_TRUE(report.Write(Completed(QStringLiteral("d")), error));
    }
    EXPECT_EQ(InputsOf(path), (QStringList{"a", "", "c", "d"}));
    QSet<QString> completed;
    ASSERT_TRUE(ReadCompletedInputs({path}, completed, error));
    EXPECT_EQ(completed, (QSet<QString>{"a", "c", "d"}));
}

// A write that fails says why as the system does, also when the disk fills in the middle of
// a line (the kernel then takes part of it and says nothing).
TEST(BatchReport, AFailedWriteSaysTheSystemsReason) {
    struct Case {
        QString path;
        rlim_t sizeLimit; // of any file this process writes; RLIM_INFINITY: none
        QString reason;
    };
    const QString folder = MakeTestFolder(QStringLiteral("full"));
    const QList<Case> cases = {
        {QStringLiteral("/dev/full"), RLIM_INFINITY, QStringLiteral("No space left on device")},
        // Room for part of the first line only.
        {folder + QStringLiteral("/r.jsonl"), 20, QStringLiteral("File too large")},
    };
    // Past the size limit a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    for (const Case& c : cases) {
        CBatchReport report;
        QString error;
        ASSERT_TRUE(report.Open(c.path, error)) << error.toStdString();
        rlimit limit = old;
        limit.rlim_cur = c.sizeLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool written = report.Write(Completed(QStringLiteral("a")), error);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(written) << c.path.toStdString();
        EXPECT_EQ(
            error.toStdString(),
            QStringLiteral("cannot write the report %1: %2").arg(c.path, c.reason).toStdString());
    }
}

} // namespace
