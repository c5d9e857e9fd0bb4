/*
 * Checks wildcard matching on two levels: WildcardMatch with one pattern against one name, driven
 * by a table, and CWildcardFilter with a list of patterns in one string. A pattern has to cover
 * the whole name, and letter case is ignored.
 */
#include "util/Wildcard.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool match;
};

class WildcardMatchTest : public ::testing::TestWithParam<MatchCase> {};

// Both strings are added to the failure message because the cases are known only by their index in
// the table.
TEST_P(WildcardMatchTest, Matches) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(WildcardMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.match)
        << c.pattern << " vs " << c.name;
}

// A leading ! inverts the whole pattern, and inside brackets it inverts the set. A backquote makes
// the next character literal, even a ] within a set. An unclosed set does not match. \x1A covers
// "name" but not "name.txt", so it stops short of the extension.
INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardMatchTest,
    ::testing::Values(MatchCase{"[!a]*", "abc", false}, MatchCase{"[!a]*", "bcd", true},
                      MatchCase{"x?", "x", false}, MatchCase{"x?", "xy", true},
                      MatchCase{"*.HTML", "index.html", true},
                      MatchCase{"*.html", "index.html.txt", false},
                      MatchCase{"a*b*c", "aXXbYYc", true}, MatchCase{"a*b*c", "aXXbYY", false},
                      MatchCase{"[a-c]x", "Bx", true}, MatchCase{"[a-c]x", "dx", false},
                      MatchCase{"[ab", "a", false}, MatchCase{"`*", "*", true},
                      MatchCase{"`*", "a", false}, MatchCase{"[`]]", "]", true},
                      MatchCase{"!*.htm", "a.html", true}, MatchCase{"!*.htm", "a.htm", false},
                      MatchCase{"a!", "a", false}, MatchCase{"\x1A.txt", "name.txt", true},
                      MatchCase{"\x1A", "name.txt", false}, MatchCase{"*", "", true},
                      MatchCase{"", "", true}, MatchCase{"", "a", false}));

TEST(CWildcardFilter, SplitsItsPatternsAndIgnoresCase) {
    CWildcardFilter filter;
    filter.SetPatterns(QStringLiteral("*.html;*.htm"), false);
    EXPECT_TRUE(filter.Match(QStringLiteral("Index.HTM")));
    EXPECT_FALSE(filter.Match(QStringLiteral("index.html.txt")));

    // A bar separates patterns just as a semicolon does.
    filter.SetPatterns(QStringLiteral("*.pdf|*.PS"), false);
    EXPECT_TRUE(filter.Match(QStringLiteral("x.ps")));

    filter.SetPatterns(QStringLiteral("*"), false);
    EXPECT_TRUE(filter.Match(QStringLiteral("anything at all")));

    // Each call replaces the earlier patterns: the "*" set before would still match here, while an
    // empty list matches nothing.
    filter.SetPatterns(QString(), false);
    EXPECT_FALSE(filter.Match(QStringLiteral("a.htm")));

    // Tokens are not trimmed: the blank is part of the second pattern.
    filter.SetPatterns(QStringLiteral("*.html; *.htm"), false);
    EXPECT_FALSE(filter.Match(QStringLiteral("a.htm")));
}

} // namespace
