// Merged PDFs: pages as printed, an outline, links between the merged pages, and a file
// that is a success only when it is whole.
#include "conversion/PdfBook.h"
#include "PdfInspect.h"
#include "TestSupport.h"
#include "conversion/BookOutline.h"
#include "conversion/PdfWriter.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

namespace {

class PdfBookTest : public ::testing::Test {
protected:
    void SetUp() override { Folder = MakeTestFolder(QStringLiteral("book")); }

    QString Pdf(const QString& name, const CTestPdf& spec) {
        const QString path = Folder + u'/' + name;
        WriteTestPdf(path, spec);
        return path;
    }
    // The merged file at a new path beside the parts.
    CBookResult Write(const std::vector<CBookPart>& parts, CBookSettings settings = {},
                      const QString& name = QStringLiteral("book.pdf")) {
        Output = Folder + u'/' + name;
        WriteBytes(Output, QByteArray());
        return WriteBook(parts, settings, Output);
    }

    QString Folder;
    QString Output;
};

TEST_F(PdfBookTest, EachPartKeepsItsPagesAsPrintedAndHasAnEntryWithItsOwnOutlineUnderIt) {
    const QString a = Pdf("a.pdf", {2, {}, {}, {{"Start", 1}, {"Details", 2}}, "Alpha"});
    const QString b = Pdf("b.pdf", {1, {}, {}, {}, "Beta"});
    const QString c = Pdf("untitled page.pdf", {3, {}, {}, {}, ""});
    CBookSettings settings;
    settings.Title = QStringLiteral("all");
    const CBookResult result =
        Write({{a, "http://h/a.html", "", false},
               {b, "http://h/b.html", QStringLiteral("Given title 😀"), false},
               {c, "http://h/c.html", "", false}},
              settings);
    ASSERT_EQ(result.Error, QString());
    EXPECT_EQ(result.Pages, 6);
    EXPECT_EQ(PdfPages(Output), 6);
    // The title the PDF has, else the one given, else the file's name; each page's own
    // entries under it, their pages moved to where the page is now.
    EXPECT_EQ(PdfOutline(Output),
              (QStringList{"Alpha@1", "  Start@1", "  Details@2", QStringLiteral("Given title 😀@3"),
                           "untitled page@4"}));
    // No page is printed again: its content is the same bytes.
    EXPECT_EQ(PdfPageContent(Output, 2), PdfPageContent(a, 2));
    EXPECT_EQ(PdfPageContent(Output, 6), PdfPageContent(c, 3));
    EXPECT_EQ(PdfInfoValue(Output, "Title"), QStringLiteral("all"));
    EXPECT_TRUE(PdfInfoValue(Output, "Producer").startsWith(QStringLiteral("Corvala ")));
}

// The part of the title every page shares says nothing in the outline; a title that is
// only that part keeps it, and the document keeps its whole title.
TEST_F(PdfBookTest, ThePartOfTheTitleEveryPageSharesIsLeftOutOfTheEntries) {
    const QString tail = QStringLiteral(" — Python 3.11.2 documentation");
    const QString a = Pdf("a.pdf", {1, {}, {}, {}, "Introduction" + tail});
    const QString b = Pdf("b.pdf", {1, {}, {}, {}, "Function" + tail});
    const QString c = Pdf("c.pdf", {1, {}, {}, {}, "Built-in Types · Lists" + tail});
    ASSERT_EQ(Write({{a, "http://h/a.html", "", false},
                     {b, "http://h/b.html", "", false},
                     {c, "http://h/c.html", "", false}})
                  .Error,
              QString());
    EXPECT_EQ(PdfOutline(Output), (QStringList{"Introduction@1", "Function@2",
                                               QStringLiteral("Built-in Types · Lists@3")}));
    EXPECT_EQ(PdfInfoValue(Output, "Title"), "Introduction" + tail);
}

TEST_F(PdfBookTest, LinksToMergedPagesJumpInsideAndOthersStay) {
    const QString a =
        Pdf("a.pdf", {1,
                      {{"http://h/docs/b.html", "http://h/docs/b.html#intro",
                        "http://h/docs/b.html#gone", "http://h/docs/b.html?", "http://h/docs/",
                        "http://elsewhere.test/b.html", "http://h/docs/c.html", "#own"}},
                      {{"own", 1}},
                      {},
                      "A"});
    const QString b =
        Pdf("b.pdf", {2, {{}, {"HTTP://H:80/docs/a.html/#x"}}, {{"intro", 2}}, {}, "B"});
    const QString index = Pdf("index.pdf", {1, {}, {}, {}, "Docs"});
    ASSERT_EQ(Write({{a, "http://h/docs/a.html", "", false},
                     {b, "http://h/docs/b.html", "", false},
                     {index, "http://h/docs/index.html", "", false}})
                  .Error,
              QString());
    const std::vector<CPdfLink> links = PdfLinks(Output);
    ASSERT_EQ(links.size(), 9u);
    struct Expected {
        int page;
        double top; // -1: the top of the page
        QString uri;
    };
    const std::vector<Expected> expected = {
        {2, -1, ""},
        {3, 400, ""},
        {2, -1, ""},
        {2, -1, ""},
        {4, -1, ""},
        {0, -1, "http://elsewhere.test/b.html"},
        {0, -1, "http://h/docs/c.html"},
        {1, 400, ""}, // the page's own named place, in the merged file
        {1, -1, ""},  // b's second page back to a
    };
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].TargetPage, expected[i].page) << i;
        EXPECT_EQ(links[i].TargetTop, expected[i].top) << i;
        EXPECT_EQ(links[i].Uri, expected[i].uri) << i;
    }
}

TEST_F(PdfBookTest, AnEarlierMergedFileBringsItsOutlineAsItStands) {
    const QString a = Pdf("a.pdf", {1, {}, {}, {}, "A"});
    const QString b = Pdf("b.pdf", {1, {{"http://h/a.html"}}, {}, {}, "B"});
    ASSERT_EQ(Write({{a, "http://h/a.html", "", false}, {b, "http://h/b.html", "", false}}, {},
                    QStringLiteral("first.pdf"))
                  .Error,
              QString());
    const QString first = Output;
    const QString c = Pdf("c.pdf", {1, {}, {}, {}, "C"});
    ASSERT_EQ(Write({{first, "", "", true}, {c, "http://h/c.html", "", false}}).Error, QString());
    EXPECT_EQ(PdfOutline(Output), (QStringList{"A@1", "B@2", "C@3"}));
    // The earlier file's jumps still land on their pages.
    const std::vector<CPdfLink> links = PdfLinks(Output);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].TargetPage, 1);
}

// A book numbered once and merged again (a crawl resumed into its book) counts the new
// book: the earlier numbers go, and a merge without numbers drops them too.
TEST_F(PdfBookTest, AnEarlierBooksPageNumbersGiveWayToTheNewBooks) {
    const QString a = Pdf("a.pdf", {2, {}, {}, {}, "A"});
    const QString b = Pdf("b.pdf", {1, {}, {}, {}, "B"});
    CBookSettings numbered;
    numbered.PageNumbers = true;
    ASSERT_EQ(Write({{a, "http://h/a.html", "", false}, {b, "http://h/b.html", "", false}},
                    numbered, QStringLiteral("first.pdf"))
                  .Error,
              QString());
    const QString first = Output;
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(PdfText(first, page).contains(QStringLiteral("%1/3").arg(page))) << page;
    const QString c = Pdf("c.pdf", {2, {}, {}, {}, "C"});
    for (const bool numbers : {true, false}) {
        SCOPED_TRACE(numbers);
        CBookSettings settings;
        settings.PageNumbers = numbers;
        ASSERT_EQ(Write({{first, "", "", true}, {c, "http://h/c.html", "", false}}, settings,
                        QStringLiteral("again.pdf"))
                      .Error,
                  QString());
        for (int page = 1; page <= 5; ++page) {
            const QString text = PdfText(Output, page);
            EXPECT_FALSE(text.contains(QStringLiteral("/3"))) << page;
            EXPECT_EQ(text.contains(QStringLiteral("%1/5").arg(page)), numbers) << page;
        }
        // The pages are as printed besides.
        EXPECT_TRUE(PdfPageContent(Output, 5).contains(PdfPageContent(c, 2)));
    }
}

TEST_F(PdfBookTest, APartThatIsNotAWholePdfFailsTheMergeAndIsNamed) {
    const QString good = Pdf("good.pdf", {1, {}, {}, {}, "Good"});
    const QString broken = Folder + QStringLiteral("/broken.pdf");
    WriteBytes(broken, "%PDF-1.4\nnot really a PDF\n");
    for (const QString& bad : {broken, Folder + QStringLiteral("/missing.pdf")}) {
        const CBookResult result =
            Write({{good, "http://h/a", "", false}, {bad, "http://h/b", "", false}});
        EXPECT_TRUE(result.Error.contains(bad)) << result.Error.toStdString();
        EXPECT_EQ(result.Pages, 0);
    }
}

TEST_F(PdfBookTest, AWriteThatFailsIsAFailure) {
    // Every write to /dev/full fails as on a full disk.
    const QString good = Pdf("good.pdf", {3, {}, {}, {}, "Good"});
    const CBookResult result =
        WriteBook({{good, "http://h/a", "", false}}, {}, QStringLiteral("/dev/full"));
    EXPECT_TRUE(result.Error.contains(QStringLiteral("No space left on device")))
        << result.Error.toStdString();
}

// The merge reads the book back from the disk through its own cross-reference table, a page
// at a time; a book whose bytes are not what was written is refused, saying where.
TEST_F(PdfBookTest, TheBookIsReadBackAndADamagedOneIsRefused) {
    const QString a = Pdf("a.pdf", {2, {}, {}, {}, "Alpha"});
    const QString b = Pdf("b.pdf", {3, {}, {}, {}, "Beta"});
    ASSERT_EQ(Write({{a, "http://h/a", "", false}, {b, "http://h/b", "", false}}).Error, QString());
    QString why;
    EXPECT_EQ(CPdfWriter::ReadBackPageCount(Output, why), 5) << why.toStdString();
    const QByteArray written = ReadBytes(Output);

    // The first page's object and its entry in the table.
    const qsizetype kids = written.indexOf("/Kids [") + 7;
    const int firstPage = written.mid(kids, 12).split(' ').first().toInt();
    const qsizetype xref = written.lastIndexOf("\nxref\n0 ") + 1;
    const qsizetype entries = written.indexOf('\n', xref + 7) + 1;
    const qsizetype entry = entries + 20 * firstPage;
    const QByteArray pageOffset = written.mid(entry, 10);

    struct Damage {
        const char* What;
        std::function<QByteArray(QByteArray)> Do;
        const char* Reason;
    };
    const std::vector<Damage> damages = {
        {"cut short", [](QByteArray f) { return f.left(f.size() - 40); }, "ends before"},
        {"table moved",
         [&](QByteArray f) {
             const qsizetype at = f.lastIndexOf("startxref\n") + 10;
             return f.replace(at, QByteArray::number(xref).size(), QByteArray::number(xref - 1));
         },
         "not where the file says"},
        {"a page's entry points elsewhere",
         [&](QByteArray f) {
             return f.replace(
                 entry, 10,
                 QByteArray::number(pageOffset.toLongLong() + 1).rightJustified(10, '0'));
         },
         "not where the cross-reference table says"},
        {"a page that is not a page",
         [&](QByteArray f) {
             const qsizetype at = f.indexOf("/Type /Page", pageOffset.toLongLong());
             return f.replace(at, 11, "/Type /Font");
         },
         "is not one of its pages"},
        {"a count that is not the pages'",
         [](QByteArray f) { return f.replace("/Count 5 ", "/Count 6 "); }, "counts 6 pages"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.What);
        const QByteArray damaged = damage.Do(written);
        ASSERT_NE(damaged, written);
        WriteBytes(Output, damaged);
        why.clear();
        EXPECT_EQ(CPdfWriter::ReadBackPageCount(Output, why), -1);
        EXPECT_TRUE(why.contains(QLatin1String(damage.Reason))) << why.toStdString();
    }
}

COutlineNode Entry(const QString& title, int page) {
    COutlineNode node;
    node.Title = title;
    node.Page = page;
    return node;
}

QStringList Lines(const std::vector<COutlineNode>& nodes, int depth = 0) {
    QStringList lines;
    for (const COutlineNode& node : nodes) {
        lines << QString(depth * 2, u' ') + node.Title + u'@' + QString::number(node.Page);
        lines += Lines(node.Children, depth + 1);
    }
    return lines;
}

// A site without a page at its root ("other") is named after its first page.
TEST(BookOutline, ASiteNestsByHostAndFolderWithIndexPagesStandingForTheirFolders) {
    COutlineNode start = Entry("Home", 0);
    start.Children.push_back(Entry("Welcome heading", 0));
    const std::vector<COutlineNode> outline = NestBySite({
        {"http://h:8000/", start},
        {"http://h:8000/guide/install.html", Entry("Install", 1)},
        {"http://h:8000/guide/", Entry("Guide", 2)},
        {"http://h:8000/api/v2/calls.html", Entry("Calls", 3)},
        {"http://h:8000/about.html", Entry("About", 4)},
        {"http://h:8000/api/index.html", Entry("API", 5)},
        {"http://other:8000/x.html", Entry("Elsewhere", 6)},
        {"", Entry("From an earlier book", 7)},
    });
    EXPECT_EQ(Lines(outline),
              (QStringList{"Home@0", "  Welcome heading@0", "  Guide@2", "    Install@1", "  API@5",
                           "    v2@3", "      Calls@3", "  About@4", "Elsewhere@6", "  Elsewhere@6",
                           "From an earlier book@7"}));
}

// A site's pages in the book's order: each folder before what it holds, its index page
// first, then its pages and folders as first met; an address of no site keeps its place.
TEST(SiteOrder, EachFolderBeforeWhatItHoldsItsIndexFirst) {
    const std::vector<QString> crawled{
        "http://h.test/docs/guide.html",    // 0: meets docs before its index
        "http://h.test/docs/index.html",    // 1
        "/srv/notes.html",                  // 2: no site
        "http://h.test/about.html",         // 3
        "http://h.test/docs/deep/api.html", // 4
        "http://h.test/",                   // 5: the site's own page, met last
        "http://h.test/docs/zz.html",       // 6
    };
    EXPECT_EQ(SiteOrder(crawled), (std::vector<size_t>{2, 5, 1, 0, 4, 6, 3}));
}

} // namespace
