/*
 * Supplies the pages the benchmarks convert, either generated or read from an HTML tree on disk.
 * Both routes give the same kind of record (path, content type, body, extra header lines), so a
 * caller can serve them alike. Generated bodies depend on nothing but the page number, which keeps
 * runs comparable. The disk route loads supporting files as it walks the tree but collects page
 * names only, since the choice of pages needs the complete sorted list.
 */
#include "Corpus.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// Ends in a space, so repeated copies join without running two words together.
const char kLorem[] =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "
    "ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation "
    "ullamco laboris nisi ut aliquip ex ea commodo consequat. ";

// Leaves the body element open; each page builder appends its content and closes it.
QByteArray Head(int n, const char* kind) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + QByteArray(kind) +
           " page " + QByteArray::number(n) +
           "</title><style>body{font-family:sans-serif;margin:2em} table{border-collapse:collapse}"
           "td,th{border:1px solid #999;padding:2px 6px} .box{display:inline-block;margin:4px}"
           "</style></head><body><h1>" +
           QByteArray(kind) + " page " + QByteArray::number(n) + "</h1>";
}

// 12 sections of 5 paragraphs, each with 3 copies of the filler, make 180 copies a page: the load
// here is line breaking and pagination.
QByteArray TextPage(int n) {
    QByteArray html = Head(n, "Text");
    for (int s = 0; s < 12; ++s) {
        html += "<h2>Section " + QByteArray::number(s + 1) + "</h2>";
        for (int p = 0; p < 5; ++p)
            html += "<p>" + QByteArray(kLorem).repeated(3) + "</p>";
    }
    return html + "<a href=\"/page-" + QByteArray::number(n + 1) + ".html\">next</a></body></html>";
}

QByteArray TablePage(int n) {
    QByteArray html =
        Head(n, "Table") + "<table><tr><th>#</th><th>Name</th><th>Value</th><th>Note</th></tr>";
    for (int r = 0; r < 300; ++r) {
        // 7 and 101 share no factor, so item numbers run through 101 values before repeating (row
        // 15 gives 105 % 101 = 4). Notes are 40 to 89 characters long, so cells wrap differently
        // from row to row.
        html += "<tr><td>" + QByteArray::number(r) + "</td><td>Item " +
                QByteArray::number(r * 7 % 101) + "</td><td>" +
                QByteArray::number(r * 3.14159, 'f', 3) + "</td><td>" +
                QByteArray(kLorem).left(40 + r % 50) + "</td></tr>";
    }
    return html + "</table></body></html>";
}

QByteArray ImagePage(int n) {
    QByteArray html = Head(n, "Image");
    for (int i = 0; i < 24; ++i) {
        // 24 steps of 15 degrees go once round the colour circle, so no two boxes of a page share
        // a hue. On page 2 they start at 74, and box 23 gets 419 % 360 = 59.
        const int hue = (n * 37 + i * 15) % 360;
        // The gradient's id carries the box number because ids are shared by the whole document:
        // with one id for all, the boxes would be filled from the same gradient.
        html +=
            "<div class=\"box\"><svg width=\"160\" height=\"120\"><defs><linearGradient id=\"g" +
            QByteArray::number(i) + "\"><stop offset=\"0\" stop-color=\"hsl(" +
            QByteArray::number(hue) +
            ",70%,50%)\"/><stop offset=\"1\" stop-color=\"#fff\"/></linearGradient></defs>"
            "<rect width=\"160\" height=\"120\" fill=\"url(#g" +
            QByteArray::number(i) + ")\"/><circle cx=\"80\" cy=\"60\" r=\"" +
            QByteArray::number(20 + i) + "\" fill=\"#333\" opacity=\"0.4\"/></svg></div>";
        if (i % 6 == 5)
            html += "<img src=\"/image-" + QByteArray::number(i % 3) + ".svg\" width=\"300\">";
    }
    return html + "<p>" + QByteArray(kLorem) + "</p></body></html>";
}

// The body holds just an empty div until the script adds 400 paragraphs and, at each multiple of
// 25, a heading (16 in all). The title changes last, so "(built)" in it shows that the script ran
// to its end.
QByteArray ScriptPage(int n) {
    return Head(n, "Script") +
           "<div id=\"out\"></div><script>"
           "const out = document.getElementById('out');"
           "for (let i = 0; i < 400; i++) {"
           "  const p = document.createElement('p');"
           "  p.textContent = 'Generated paragraph ' + i + ': ' + 'word '.repeat(20 + i % 30);"
           "  if (i % 25 === 0) { const h = document.createElement('h2'); h.textContent = 'Part ' "
           "+ (i / 25 + 1); out.appendChild(h); }"
           "  out.appendChild(p);"
           "}"
           "document.title = 'Script page " +
           QByteArray::number(n) + " (built)';</script></body></html>";
}

// 60 bars at a pitch of 10 fill the width of 600. The top edge is at most 149 and a bar is 50
// high, so none leaves the height of 200.
QByteArray Svg(int i) {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"200\">";
    for (int k = 0; k < 60; ++k) {
        svg += "<rect x=\"" + QByteArray::number(k * 10) + "\" y=\"" +
               QByteArray::number((k * 13 + i * 40) % 150) +
               "\" width=\"9\" height=\"50\" fill=\"hsl(" +
               QByteArray::number((k * 6 + i * 90) % 360) + ",60%,45%)\"/>";
    }
    return svg + "</svg>";
}

} // namespace

// The result has the three images first, then the pages; a count of zero or less gives the images
// alone.
QList<CorpusPage> MakeCorpus(int count) {
    QList<CorpusPage> pages;
    for (int i = 0; i < 3; ++i)
        pages.append({QStringLiteral("/image-%1.svg").arg(i), "image/svg+xml", Svg(i),
                      "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n"});
    for (int n = 1; n <= count; ++n) {
        QByteArray body;
        // Numbering starts at 1, so the kinds come in the order table, image, script, text, and
        // any four consecutive pages hold one of each.
        switch (n % 4) {
        case 0:
            body = TextPage(n);
            break;
        case 1:
            body = TablePage(n);
            break;
        case 2:
            body = ImagePage(n);
            break;
        default:
            body = ScriptPage(n);
            break;
        }
        pages.append(
            {QStringLiteral("/page-%1.html").arg(n), "text/html; charset=utf-8", body, {}});
    }
    return pages;
}

QByteArray ContentTypeOf(const QString& path) {
    static const QList<std::pair<const char*, const char*>> kTypes = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".xml", "application/xml"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // The whole ending is compared, so "a.woff2" doesn't match ".woff" and the order of the table
    // doesn't matter. "LOGO.PNG" gives image/png.
    for (const auto& [extension, type] : kTypes) {
        if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return type;
    }
    return "application/octet-stream";
}

namespace {

// HTTP dates need English day and month names, hence the C locale, and GMT, hence the conversion
// to UTC: 14:30 at UTC+2 is written as 12:30:00 GMT. The line break at the end is part of the
// header line.
QByteArray LastModified(const QDateTime& time) {
    return "Last-Modified: " +
           QLocale::c()
               .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
               .toLatin1() +
           "\r\n";
}

} // namespace

QList<CorpusPage> LoadDocumentationCorpus(const QString& root, int count) {
    QList<CorpusPage> files;
    QStringList pages;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keeps the leading slash as long as root is given without a trailing one; the prefix
        // tests below and the served paths rely on that slash.
        const QString rel = path.mid(root.size());
        if (rel.startsWith(QStringLiteral("/_sources/")) ||
            rel.startsWith(QStringLiteral("/_downloads/")))
            continue;
        if (rel.endsWith(QStringLiteral(".html"))) {
            // Contents and indexes are lists of links, not pages anybody prints.
            if (!rel.startsWith(QStringLiteral("/genindex")) &&
                !rel.startsWith(QStringLiteral("/contents")) &&
                !rel.startsWith(QStringLiteral("/search")) &&
                !rel.startsWith(QStringLiteral("/py-modindex")))
                pages << rel;
            continue;
        }
        QFile file(path); // a link into another package (jquery.js) is followed
        if (file.open(QIODevice::ReadOnly))
            files.append({rel, ContentTypeOf(rel), file.readAll(),
                          LastModified(QFileInfo(path).lastModified())});
    }
    // Directory order varies between file systems; sorting makes the same tree give the same
    // choice of pages.
    pages.sort();
    // Without pages the supporting files already read are dropped too, so a caller can take an
    // empty list to mean that there is no usable tree.
    if (pages.isEmpty())
        return {};
    count = std::min<int>(count, pages.size());
    for (int i = 0; i < count; ++i) {
        // Even spacing: 4 of 10 pages takes indexes 0, 2, 5 and 7. As count was capped at the
        // number of pages, no index comes twice. The cast widens the product before it can
        // overflow an int.
        const QString rel = pages[static_cast<qsizetype>(i) * pages.size() / count];
        QFile file(root + rel);
        if (file.open(QIODevice::ReadOnly))
            files.append({rel, ContentTypeOf(rel), file.readAll(),
                          LastModified(QFileInfo(root + rel).lastModified())});
    }
    return files;
}
