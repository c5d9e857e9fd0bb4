/*
 * Checks how ParseBatchOptions turns a command line into a CBatchOptions or a one-line error. Two
 * tables drive it: the first compares acceptance and the exact error text, the second adds an
 * address to a short option line and compares the resulting page size and margins in inches.
 * Single tests then cover paper taken from an environment passed in, the fields that values end up
 * in, and whether the names from BatchOptionHelp appear in the manual page and the shell
 * completion. Error texts are compared whole, so rewording a message in the parser means changing
 * its rows here too.
 */
#include "batch/BatchOptions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace {

struct OptionCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // has to be unique within the table and made of letters, digits and underscores, as GoogleTest
    // requires.
    const char* name;
    QStringList arguments;
    QString error; // "" when the line is accepted
};

class BatchOptionsTest : public ::testing::TestWithParam<OptionCase> {};

// The return value and the error text are checked separately. A refused line such as --jobs=0 must
// return false and give exactly the message in its row; an accepted one must return true and leave
// the error empty.
TEST_P(BatchOptionsTest, AcceptsOrSaysWhy) {
    CBatchOptions options;
    QString error;
    const bool ok = ParseBatchOptions(GetParam().arguments, options, error);
    // Acceptance is derived from the row: an empty expected error means the line must parse. The
    // parser's own message is printed on a mismatch, which tells why a good line was refused.
    EXPECT_EQ(ok, GetParam().error.isEmpty()) << error.toStdString();
    // Rows for accepted lines give {} here, a null QString; Qt compares it equal to an empty one,
    // so either form passes.
    EXPECT_EQ(error, GetParam().error);
}

// Margins are given as top, bottom, left, right, and must leave some room: 4.25 + 4.25 on a height
// of 8.5 is already refused. "4,4,5,5" fits landscape Letter (8 of 8.5 high, 10 of 11 wide) but
// not portrait, where 10 exceeds the width of 8.5. Landscape swaps the sides of --paper-size too,
// so "3,2" is 2 wide and 1 + 1 fills it. When both directions overflow, as with four margins of
// 10, the width is the one reported. In --pages, empty items between commas are skipped, but a
// list with nothing else is refused.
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
        OptionCase{
            "single_empty", {"--single", "", "http://h.test/"}, "--single needs a file name"},
        OptionCase{"single_path",
                   {"--single", "a/b.pdf", "http://h.test/"},
                   "--single takes a file name, not a path"},
        // A value that looks like an option is still the value.
        OptionCase{"dash_value", {"-o", "--odd", "http://h.test/"}, {}},
        // Values Chromium would refuse for every page are refused before the run, by name.
        OptionCase{"pages_backwards",
                   {"--pages", "1-3,5-1", "http://h.test/"},
                   "--pages \"1-3,5-1\": the range \"5-1\" ends before it begins"},
        OptionCase{"pages_zero",
                   {"--pages", "0", "http://h.test/"},
                   "--pages \"0\": \"0\" is no page: pages are counted from 1"},
        OptionCase{"pages_from_zero",
                   {"--pages=0-2", "http://h.test/"},
                   "--pages \"0-2\": \"0\" is no page: pages are counted from 1"},
        OptionCase{"pages_none",
                   {"--pages", ",,,", "http://h.test/"},
                   "--pages \",,,\": no pages are named"},
        OptionCase{"pages_word",
                   {"--pages", "1-3, x", "http://h.test/"},
                   "--pages \"1-3, x\": \"x\" is not a page or a range of pages such as 1-5, 8, "
                   "11-13"},
        OptionCase{"pages_two_dashes",
                   {"--pages", "1-2-3", "http://h.test/"},
                   "--pages \"1-2-3\": \"1-2-3\" is not a page or a range of pages such as 1-5, "
                   "8, 11-13"},
        OptionCase{"pages_too_big",
                   {"--pages", "99999999999", "http://h.test/"},
                   "--pages \"99999999999\": \"99999999999\" is not a page or a range of pages "
                   "such as 1-5, 8, 11-13"},
        // Past the last page is the page's business: a 3-page page fails, a longer one prints.
        OptionCase{"pages_past_the_end", {"--pages", "99", "http://h.test/"}, {}},
        OptionCase{"pages_open_ranges", {"--pages", " 3- , -2,,7 - 9", "http://h.test/"}, {}},
        OptionCase{"paper_nan",
                   {"--paper-size", "nan,5", "http://h.test/"},
                   "--paper-size \"nan,5\": \"nan\" is not a size above 0 (inches, or a number "
                   "with mm or in)"},
        OptionCase{"paper_inf",
                   {"--paper-size", "inf,5", "http://h.test/"},
                   "--paper-size \"inf,5\": \"inf\" is not a size above 0 (inches, or a number "
                   "with mm or in)"},
        OptionCase{"margins_nan",
                   {"--margins", "nan,0,0,0", "http://h.test/"},
                   "--margins \"nan,0,0,0\": \"nan\" is not a margin of 0 or more (inches, or a "
                   "number with mm or in)"},
        // Letter is printed 11 inches wide and 8.5 high in landscape (the default).
        OptionCase{"margins_fill_the_page",
                   {"--margins", "10,10,10,10", "http://h.test/"},
                   "--margins \"10,10,10,10\": the left and right margins (10 + 10 inches) leave "
                   "no room on a page 11 inches wide (landscape)"},
        OptionCase{"margins_fill_the_height",
                   {"--margins", "4.25,4.25,0,0", "http://h.test/"},
                   "--margins \"4.25,4.25,0,0\": the top and bottom margins (4.25 + 4.25 inches) "
                   "leave no room on a page 8.5 inches high (landscape)"},
        OptionCase{"margins_fit_landscape", {"--margins", "4,4,5,5", "http://h.test/"}, {}},
        OptionCase{"margins_too_wide_in_portrait",
                   {"--portrait", "--margins", "4,4,5,5", "http://h.test/"},
                   "--margins \"4,4,5,5\": the left and right margins (5 + 5 inches) leave no "
                   "room on a page 8.5 inches wide (portrait)"},
        OptionCase{"margins_for_a_small_paper",
                   {"--paper-size", "3,2", "--margins", "0.5,0.5,1,1", "http://h.test/"},
                   "--margins \"0.5,0.5,1,1\": the left and right margins (1 + 1 inches) leave no "
                   "room on a page 2 inches wide (landscape)"},
        OptionCase{"header_footer_margins_on_a_tiny_paper",
                   {"--paper-size", "0.5,0.5", "--header-footer", "http://h.test/"},
                   "the default margins of --header-footer: the left and right margins (0.4 + 0.39 "
                   "inches) leave no room on a page 0.5 inches wide (landscape)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes and margins in inches or millimetres, a unit on each value; a value without one is
// inches. Each error names the value that is wrong.
struct LengthCase {
    const char* name;
    // Options alone, without an address: the test body appends one.
    QStringList arguments;
    QList<double> paper;   // width, height in inches; empty when not checked
    // Empty when not checked, like the paper.
    QList<double> margins; // top, bottom, left, right in inches
    // When set, the row is about the refusal and both lists above are ignored.
    QString error;
};

class BatchLengthsTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(BatchLengthsTest, TakeTheirUnits) {
    const LengthCase& c = GetParam();
    CBatchOptions options;
    QString error;
    // A copy, because the parameter is const and shared with the table.
    QStringList arguments = c.arguments;
    // A line without anything to convert is refused, so without this address the rows would fail
    // for a reason other than their lengths. It goes last, after the option's value, so it cannot
    // be taken for that value.
    arguments << QStringLiteral("http://h.test/");
    const bool ok = ParseBatchOptions(arguments, options, error);
    // Compared before the result is looked at, so an unexpected refusal shows its message first.
    EXPECT_EQ(error, c.error);
    if (!c.error.isEmpty()) {
        EXPECT_FALSE(ok);
        // The options of a refused line are not examined.
        return;
    }
    // Stops here on a refusal, as the lengths below would say nothing about the units.
    ASSERT_TRUE(ok);
    if (!c.paper.isEmpty()) {
        // The tolerance absorbs rounding in the millimetre conversion yet still tells near sizes
        // apart: 210mm is 210 / 25.4, about 8.2677 inches, while A4's usual 8.27 is over 0.002
        // away.
        EXPECT_NEAR(options.Pdf.PageWidth, c.paper[0], 1e-9);
        EXPECT_NEAR(options.Pdf.PageHeight, c.paper[1], 1e-9);
    }
    if (!c.margins.isEmpty()) {
        // The list follows the order of the option's value: top, bottom, left, right.
        EXPECT_NEAR(options.Pdf.MarginTop, c.margins[0], 1e-9);
        EXPECT_NEAR(options.Pdf.MarginBottom, c.margins[1], 1e-9);
        EXPECT_NEAR(options.Pdf.MarginLeft, c.margins[2], 1e-9);
        EXPECT_NEAR(options.Pdf.MarginRight, c.margins[3], 1e-9);
    }
}

// Units are read per value, in either case and with blanks around them, so one list may mix them:
// in "1in,0.5,12.7mm,0" both middle values are half an inch. Zero is a valid margin but not a
// valid paper side. The room check works on converted inches: 220mm is 8.661417323, more than the
// 8.5 of landscape Letter, and the message shows inches although millimetres were typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchLengthsTest,
    ::testing::Values(
        LengthCase{"paper_mm", {"--paper-size", "210mm,297mm"}, {210 / 25.4, 297 / 25.4}, {}, {}},
        LengthCase{"paper_inches_bare", {"--paper-size", "8.27,11.69"}, {8.27, 11.69}, {}, {}},
        LengthCase{"paper_mixed", {"--paper-size=8.5in, 297 MM"}, {8.5, 297 / 25.4}, {}, {}},
        LengthCase{"margins_mm",
                   {"--margins", "10mm,10mm,15mm,15mm"},
                   {},
                   {10 / 25.4, 10 / 25.4, 15 / 25.4, 15 / 25.4},
                   {}},
        LengthCase{"margins_one_for_all",
                   {"--margins", "10mm"},
                   {},
                   {10 / 25.4, 10 / 25.4, 10 / 25.4, 10 / 25.4},
                   {}},
        LengthCase{"margins_one_bare", {"--margins=0.5"}, {}, {0.5, 0.5, 0.5, 0.5}, {}},
        LengthCase{"margins_mixed", {"--margins", "1in,0.5,12.7mm,0"}, {}, {1, 0.5, 0.5, 0}, {}},
        LengthCase{"paper_bad_unit",
                   {"--paper-size", "210cm,297mm"},
                   {},
                   {},
                   "--paper-size \"210cm,297mm\": \"210cm\" is not a size above 0 (inches, or a "
                   "number with mm or in)"},
        LengthCase{"paper_unit_only",
                   {"--paper-size", "210mm,mm"},
                   {},
                   {},
                   "--paper-size \"210mm,mm\": \"mm\" is not a size above 0 (inches, or a number "
                   "with mm or in)"},
        LengthCase{"paper_zero_height",
                   {"--paper-size", "210mm,0mm"},
                   {},
                   {},
                   "--paper-size \"210mm,0mm\": \"0mm\" is not a size above 0 (inches, or a "
                   "number with mm or in)"},
        LengthCase{"paper_one_value",
                   {"--paper-size", "210mm"},
                   {},
                   {},
                   "--paper-size \"210mm\": give the width and height, such as 8.27,11.69 or "
                   "210mm,297mm"},
        LengthCase{"margins_negative",
                   {"--margins", "10mm,-5mm,0,0"},
                   {},
                   {},
                   "--margins \"10mm,-5mm,0,0\": \"-5mm\" is not a margin of 0 or more (inches, "
                   "or a number with mm or in)"},
        LengthCase{"margins_three",
                   {"--margins", "10mm,10mm,10mm"},
                   {},
                   {},
                   "--margins \"10mm,10mm,10mm\": give default, none, one margin for all four or "
                   "T,B,L,R, such as 10mm or 0.4,0.4,0.5,0.5"},
        LengthCase{"margins_mm_fill_the_page",
                   {"--margins", "220mm,0,0,0"},
                   {},
                   {},
                   "--margins \"220mm,0,0,0\": the top and bottom margins (8.661417323 + 0 "
                   "inches) leave no room on a page 8.5 inches high (landscape)"}),
    [](const auto& info) { return std::string(info.param.name); });

// --paper system is the machine's paper; without it the paper stays Letter whatever the
// machine says, so that shards set up differently make one book.
TEST(BatchOptions, PaperSystemIsTheMachinesPaper) {
    // Handed to the parser explicitly, so the outcome does not depend on the paper set on the
    // machine running the test.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PAPERSIZE"), QStringLiteral("a4"));
    CBatchOptions options;
    QString error;
    ASSERT_TRUE(
        ParseBatchOptions({"--paper", "system", "http://h.test/"}, options, error, environment))
        << error.toStdString();
    // Exact comparison works because the size is expected as these inch figures, not as a
    // conversion from 210 by 297 mm.
    EXPECT_EQ(options.Pdf.PageWidth, 8.27);
    EXPECT_EQ(options.Pdf.PageHeight, 11.69);
    environment.insert(QStringLiteral("PAPERSIZE"), QStringLiteral("legal"));
    // A fresh object, so the A4 size from the first call cannot linger in this one.
    CBatchOptions legal;
    ASSERT_TRUE(ParseBatchOptions({"--paper=system", "http://h.test/"}, legal, error, environment));
    EXPECT_EQ(legal.Pdf.PageWidth, 8.5);
    EXPECT_EQ(legal.Pdf.PageHeight, 14);
    // PAPERSIZE still says legal here, which shows that the variable has no effect unless --paper
    // system asks for it.
    CBatchOptions fixed;
    ASSERT_TRUE(ParseBatchOptions({"http://h.test/"}, fixed, error, environment));
    EXPECT_EQ(fixed.Pdf.PageWidth, 0); // Chromium's Letter
    EXPECT_EQ(fixed.Pdf.PageHeight, 0);
    // Giving both paper options is a conflict even though each is valid alone; just the refusal
    // and its message are checked, not what is left in the options.
    EXPECT_FALSE(ParseBatchOptions({"--paper", "system", "--paper-size", "1,1", "http://h.test/"},
                                   fixed, error, environment));
    EXPECT_EQ(error, QStringLiteral("--paper-size takes W,H, instead of --paper"));
}

TEST(BatchOptions, ValuesLandWhereTheySay) {
    CBatchOptions options;
    QString error;
    ASSERT_TRUE(
        ParseBatchOptions({"--jobs=3", "--timeout", "5", "--if-exists=skip", "-q", "--max-depth=0",
                           "--max-pages=0", "--single=a=b.pdf", "-o", "out", "-", "http://h.test/"},
                          options, error))
        << error.toStdString();
    EXPECT_EQ(options.Jobs, 3);
    // The option is given in seconds and kept in milliseconds: 5 becomes 5000.
    EXPECT_EQ(options.Limits.PageLoadTimeoutMs, 5000);
    EXPECT_EQ(options.Overwrite, EExistingFile::Skip);
    EXPECT_TRUE(options.Quiet);
    // Zero is accepted here, unlike for --jobs, which starts at 1.
    EXPECT_EQ(options.MaxDepth, 0);
    EXPECT_EQ(options.MaxPages, 0); // no limit
    // The joined form splits at the first '=', so the rest of the argument, including its own '=',
    // is the value.
    EXPECT_EQ(options.SingleFileName, QStringLiteral("a=b.pdf"));
    CBatchOptions named;
    ASSERT_TRUE(ParseBatchOptions({"--single", "notes.txt", "http://h.test/"}, named, error));
    // The ending is added after the existing one, not put in its place.
    EXPECT_EQ(named.SingleFileName, QStringLiteral("notes.txt.pdf")); // a PDF named as one
    // Just the end is compared, since "out" was given as a relative folder and what precedes it
    // depends on where the test runs.
    EXPECT_TRUE(options.OutputFolder.endsWith(QStringLiteral("/out")));
    // A lone "-" counts as an input, not as an option, and the inputs keep the order in which they
    // were given.
    EXPECT_EQ(options.Inputs, (QStringList{"-", "http://h.test/"}));
}

} // namespace

// The manual pages and the shell's completion are written by hand beside the programs'
// own usage tables: an option added to a table and left out of them is caught here.
TEST(BatchOptions, EveryOptionIsInTheManualPageAndTheCompletion) {
    // CORVALA_SOURCES has to be defined by the build as a string literal, since it is joined to
    // the text after it. The files are read when the test runs, so the source tree must still be
    // there.
    const QString packaging = QStringLiteral(CORVALA_SOURCES "/../packaging/");
    auto read = [&](const char* name) {
        QFile file(packaging + QString::fromLatin1(name));
        // ASSERT_TRUE cannot be used in a lambda that returns a value, so a file that fails to
        // open is reported here and then read as empty text.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return QString::fromUtf8(file.readAll());
    };
    // The options' section: each option begins a ".B"/".BI"/".BR" line, or follows a
    // comma in one; roff spells a '-' as "\-".
    const QString manual = read("corvala-batch.1")
                               .section(QStringLiteral(".SH OPTIONS"), 1)
                               .section(QStringLiteral("\n.SH "), 0, 0);
    const QString completion = read("corvala-batch.bash");
    // Empty if the page could not be read or has no OPTIONS heading, because section() yields
    // nothing past a separator it does not find. Going on would report each name as missing and
    // hide the real cause.
    ASSERT_FALSE(manual.isEmpty());
    // Matches a name standing on its own between blanks, quotes or line ends. A plain search for
    // --paper would also be satisfied by --paper-size; here the '-' that follows rules that out.
    // The text is escaped because the roff form contains backslashes, and the multiline option
    // lets ^ and $ match at each line.
    auto token = [](const QString& text) {
        return QRegularExpression(QStringLiteral("(^|[ \"'])") + QRegularExpression::escape(text) +
                                      QStringLiteral("([ \"']|$)"),
                                  QRegularExpression::MultilineOption);
    };
    for (const CUsageOption& option : BatchOptionHelp()) {
        // An option may have several names, such as a short and a long one, and each must be
        // documented.
        for (const QString& name : option.Names) {
            QString roff = name;
            // --paper-size is looked up in the manual as \-\-paper\-size; the completion is
            // searched for the plain name.
            roff.replace(u'-', QStringLiteral("\\-"));
            // EXPECT rather than ASSERT, so one run lists all the names that were left out.
            EXPECT_TRUE(token(roff).match(manual).hasMatch())
                << name.toStdString() << " is not in corvala-batch(1)";
            EXPECT_TRUE(token(name).match(completion).hasMatch())
                << name.toStdString() << " is not in the completion";
        }
    }
}
