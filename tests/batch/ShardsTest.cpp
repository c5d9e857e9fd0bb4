/*
 * Checks how a batch of inputs is divided among shards and how results are written down and read
 * back. An input is reduced to a key, the key is mapped to a shard number, and the command line
 * together with the environment settles which shard a run takes. Two tables of cases, one for keys
 * and one for options, feed the parameterised tests. The later tests turn report lines into JSON
 * and read such lines from files to find the inputs already completed. They work on literal values
 * and small files in a test folder, and convert no page.
 */
#include "batch/Shards.h"
#include "TestSupport.h"
#include "batch/BatchOptions.h"
#include "batch/BatchReport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold just
    // letters, digits and underscores.
    const char* name;
    QString input;
    TaskListMode mode;
    QString key;
};

class ShardKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Compares with a written-out key rather than with the key of another input, so a change that
// altered all keys alike would still fail. Such a change would move inputs to other shards.
TEST_P(ShardKeyTest, WritingsOfOneInputShareAKey) {
    EXPECT_EQ(ShardKey(GetParam().input, GetParam().mode), GetParam().key);
}

const QString kPage = QStringLiteral("https://docs.example.test/a.html");

// The first five cases are writings of one page and must give kPage: fragment, final slash,
// capitals in scheme or host, and outer blanks do not count. Capitals in the path do count, so
// A.html keeps a key of its own. An unencoded ä becomes its UTF-8 bytes %C3%A4. For a site the key
// is the lower-case host alone, without port or path. A file path loses its "./", while a file
// address keeps %E9 as written: that byte alone is not valid UTF-8, so decoding and encoding it
// again would not give it back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShardKeyTest,
    ::testing::Values(
        KeyCase{"as_is", kPage, TaskListMode::Page2PDF, kPage},
        KeyCase{"fragment", kPage + "#part-2", TaskListMode::Page2PDF, kPage},
        KeyCase{"final_slash", kPage + "/", TaskListMode::Page2PDF, kPage},
        KeyCase{"capitals", "HTTPS://Docs.Example.TEST/a.html", TaskListMode::Page2PDF, kPage},
        KeyCase{"blanks", "  " + kPage + "\t", TaskListMode::Page2PDF, kPage},
        KeyCase{"encoded", "https://docs.example.test/%C3%A4", TaskListMode::Page2PDF,
                "https://docs.example.test/%C3%A4"},
        KeyCase{"unencoded", QString::fromUtf8("https://docs.example.test/ä"),
                TaskListMode::Page2PDF, "https://docs.example.test/%C3%A4"},
        KeyCase{"path_case_kept", "https://docs.example.test/A.html", TaskListMode::Page2PDF,
                "https://docs.example.test/A.html"},
        KeyCase{"site_by_host", "https://Docs.Example.test:8080/guide/#x", TaskListMode::Site2PDF,
                "docs.example.test"},
        KeyCase{"file", "/srv/pages/./index.html", TaskListMode::HTML2PDF, "/srv/pages/index.html"},
        KeyCase{"file_address", "file:///srv/caf%E9.html", TaskListMode::HTML2PDF,
                "file:///srv/caf%E9.html"}),
    [](const auto& info) { return std::string(info.param.name); });

// The shard of a key is the same on every machine and in every version: these are the
// first 8 bytes of SHA-256 modulo N, as `sha256sum` gives them.
TEST(ShardOf, IsTheSameEverywhere) {
    EXPECT_EQ(ShardOf(kPage, 3), 1);
    EXPECT_EQ(ShardOf(kPage, 4), 3);
    // The numbers can be checked against each other: 4 divides 1000, and 131 modulo 4 is 3, the
    // shard expected for four shards above.
    EXPECT_EQ(ShardOf(kPage, 1000), 131);
    EXPECT_EQ(ShardOf(QStringLiteral("docs.example.test"), 7), 4);
    EXPECT_EQ(ShardOf(QStringLiteral("https://docs.example.test/b.html?x=1"), 3), 0);
    // With one shard the remainder is 0 whatever the key.
    EXPECT_EQ(ShardOf(kPage, 1), 0);
}

struct ShardOptionCase {
    const char* name;
    QStringList arguments;
    QStringList environment;
    int index; // -1: a usage error
    // Not compared when index is -1. It is 0, together with index 0, when no sharding was asked
    // for.
    int count;
};

class ShardOptionsTest : public ::testing::TestWithParam<ShardOptionCase> {};

TEST_P(ShardOptionsTest, PickTheShardOrSayWhyNot) {
    // Starts empty instead of copying the system's environment, so a test run inside a Slurm or
    // Kubernetes job does not pick up that job's own index.
    QProcessEnvironment environment;
    for (const QString& variable : GetParam().environment)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    CBatchOptions options;
    QString error;
    // An input address is added to each case, so that a refusal comes from the options under test
    // and not from a missing input.
    const bool ok = ParseBatchOptions(GetParam().arguments + QStringList{"http://h.test/"}, options,
                                      error, environment);
    // A refusal must also give a message. The return keeps the shard fields, which mean nothing
    // after a failed parse, from being compared.
    if (GetParam().index < 0) {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(options.ShardIndex, GetParam().index);
    EXPECT_EQ(options.ShardCount, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShardOptionsTest,
    ::testing::Values(
        ShardOptionCase{"none", {}, {}, 0, 0},
        ShardOptionCase{"given", {"--shard", "2/3"}, {}, 2, 3},
        ShardOptionCase{"past_the_end", {"--shard", "3/3"}, {}, -1, 0},
        ShardOptionCase{"no_count", {"--shard", "1"}, {}, -1, 0},
        ShardOptionCase{"zero_shards", {"--shard", "0/0"}, {}, -1, 0},
        ShardOptionCase{"negative", {"--shard", "-1/3"}, {}, -1, 0},
        ShardOptionCase{"kubernetes", {"--shards", "4"}, {"JOB_COMPLETION_INDEX=3"}, 3, 4},
        // Slurm: the task's own id names its shard, whichever subset of the array was
        // submitted, so a failed index can be submitted again on its own.
        ShardOptionCase{"slurm_from_zero",
                        {"--shards", "4"},
                        {"SLURM_ARRAY_TASK_ID=0", "SLURM_ARRAY_TASK_MIN=0",
                         "SLURM_ARRAY_TASK_MAX=3", "SLURM_ARRAY_TASK_COUNT=4",
                         "SLURM_ARRAY_TASK_STEP=1"},
                        0,
                        4},
        ShardOptionCase{"slurm_one_index_again",
                        {"--shards", "4"},
                        {"SLURM_ARRAY_TASK_ID=2", "SLURM_ARRAY_TASK_MIN=2",
                         "SLURM_ARRAY_TASK_MAX=2", "SLURM_ARRAY_TASK_COUNT=1",
                         "SLURM_ARRAY_TASK_STEP=1"},
                        2,
                        4},
        ShardOptionCase{"slurm_two_indexes_again",
                        {"--shards", "4"},
                        {"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=1",
                         "SLURM_ARRAY_TASK_MAX=3", "SLURM_ARRAY_TASK_COUNT=2",
                         "SLURM_ARRAY_TASK_STEP=2"},
                        3,
                        4},
        ShardOptionCase{"slurm_only_the_id", {"--shards", "4"}, {"SLURM_ARRAY_TASK_ID=1"}, 1, 4},
        ShardOptionCase{"slurm_from_one",
                        {"--shards", "4", "--shard-base", "1"},
                        {"SLURM_ARRAY_TASK_ID=4", "SLURM_ARRAY_TASK_MIN=1",
                         "SLURM_ARRAY_TASK_MAX=4", "SLURM_ARRAY_TASK_COUNT=4",
                         "SLURM_ARRAY_TASK_STEP=1"},
                        3,
                        4},
        ShardOptionCase{"slurm_from_one_index_again",
                        {"--shards=4", "--shard-base=1"},
                        {"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=3",
                         "SLURM_ARRAY_TASK_MAX=3", "SLURM_ARRAY_TASK_COUNT=1",
                         "SLURM_ARRAY_TASK_STEP=1"},
                        2,
                        4},
        // An array 1-4 read from 0 would leave shard 0 unconverted: every task of it says so,
        // not only the one that names no shard.
        ShardOptionCase{"slurm_from_one_without_the_base",
                        {"--shards", "4"},
                        {"SLURM_ARRAY_TASK_ID=2", "SLURM_ARRAY_TASK_MIN=1",
                         "SLURM_ARRAY_TASK_MAX=4", "SLURM_ARRAY_TASK_COUNT=4",
                         "SLURM_ARRAY_TASK_STEP=1"},
                        -1,
                        0},
        ShardOptionCase{"slurm_array_too_big",
                        {"--shards", "4"},
                        {"SLURM_ARRAY_TASK_ID=0", "SLURM_ARRAY_TASK_MIN=0",
                         "SLURM_ARRAY_TASK_MAX=4", "SLURM_ARRAY_TASK_COUNT=5"},
                        -1,
                        0},
        ShardOptionCase{"slurm_id_past_the_end",
                        {"--shards", "4", "--shard-base", "1"},
                        {"SLURM_ARRAY_TASK_ID=5"},
                        -1,
                        0},
        ShardOptionCase{"slurm_id_below_the_base",
                        {"--shards", "4", "--shard-base", "1"},
                        {"SLURM_ARRAY_TASK_ID=0"},
                        -1,
                        0},
        // The ids 10, 12, 14 are not three shards counted from 10.
        ShardOptionCase{"slurm_array_with_a_step",
                        {"--shards", "3", "--shard-base", "10"},
                        {"SLURM_ARRAY_TASK_ID=14", "SLURM_ARRAY_TASK_MIN=10",
                         "SLURM_ARRAY_TASK_MAX=14", "SLURM_ARRAY_TASK_STEP=2",
                         "SLURM_ARRAY_TASK_COUNT=3"},
                        -1,
                        0},
        // An Indexed Job counts from 0 whatever the base.
        ShardOptionCase{"kubernetes_from_zero",
                        {"--shards", "4", "--shard-base", "1"},
                        {"JOB_COMPLETION_INDEX=0"},
                        0,
                        4},
        ShardOptionCase{"base_without_shards", {"--shard-base", "1"}, {}, -1, 0},
        ShardOptionCase{"base_not_a_number",
                        {"--shards", "4", "--shard-base", "one"},
                        {"SLURM_ARRAY_TASK_ID=1"},
                        -1,
                        0},
        ShardOptionCase{"index_too_big", {"--shards", "4"}, {"JOB_COMPLETION_INDEX=4"}, -1, 0},
        ShardOptionCase{"index_not_a_number", {"--shards", "4"}, {"JOB_COMPLETION_INDEX=x"}, -1, 0},
        ShardOptionCase{"no_index", {"--shards", "4"}, {}, -1, 0},
        ShardOptionCase{
            "both", {"--shard", "0/2", "--shards", "2"}, {"JOB_COMPLETION_INDEX=1"}, -1, 0},
        // The merged file's name stays in the output folder.
        ShardOptionCase{"single_dot", {"--single", "."}, {}, -1, 0},
        ShardOptionCase{"single_dot_dot", {"--single", ".."}, {}, -1, 0},
        ShardOptionCase{"single_path", {"--single", "a/b.pdf"}, {}, -1, 0},
        ShardOptionCase{"single_blank", {"--single", " "}, {}, -1, 0},
        ShardOptionCase{"single_name", {"--single", "..all.pdf"}, {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused array says which index names no shard and which indexes the shards have.
TEST(ShardIndexFromEnvironment, SaysWhichIndexNamesNoShard) {
    // Id 2 would be a shard by itself here. The array's maximum of 4 is what lies past shard 3, so
    // the message must name that variable and not the id.
    QProcessEnvironment environment;
    environment.insert("SLURM_ARRAY_TASK_ID", "2");
    environment.insert("SLURM_ARRAY_TASK_MIN", "1");
    environment.insert("SLURM_ARRAY_TASK_MAX", "4");
    int index = -1;
    QString error;
    EXPECT_FALSE(ShardIndexFromEnvironment(environment, 4, 0, index, error));
    EXPECT_EQ(error, QStringLiteral("the Slurm array reaches index 4 (SLURM_ARRAY_TASK_MAX), which "
                                    "names no shard: shards 0 to 3 are the array's indexes 0 to 3 "
                                    "(--shard-base 1 for an array counted from 1)"));
    // Now the id itself is past the end: 5 - 1 = 4, while four shards end at 3. The maximum is 5
    // as well, but the message names the id.
    environment.insert("SLURM_ARRAY_TASK_ID", "5");
    environment.insert("SLURM_ARRAY_TASK_MIN", "5");
    environment.insert("SLURM_ARRAY_TASK_MAX", "5");
    EXPECT_FALSE(ShardIndexFromEnvironment(environment, 4, 1, index, error));
    EXPECT_EQ(error, QStringLiteral("SLURM_ARRAY_TASK_ID (5) names no shard: shards 0 to 3 are "
                                    "the array's indexes 1 to 4 (--shard-base 1)"));
    // The same environment is good once there are eight shards, since 5 - 1 = 4 lies within 0 to
    // 7.
    EXPECT_TRUE(ShardIndexFromEnvironment(environment, 8, 1, index, error));
    EXPECT_EQ(index, 4);
}

TEST(ReportJson, WritesOneObjectAndNullForWhatIsNotKnown) {
    CReportLine line;
    // The quotes must be escaped in the JSON, and "%1" must come through as plain text and not as
    // a placeholder to fill.
    line.Input = QStringLiteral("http://h.test/%1 \"q\"");
    line.Status = QStringLiteral("completed");
    line.Output = QStringLiteral("/out/a (1).pdf");
    line.Pages = 3;
    // Too large for 32 bits, so a size narrowed to int on its way would not come back as the same
    // number.
    line.Bytes = 5000000000;
    // Written with three decimals: 1.23456 becomes 1.235.
    line.Seconds = 1.23456;
    const QByteArray json = ReportJson(line);
    // A report holds one object per line, so a line break inside an object would cut it in two for
    // the reader.
    EXPECT_FALSE(json.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(object.value("input").toString(), line.Input);
    EXPECT_EQ(object.value("output").toString(), line.Output);
    EXPECT_EQ(object.value("pages").toInt(), 3);
    EXPECT_EQ(object.value("bytes").toInteger(), 5000000000);
    EXPECT_DOUBLE_EQ(object.value("seconds").toDouble(), 1.235);
    EXPECT_TRUE(object.value("error").isNull());

    // Filled by position, with the error text between the numbers and the seconds, so reordering
    // the fields of CReportLine would change what these values mean. An empty output and a -1
    // stand for "not known" and must become null, not "" or -1.
    const QJsonObject failed =
        QJsonDocument::fromJson(
            ReportJson({"http://h.test/x", "failed", {}, -1, -1, "HTTP 404", -1}))
            .object();
    EXPECT_TRUE(failed.value("output").isNull());
    EXPECT_TRUE(failed.value("pages").isNull());
    EXPECT_TRUE(failed.value("seconds").isNull());
    EXPECT_EQ(failed.value("error").toString(), QStringLiteral("HTTP 404"));
}

// Which inputs earlier runs completed, by each input's last line across the reports in
// the order given.
TEST(ReadCompletedInputs, TheLastLineOfAnInputCounts) {
    const QString folder = MakeTestFolder(QStringLiteral("reports"));
    const QString first = folder + QStringLiteral("/first.jsonl");
    const QString again = folder + QStringLiteral("/again.jsonl");
    // Adds the line break that ReportJson leaves out.
    auto line = [](const char* input, const char* status) {
        return ReportJson(
                   {QString::fromLatin1(input), QString::fromLatin1(status), {}, -1, -1, {}, -1}) +
               '\n';
    };
    // The last line breaks off in the middle of a word, as when a run is stopped while writing. It
    // must be passed over without failing the whole read.
    WriteBytes(first, line("a", "completed") + line("b", "failed") + line("c", "completed") +
                          line("d", "not converted") + "{\"input\":\"e\",\"sta");
    WriteBytes(again, line("b", "completed") + line("c", "failed"));
    QSet<QString> done;
    QString error;
    // The order of the reports decides: b failed and then completed, so it is done; c completed
    // and then failed, so it is not. With the two files swapped the result would be a and c. A
    // report that does not exist yet counts as empty and is no error.
    ASSERT_TRUE(
        ReadCompletedInputs({first, again, folder + QStringLiteral("/not-yet.jsonl")}, done, error))
        << error.toStdString();
    // The outer parentheses are needed because the comma between the braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ(done, (QSet<QString>{"a", "b"}));
    EXPECT_FALSE(ReadCompletedInputs({folder}, done, error)); // a folder is no report
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read the report ")));
}

} // namespace
