#include "batch/BatchOptions.h"

#include <gtest/gtest.h>

namespace {

struct OptionCase {
    const char* name;
    QStringList arguments;
    QString error; // "" when the line is accepted
};

class BatchOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(BatchOptionsTest, AcceptsOrSaysWhy) {
    CBatchOptions options;
    QString error;
    const bool ok = ParseBatchOptions(GetParam().arguments, options, error);
    EXPECT_EQ(ok, GetParam().error.isEmpty()) << error.toStdString();
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchOptionsTest,
    ::testing::Values(
        OptionCase{"value_after", {"--jobs", "4", "http://h.test/"}, {}},
        OptionCase{"value_joined", {"--jobs=4", "--paper=A4", "http://h.test/"}, {}},
        OptionCase{"value_missing", {"http://h.test/", "--jobs"}, "--jobs needs a value"},
        OptionCase{"value_out_of_range",
                   {"--jobs=0", "http://h.test/"},
                   "--jobs takes a number from 1 to 32"},
        OptionCase{
            "switch_with_value", {"--quiet=yes", "http://h.test/"}, "--quiet takes no value"},
        OptionCase{"unknown", {"--jobz", "2", "http://h.test/"}, "unknown option --jobz"},
        OptionCase{"unknown_joined", {"--jobz=2", "http://h.test/"}, "unknown option --jobz=2"},
        OptionCase{"modes", {"--site", "--html", "x"}, "--site and --html cannot be combined"},
        OptionCase{"nothing", {"-q"}, "nothing to convert: give addresses, files or --list"},
        // A value that looks like an option is still the value.
        OptionCase{"dash_value", {"-o", "--odd", "http://h.test/"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatchOptions, ValuesLandWhereTheySay) {
    CBatchOptions options;
    QString error;
    ASSERT_TRUE(
        ParseBatchOptions({"--jobs=3", "--timeout", "5", "--if-exists=skip", "-q", "--max-depth=0",
                           "--single=a=b.pdf", "-o", "out", "-", "http://h.test/"},
                          options, error))
        << error.toStdString();
    EXPECT_EQ(options.Jobs, 3);
    EXPECT_EQ(options.Limits.PageLoadTimeoutMs, 5000);
    EXPECT_EQ(options.Overwrite, kOverwriteSkip);
    EXPECT_TRUE(options.Quiet);
    EXPECT_EQ(options.MaxDepth, 0);
    EXPECT_EQ(options.SingleFileName, QStringLiteral("a=b.pdf"));
    EXPECT_TRUE(options.OutputFolder.endsWith(QStringLiteral("/out")));
    EXPECT_EQ(options.Inputs, (QStringList{"-", "http://h.test/"}));
}

} // namespace
