/*
 * Checks the string helpers by the text they produce and, where they return a number, by that
 * number too. Splitting, extracting and converting answer -1 when they find nothing to work on,
 * which keeps failure apart from a count or position.
 */
#include "util/StringUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitString, KeepsOrDropsEmptyPieces) {
    QStringList all;
    // The gap between the two commas is a piece, but the trailing comma opens no fourth one.
    EXPECT_EQ(SplitString(QStringLiteral("a,,b,"), all, QStringLiteral(","), false, false), 3);
    EXPECT_EQ(all, (QStringList{"a", "", "b"}));

    // Pieces are appended after what the list already holds; with both flags set, " a " also loses
    // its blanks.
    QStringList some{QStringLiteral("before")};
    EXPECT_EQ(SplitString(QStringLiteral(" a ,,b,"), some, QStringLiteral(","), true, true), 3);
    EXPECT_EQ(some, (QStringList{"before", "a", "b"}));

    QStringList none;
    EXPECT_EQ(SplitString(QString(), none, QStringLiteral(","), true, true), -1);
    EXPECT_EQ(SplitString(QStringLiteral("a"), none, QString(), true, true), -1);
}

TEST(ExtractBetween, FindsTheEnclosedText) {
    QString out;
    // The closing bracket is at index 5, and the result is the index just past it.
    EXPECT_EQ(ExtractBetween(QStringLiteral("v(1.2)"), out, u'(', u')', 0), 6);
    EXPECT_EQ(out, QStringLiteral("1.2"));
    // A failed search also clears the "1.2" left by the previous call.
    EXPECT_EQ(ExtractBetween(QStringLiteral("v(1.2"), out, u'(', u')', 0), -1);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(ExtractBetween(QStringLiteral("v(1)"), out, u'(', u')', 4), -1);
    EXPECT_EQ(ExtractBetween(QStringLiteral("(a)(b)"), out, u'(', u')', 1), 6);
    EXPECT_EQ(out, QStringLiteral("b"));
}

TEST(FormatKBSize, RoundsUpAndGroupsThousands) {
    EXPECT_EQ(FormatKBSize(0), QStringLiteral("0 KB"));
    EXPECT_EQ(FormatKBSize(1), QStringLiteral("1 KB"));
    EXPECT_EQ(FormatKBSize(1024), QStringLiteral("1 KB"));
    EXPECT_EQ(FormatKBSize(1025), QStringLiteral("2 KB"));
    // 1263616 is exactly 1234 * 1024, so nothing is rounded here.
    EXPECT_EQ(FormatKBSize(1263616), QStringLiteral("1,234 KB"));
    EXPECT_EQ(FormatKBSize(5368709120LL), QStringLiteral("5,242,880 KB"));
}

TEST(Encodings, ConvertAndReportEmptyInput) {
    QString wide;
    // The result is 5 although the converted text has four characters.
    EXPECT_EQ(Utf8ToWide(QByteArray("caf\xc3\xa9"), wide), 5);
    EXPECT_EQ(wide, QStringLiteral("café"));
    EXPECT_EQ(Utf8ToWide(QByteArray(), wide), -1);
    EXPECT_TRUE(wide.isEmpty());
    QByteArray bytes;
    EXPECT_EQ(WideToAnsi(QString(), bytes), -1);
    EXPECT_GT(WideToAnsi(QStringLiteral("abc"), bytes), 0);
    EXPECT_EQ(bytes, QByteArray("abc"));
}

TEST(CreateGuidString, Gives32LowerCaseHexDigits) {
    QString a, b;
    ASSERT_EQ(CreateGuidString(a), 0);
    CreateGuidString(b);
    EXPECT_EQ(a.size(), 32);
    EXPECT_EQ(a, a.toLower());
    EXPECT_FALSE(a.contains(u'-'));
    EXPECT_NE(a, b);
}

} // namespace
