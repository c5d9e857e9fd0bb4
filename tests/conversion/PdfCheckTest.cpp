/*
 * Checks that PdfReadProblem returns an empty text exactly when a reader can open the file. Each
 * case turns the bytes of a whole PDF into a variant, which is written to a fresh folder and
 * checked by its path. Slight damage that readers repair must pass, while cut or foreign content
 * must be reported.
 */
#include "conversion/PdfCheck.h"
#include "TestSupport.h"
#include "conversion/ExternalTools.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// What also becomes the test's name, so it must be unique and hold only letters, digits and
// spaces.
struct CDamageCase {
    const char* What;
    std::function<QByteArray(QByteArray)> Make; // from a whole PDF
    bool Opens;                                 // whether a reader opens what it makes
};

class PdfReadCheck : public ::testing::TestWithParam<CDamageCase> {};

TEST_P(PdfReadCheck, TellsWhetherAReaderCanOpenIt) {
    LocateComponents(); // Poppler's pdfinfo, for what qpdf cannot rebuild
    const QByteArray pdf = ReadBytes(QStringLiteral(CORVALA_FIXTURES "/links.pdf"));
    // Without real bytes here, the cases that cut or edit the file would prove nothing.
    ASSERT_FALSE(pdf.isEmpty());
    const QString path = MakeTestFolder(QStringLiteral("check")) + QStringLiteral("/file.pdf");
    WriteBytes(path, GetParam().Make(pdf));
    const QString problem = PdfReadProblem(path);
    EXPECT_EQ(problem.isEmpty(), GetParam().Opens) << problem.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PdfReadCheck,
    ::testing::Values(
        CDamageCase{"whole", [](QByteArray f) { return f; }, true},
        CDamageCase{"a few bytes before its header", [](QByteArray f) { return "\r\n\r\n" + f; },
                    true},
        CDamageCase{"its table of objects off",
                    [](QByteArray f) {
                        // "startxref" has nine characters, so adding 10 also skips the line break
                        // and lands on the first digit of the offset. Adding 7 to it makes the
                        // offset miss the table. The number may gain a digit, as from 995 to 1002,
                        // which shifts only the bytes after it.
                        const qsizetype at = f.lastIndexOf("startxref") + 10;
                        const qsizetype end = f.indexOf('\n', at);
                        return f.replace(at, end - at,
                                         QByteArray::number(f.mid(at, end - at).toLongLong() + 7));
                    },
                    true},
        // No table of objects at all, and objects that do not begin a line: qpdf cannot
        // rebuild it, viewers open it.
        CDamageCase{"no table and its objects run on",
                    [](QByteArray) {
                        // Ignores the fixture and builds a one-page file by hand, with a trailer
                        // but no xref section or startxref.
                        return QByteArray(
                            "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type"
                            "/Pages/Kids[3 0 R]/Count 1>>endobj 3 0 obj<</Type/Page/MediaBox"
                            "[0 0 200 200]/Parent 2 0 R>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
                    },
                    true},
        CDamageCase{"a text", [](QByteArray) { return QByteArray("not a PDF at all\n"); }, false},
        CDamageCase{"empty", [](QByteArray) { return QByteArray(); }, false},
        CDamageCase{"its first half", [](QByteArray f) { return f.left(f.size() / 2); }, false},
        CDamageCase{"its header alone", [](QByteArray) { return QByteArray("%PDF-1.4\n"); },
                    false}),
    [](const ::testing::TestParamInfo<CDamageCase>& info) {
        // GoogleTest does not allow spaces in these names, so "a text" becomes "a_text".
        QString name = QString::fromLatin1(info.param.What);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

} // namespace
