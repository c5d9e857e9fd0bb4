/*
 * Checks three things: how a settings record becomes the JSON parameters for printing, which paper
 * the current record starts on, and which addresses are tried for what a user typed. The first
 * group compares whole JSON objects where it can, so a key too many fails just like a missing one.
 * The paper cases steer the start values through the PAPERSIZE environment variable, and the
 * address cases run from a table.
 */
#include "conversion/PDFSettings.h"
#include "TestSupport.h"
#include "browser/BrowserWnd.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// Works on its own copy, so the caller can still check the two keys taken out here.
QJsonObject WithoutFixedKeys(QJsonObject p) {
    p.remove("transferMode");
    p.remove("generateTaggedPDF");
    return p;
}

TEST(BuildPrintToPdfParams, StartValuesPassLandscapeAndNoPaperSize) {
    const QJsonObject p = BuildPrintToPdfParams(PDFSettings());
    EXPECT_EQ(p.value("transferMode").toString(), QStringLiteral("ReturnAsStream"));
    EXPECT_FALSE(p.value("generateTaggedPDF").toBool());
    EXPECT_EQ(WithoutFixedKeys(p),
              QJsonDocument::fromJson(R"({"landscape":true,"scale":1,"marginTop":0,"marginBottom":0,
                  "marginLeft":0,"marginRight":0,"printBackground":true,"displayHeaderFooter":false})")
                  .object());
}

TEST(BuildPrintToPdfParams, PassesOnlyWhatTheRulesAllow) {
    PDFSettings s;
    s.Orientation = 0;
    s.MarginTop = 0.4;
    s.MarginBottom = 0.39;
    s.MarginLeft = 0.4;
    s.MarginRight = 0.39;
    s.PrintHeaderAndFooter = 1;
    s.PrintSelectionOnly = 1;
    s.Copies = 3;
    s.PagesPerSide = 2;
    s.Collation = s.ColorMode = s.Duplex = s.MediaSize = 1;
    EXPECT_EQ(WithoutFixedKeys(BuildPrintToPdfParams(s)),
              QJsonDocument::fromJson(R"({"scale":1,"marginTop":0.4,"marginBottom":0.39,
                  "marginLeft":0.4,"marginRight":0.39,"printBackground":true,
                  "displayHeaderFooter":true})")
                  .object());
}

TEST(BuildPrintToPdfParams, PaperRangesScaleAndTemplates) {
    PDFSettings s;
    s.PageWidth = 8.27;
    s.PageHeight = 11.69;
    s.PageRanges = QStringLiteral("1");
    // A scale of 0 must drop the key, not send 0.
    s.ScaleFactor = 0;
    s.Tagged = 1;
    s.PrintHeaderAndFooter = 1;
    s.HeaderTitle = QStringLiteral("<b>Q&A</b>");
    s.FooterUri = QStringLiteral("http://x/?a=1&b=<2>");
    const QJsonObject p = BuildPrintToPdfParams(s);
    EXPECT_EQ(p.value("paperWidth").toDouble(), 8.27);
    EXPECT_EQ(p.value("paperHeight").toDouble(), 11.69);
    EXPECT_EQ(p.value("pageRanges").toString(), QStringLiteral("1"));
    EXPECT_FALSE(p.contains("scale"));
    EXPECT_TRUE(p.value("generateTaggedPDF").toBool());
    EXPECT_TRUE(p.value("generateDocumentOutline").toBool());
    const QString header = p.value("headerTemplate").toString();
    // The ampersand has to be escaped before the angle brackets; the other way round, "&lt;" would
    // become "&amp;lt;" and this would fail.
    EXPECT_TRUE(header.contains(QStringLiteral("&lt;b&gt;Q&amp;A&lt;/b&gt;")))
        << header.toStdString();
    EXPECT_FALSE(header.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(
        p.value("footerTemplate").toString().contains(QStringLiteral("a=1&amp;b=&lt;2&gt;")));
    EXPECT_TRUE(p.value("footerTemplate").toString().contains(QStringLiteral("pageNumber")));
}

// The desktop's record starts on the machine's paper (each case runs in a process of its own,
// so the record has not been read yet).
TEST(CurrentPDFSettings, StartsOnTheSystemsPaper) {
    // Must be set before the call below, which reads it. A4 is 210 by 297 mm; 210 / 25.4 is
    // 8.2677, so the exact comparison with 8.27 also expects rounding to two decimals.
    qputenv("PAPERSIZE", "a4");
    const PDFSettings start = GetCurrentPDFSettings();
    EXPECT_EQ(start.PageWidth, 8.27);
    EXPECT_EQ(start.PageHeight, 11.69);
    EXPECT_EQ(start.Orientation, 1);
}

TEST(CurrentPDFSettings, LetterStartsAsChromiumsOwnPaper) {
    qputenv("PAPERSIZE", "letter");
    const PDFSettings start = GetCurrentPDFSettings();
    EXPECT_EQ(start.PageWidth, 0);
    EXPECT_EQ(start.PageHeight, 0);
}

struct RepairCase {
    QString typed;
    QStringList candidates;
};

class AddressRepairTest : public ::testing::TestWithParam<RepairCase> {};

// Comparing the lists checks order and length as well, so an extra candidate fails.
TEST_P(AddressRepairTest, TriesTheseAddressesInOrder) {
    EXPECT_EQ(AddressRepairCandidates(GetParam().typed), GetParam().candidates);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressRepairTest,
    ::testing::Values(
        RepairCase{"  example.com/docs  ",
                   {"example.com/docs", "https://example.com/docs", "http://example.com/docs"}},
        RepairCase{"://example.com/",
                   {"://example.com/", "https://example.com", "http://example.com"}},
        RepairCase{"https://ok.example/", {"https://ok.example/"}},
        RepairCase{"www.HTTPbin.org x", {"www.HTTPbin.org x"}},
        RepairCase{"//example.com/a/::",
                   {"//example.com/a/::", "https://example.com/a", "http://example.com/a"}},
        // Words, not an address: nothing is made of them.
        RepairCase{"not a url", {"not a url"}}, RepairCase{"/ /", {"/ /"}},
        RepairCase{"example.com/a page.html",
                   {"example.com/a page.html", "https://example.com/a page.html",
                    "http://example.com/a page.html"}},
        RepairCase{"intranet", {"intranet", "https://intranet", "http://intranet"}}));

} // namespace
