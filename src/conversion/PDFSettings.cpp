#include "PDFSettings.h"

#include "util/LockedValue.h"
#include "util/SystemPaper.h"

#include <QRegularExpression>

#include <climits>
#include <cmath>
#include <mutex>

namespace {

QString EscapeHtml(const QString& text) {
    return text.toHtmlEscaped();
}

// Header and footer templates in the style of Chromium's own: small grey text.
QString Template(const QString& left, const QString& right) {
    return QStringLiteral("<div style=\"font-size:8px;color:#555;width:100%;margin:0 0.4in;"
                          "display:flex;justify-content:space-between\">"
                          "<span>%1</span><span>%2</span></div>")
        .arg(left, right);
}

} // namespace

namespace {
// The desktop's record starts on the machine's paper, which its settings call "Default".
PDFSettings StartSettings() {
    PDFSettings settings;
    PaperToSettingsSize(SystemPaper(), settings.PageWidth, settings.PageHeight);
    return settings;
}

CLockedValue<PDFSettings>& Current() {
    static CLockedValue<PDFSettings> settings;
    static std::once_flag started;
    std::call_once(started, [] { settings.Set(StartSettings()); });
    return settings;
}
} // namespace

PDFSettings GetCurrentPDFSettings() {
    return Current().Get();
}

void SetCurrentPDFSettings(const PDFSettings& settings) {
    Current().Set(settings);
}

QJsonObject BuildPrintToPdfParams(const PDFSettings& s) {
    QJsonObject p;
    if (s.Orientation != 0)
        p.insert(QStringLiteral("landscape"), true);
    if (s.ScaleFactor != 0.0)
        p.insert(QStringLiteral("scale"), s.ScaleFactor);
    if (s.PageWidth != 0)
        p.insert(QStringLiteral("paperWidth"), s.PageWidth);
    if (s.PageHeight != 0)
        p.insert(QStringLiteral("paperHeight"), s.PageHeight);
    p.insert(QStringLiteral("marginTop"), s.MarginTop);
    p.insert(QStringLiteral("marginBottom"), s.MarginBottom);
    p.insert(QStringLiteral("marginLeft"), s.MarginLeft);
    p.insert(QStringLiteral("marginRight"), s.MarginRight);
    p.insert(QStringLiteral("printBackground"), s.PrintBackgrounds != 0);
    p.insert(QStringLiteral("displayHeaderFooter"), s.PrintHeaderAndFooter != 0);
    // Without a title or an address Chromium's standard header and footer are printed
    // (date, title, address, page numbers). Page text is escaped: a title is not markup.
    if (!s.HeaderTitle.isEmpty()) {
        p.insert(
            QStringLiteral("headerTemplate"),
            Template(EscapeHtml(s.HeaderTitle), QStringLiteral("<span class=\"date\"></span>")));
    }
    if (!s.FooterUri.isEmpty()) {
        p.insert(QStringLiteral("footerTemplate"),
                 Template(EscapeHtml(s.FooterUri),
                          QStringLiteral("<span class=\"pageNumber\"></span>/"
                                         "<span class=\"totalPages\"></span>")));
    } else if (s.ForBook && s.PrintHeaderAndFooter) {
        // Chromium's own footer without its numbers, which would count this page's PDF
        // only: the book writes its own at their place (8 pt, 24 pt from the right edge, on
        // the address's line), and room is left for them.
        p.insert(QStringLiteral("footerTemplate"),
                 QStringLiteral("<div style=\"font-family:sans-serif;font-size:8pt;width:100%;"
                                "margin:0 32px;display:flex\"><span class=\"url\" "
                                "style=\"overflow:hidden;text-overflow:ellipsis;white-space:"
                                "nowrap;margin-right:80px\"></span></div>"));
    }
    if (!s.PageRanges.isEmpty())
        p.insert(QStringLiteral("pageRanges"), s.PageRanges);
    p.insert(QStringLiteral("generateTaggedPDF"), s.Tagged != 0);
    if (s.Tagged)
        p.insert(QStringLiteral("generateDocumentOutline"), true);
    p.insert(QStringLiteral("transferMode"), QStringLiteral("ReturnAsStream"));
    return p;
}

namespace {

// Chromium's paper when none is given: Letter.
constexpr double kLetterWidth = 8.5;
constexpr double kLetterHeight = 11.0;

QString Inches(double value) {
    return QString::number(value, 'g', 10);
}

// A length of inches as a number in `units` (millimetres to a hundredth) and the unit's name.
struct CLengths {
    EPdfUnits units;
    QString operator()(double inches) const {
        return units == EPdfUnits::Millimetres ? Inches(std::round(inches * 2540) / 100)
                                               : Inches(inches);
    }
    QLatin1String Name() const {
        return QLatin1String(units == EPdfUnits::Millimetres ? "mm" : "inches");
    }
};

// Chromium reads a comma-separated list of pages ("8") and ranges ("1-5"; "3-" to the last
// page, "-5" from the first), blanks around each part allowed, and skips empty items.
std::optional<QString> PageRangesProblem(const QString& text) {
    static const QRegularExpression item(QStringLiteral("^(?:(\\d+)|(\\d*)\\s*-\\s*(\\d*))$"));
    bool any = false;
    for (const QString& part : text.split(u',')) {
        const QString range = part.trimmed();
        if (range.isEmpty())
            continue;
        any = true;
        const QRegularExpressionMatch match = item.match(range);
        const auto notARange = [&] {
            return QStringLiteral("\"%1\" is not a page or a range of pages such as 1-5, 8, 11-13")
                .arg(range);
        };
        if (!match.hasMatch())
            return notARange();
        // Open ends count as the first and the last page.
        int pages[2] = {1, INT_MAX};
        const QString given[2] = {
            match.captured(1).isEmpty() ? match.captured(2) : match.captured(1),
            match.captured(1).isEmpty() ? match.captured(3) : match.captured(1)};
        for (int i = 0; i < 2; ++i) {
            if (given[i].isEmpty())
                continue;
            bool ok = false;
            pages[i] = given[i].toInt(&ok);
            if (!ok)
                return notARange();
            if (pages[i] == 0)
                return QStringLiteral("\"%1\" is no page: pages are counted from 1").arg(given[i]);
        }
        if (pages[0] > pages[1])
            return QStringLiteral("the range \"%1\" ends before it begins").arg(range);
    }
    if (!any)
        return QStringLiteral("no pages are named");
    return std::nullopt;
}

} // namespace

std::optional<CPDFSettingsProblem> FindPDFSettingsProblem(const PDFSettings& s, EPdfUnits units) {
    const CLengths length{units};
    if (!s.PageRanges.isEmpty()) {
        if (const std::optional<QString> reason = PageRangesProblem(s.PageRanges))
            return CPDFSettingsProblem{EPDFSetting::PageRanges, *reason};
    }
    // A width or height of 0 is not passed on: Chromium's own (Letter's) is used.
    const struct {
        const char* name;
        double value;
    } sides[] = {{"width", s.PageWidth}, {"height", s.PageHeight}};
    for (const auto& side : sides) {
        if (!std::isfinite(side.value) || side.value < 0) {
            return CPDFSettingsProblem{
                EPDFSetting::PaperSize,
                QStringLiteral("the paper's %1 (%2 %3) is not a number of %3 above 0")
                    .arg(QLatin1String(side.name), length(side.value), length.Name())};
        }
    }
    // A scale of 0 is not passed on either: the page is printed at its size.
    if (!std::isfinite(s.ScaleFactor) ||
        (s.ScaleFactor != 0 && (s.ScaleFactor < 0.1 || s.ScaleFactor > 2.0))) {
        return CPDFSettingsProblem{EPDFSetting::Scale,
                                   QStringLiteral("the scale (%1%) is not from 10 to 200 per cent")
                                       .arg(Inches(s.ScaleFactor * 100))};
    }
    const struct {
        const char* name;
        double value;
    } margins[] = {{"top", s.MarginTop},
                   {"bottom", s.MarginBottom},
                   {"left", s.MarginLeft},
                   {"right", s.MarginRight}};
    for (const auto& margin : margins) {
        if (!std::isfinite(margin.value) || margin.value < 0) {
            return CPDFSettingsProblem{
                EPDFSetting::Margins,
                QStringLiteral("the %1 margin (%2 %3) is not a number of %3 from 0")
                    .arg(QLatin1String(margin.name), length(margin.value), length.Name())};
        }
    }
    // Landscape turns the paper: its height runs across the printed page. Chromium refuses a
    // page whose margins leave nothing between them ("content area is empty"); any room at
    // all, however little, it prints in.
    const double width = s.PageWidth > 0 ? s.PageWidth : kLetterWidth;
    const double height = s.PageHeight > 0 ? s.PageHeight : kLetterHeight;
    const bool landscape = s.Orientation != 0;
    const double across = landscape ? height : width;
    const double down = landscape ? width : height;
    const QString orientation =
        landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
    if (s.MarginLeft + s.MarginRight >= across) {
        return CPDFSettingsProblem{
            EPDFSetting::Margins,
            QStringLiteral("the left and right margins (%1 + %2 %5) leave no room on a page "
                           "%3 %5 wide (%4)")
                .arg(length(s.MarginLeft), length(s.MarginRight), length(across), orientation,
                     length.Name())};
    }
    if (s.MarginTop + s.MarginBottom >= down) {
        return CPDFSettingsProblem{
            EPDFSetting::Margins,
            QStringLiteral("the top and bottom margins (%1 + %2 %5) leave no room on a page "
                           "%3 %5 high (%4)")
                .arg(length(s.MarginTop), length(s.MarginBottom), length(down), orientation,
                     length.Name())};
    }
    return std::nullopt;
}
