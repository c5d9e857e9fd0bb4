#pragma once

#include "PDFSettings.h"
#include "tasks/TaskRecord.h"

#include <QString>

// The time a print may take, given the time a page may take to load: three times as
// long, and at least 30 s. A print is most of the time a small part of a page's time, but a
// very long page (2,000 printed pages took 95 s here) needs more than its load; a page
// whose script never ends (its print never comes) costs no more than its two limits.
int PrintLimitFor(int pageLoadTimeoutMs);

// Time limits and pacing of a conversion.
struct CConversionLimits {
    int PageLoadTimeoutMs = 60000; // a page still loading then is printed as far as it came
    int SettleMs = 512;            // pause after the load for scripts and the title
    int PrintTimeoutMs() const { return PrintLimitFor(PageLoadTimeoutMs); }
};

// Everything a converter needs to know to convert one task, fixed when it starts: it reads
// nothing else (no process-wide settings).
struct CConversionJob {
    CCorvalaCommonOptions Options; // output folder, source folder, single PDF
    PDFSettings Pdf;
    // What to do with a PDF that exists: 0 ask (a new name when nobody can be asked),
    // 11 new name, 12 overwrite, 13 skip.
    int ExistingFilePolicy = kOverwriteAsk;
    int ThumbnailHeight = 77; // 0: no thumbnail (nobody sees the list)
    bool CountPages = false;  // a report wants each PDF's number of pages
    CConversionLimits Limits;
};
