#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// What a test reads of a PDF's structure, through qpdf.

// One outline entry, as "title@page" (pages from 1; "?" when it jumps nowhere), its
// entries under it indented by two blanks per level.
QStringList PdfOutline(const QString& path);

struct CPdfLink {
    int Page = 0;         // the page the link is on, from 1
    int TargetPage = 0;   // the page it jumps to, from 1; 0 when it is not a jump inside
    double TargetTop = 0; // where on that page (-1: not given)
    QString Uri;          // the address it opens, when it opens one
};
std::vector<CPdfLink> PdfLinks(const QString& path);

// A page's content, as the bytes of its content stream(s) stand in the file.
QByteArray PdfPageContent(const QString& path, int page);
// The document's title and producer.
QString PdfInfoValue(const QString& path, const QString& key);
// A value of the catalog, as qpdf writes it ("(en)", "<< /Marked true >>"), or "".
QString PdfCatalogValue(const QString& path, const QString& key);

// The structure tree's elements down to `depth` levels, as "Type" or "Type \"title\""
// (the element's /T), indented by two blanks per level; empty without a tree.
QStringList PdfStructure(const QString& path, int depth);
// What is wrong with the structure tree, or "" when nothing is: every page and annotation
// that has a key into the parent tree has one of its own, and the elements the tree gives
// for it are on that page (or hold that annotation); every element's parent holds it.
QString PdfStructureFault(const QString& path);

// A small PDF for tests: `pages` pages, each showing its number; on each page, links to
// the addresses given for it (`links[i]`, "#name" for a named destination of this file);
// named destinations `names` ("name" → page from 1); an outline of `headings` ("title" →
// page from 1).
struct CTestPdf {
    int Pages = 1;
    std::vector<QStringList> Links;
    std::vector<std::pair<QString, int>> Names;
    std::vector<std::pair<QString, int>> Headings;
    QString Title;
};
void WriteTestPdf(const QString& path, const CTestPdf& pdf);
