#include "PDFSettings.h"

#include "util/LockedValue.h"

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
CLockedValue<PDFSettings>& Current() {
    static CLockedValue<PDFSettings> settings;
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
