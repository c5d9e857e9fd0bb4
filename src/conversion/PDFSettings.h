#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// How a page is printed and how its PDF is named. One process-wide record holds the
// current values; a print takes a copy.
struct PDFSettings {
    int NameSource = 0;  // 0 the page's file name, 1 its title
    int Orientation = 1; // 0 portrait, 1 landscape
    double ScaleFactor = 1.0;
    double PageWidth = 0; // inches; 0 = Chromium's default (Letter)
    double PageHeight = 0;
    double MarginTop = 0;
    double MarginBottom = 0;
    double MarginLeft = 0;
    double MarginRight = 0;
    int PrintBackgrounds = 1;
    int PrintSelectionOnly = 0;
    int PrintHeaderAndFooter = 0;
    QString HeaderTitle;
    QString FooterUri;
    QString PageRanges;
    int PagesPerSide = 1;
    int Copies = 1;
    int Collation = 0;
    int ColorMode = 0;
    int Duplex = 0;
    int MediaSize = 0;
    // A tagged PDF with an outline of the headings; slower to print.
    int Tagged = 0;
    // The page is printed for a book, which numbers its pages itself: the footer has the
    // address but not the page's own numbers.
    bool ForBook = false;
};

// The one record of the process, which the main thread changes; a run takes a copy of it for
// its prints. It starts with the start values on the machine's paper (SystemPaper), which the
// desktop offers as its "Default" paper.
PDFSettings GetCurrentPDFSettings();
void SetCurrentPDFSettings(const PDFSettings& settings);

// The parameters of Page.printToPDF for these settings. A value is passed only where the
// settings differ from Chromium's default in a way Chromium can express; settings without
// a DevTools counterpart (selection only, pages per side, copies, collation, colour,
// duplex, media size) are not passed.
QJsonObject BuildPrintToPdfParams(const PDFSettings& settings);

// Which setting a problem is in, for a form to point at.
enum class EPDFSetting { PageRanges, PaperSize, Scale, Margins };

struct CPDFSettingsProblem {
    EPDFSetting Setting;
    // What is wrong, naming the value, as a phrase that begins in lower case: "the range
    // \"5-1\" ends before it begins".
    QString Reason;
};

// The unit lengths are shown in (the settings themselves are inches), as the PDF settings
// dialog's list offers them.
enum class EPdfUnits { Inches = 0, Millimetres = 1 };

// What in these settings Chromium would refuse for every page, or read as something else (a
// page-range text of commas only prints everything): nothing when they can be printed. A
// range past a page's last page is not a problem here: Chromium prints what there is of it,
// and a page shorter than every range fails on its own.
// Lengths in the reason are given in `units`.
std::optional<CPDFSettingsProblem> FindPDFSettingsProblem(const PDFSettings& settings,
                                                          EPdfUnits units = EPdfUnits::Inches);
