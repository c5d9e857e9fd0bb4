#pragma once

#include "PDFSettings.h"
#include "record/TaskRecord.h"

#include <QString>
#include <QStringList>

// The time a print may take, given the time a page may take to load: three times as
// long, and at least 30 s. Printing is most of the time a small part of a page's time, but
// a very long page needs more than its load (1,648 printed pages of documentation took 45 s
// here, so 2,000 such pages fit three times over into the 180 s of the default 60 s load
// limit); and a page whose script never yields, so that its print never comes, costs no
// more than its two limits.
int PrintLimitFor(int pageLoadTimeoutMs);

// Time limits and pacing of a conversion.
struct CConversionLimits {
    int PageLoadTimeoutMs = 60000; // a page still loading then is printed as far as it came
    int SettleMs = 512;            // pause after the load for scripts and the title
    int PrintTimeoutMs = 0;        // 0: PrintLimitFor(PageLoadTimeoutMs)
    int PrintLimitMs() const {
        return PrintTimeoutMs > 0 ? PrintTimeoutMs : PrintLimitFor(PageLoadTimeoutMs);
    }
};

// What a crawl keeps to, besides the site of its start pages.
struct CCrawlRules {
    // Only pages under a start page's folder ("/3/tutorial/" for "/3/tutorial/index.html").
    bool UnderStartFolder = false;
    QStringList StartAddresses; // the crawl's start pages
    // The deepest level whose links are followed (a start page is 0, its links 1); -1 any.
    int MaxDepth = -1;
};

// Everything a converter needs to know to convert one task, fixed when it starts: it reads
// nothing else (no process-wide settings).
struct CConversionJob {
    CCorvalaCommonOptions Options; // output folder, source folder, single PDF
    PDFSettings Pdf;
    // What to do with a PDF that exists: ask (a new name when nobody can be asked), a new
    // name, replace or skip.
    EExistingFile ExistingFilePolicy = EExistingFile::Ask;
    int ThumbnailHeight = 77; // 0: no thumbnail (nobody sees the list)
    bool CountPages = false;  // a report wants each PDF's number of pages
    CConversionLimits Limits;
    CCrawlRules Crawl;
    // The page is alone in Chromium: should Chromium go away now, the page is the cause.
    bool AloneInBrowser = false;
    // An existing PDF is replaced only when its time is before this (nanoseconds since the
    // epoch on the output folder's clock: when the run began); -1 any time.
    qint64 ReplaceBeforeNs = -1;
    // A book that keeps its pages in a folder of their own (hidden beside the book): they go
    // there instead of into the output folder, each under a new name of its own (the files
    // there are the book's pages, never the user's to replace or skip over).
    QString PagesFolder;
    // Whether they wait there beyond the run (a crawl's, until the crawl is over) or go once
    // the run's book holds them, as temporary files (a list's book).
    bool PagesOutlastRun = true;
};

// A page that was in Chromium this many times when it went away is tried alone in it.
constexpr int kBrowserLossesBeforeAlone = 2;
