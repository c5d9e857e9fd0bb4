#pragma once

#include "record/TaskRecord.h"

#include <QString>

#include <atomic>

// Whether the update check runs by itself unless the user says otherwise: on in a build of
// the tree, off in a distribution's package (its updates are the distribution's).
extern const int kAutoCheckUpdateDefault;

// The default page limit of a crawl: twice the largest documentation site crawled here
// (1,537 pages of an API reference; the Python documentation has 527), while a site that
// makes pages without end stops within half an hour at two pages a second.
constexpr int kDefaultSiteMaxPages = 3000;
// The default memory limit of a page's renderer, in MiB: three times the most a page of
// the documentation corpora measured here took (673 MiB: the Python documentation's index
// of every name; a chapter of a documentation book takes 100 to 170).
constexpr int kDefaultMaxPageMemoryMiB = 2048;

// Every user preference and the remembered window geometry, loaded once at start-up and
// written back as a whole. Only the main thread calls Load() and Save().
class CAppSettings {
public:
    CAppSettings() = default;
    virtual ~CAppSettings() = default;
    CAppSettings(const CAppSettings&) = delete;
    CAppSettings& operator=(const CAppSettings&) = delete;

    virtual int Load();
    virtual void Save();

    int AutoCheckUpdate = kAutoCheckUpdateDefault;
    int AutoCheckUpdateDays = 1;
    int MainWindowLeft = -1;
    int MainWindowTop = -1;
    int MainWindowWidth = 0;
    int MainWindowHeight = 0;
    int ActiveTab = 0;
    int ConnectionType = 0;
    QString ProxyServer;
    int ProxyPort = 80;
    int ShowStatusBar = 1;
    int ShowDropBox = 1;
    int DropBoxLeft = -1;
    int DropBoxTop = -1;
    int AlwaysOnTopMainWindow = 0;
    int AlwaysOnTopTaskDlg = 0;
    int AlwaysOnTopURLDlg = 0;
    int RememberRecentURLs = 1;
    int RememberRecentFolders = 1;
    int AutoCloseOverwriteDlg = 1;
    // Updated when the user picks "always" in the file-exists question; read by the runs
    // as they start.
    std::atomic<EExistingFile> Overwrite{EExistingFile::Ask};
    int MaxSimultaneousTasks = 5;
    QString DefaultOutputFolder;
    int AutoCloseApp = 0;
    int SameAsInput = 0;
    int SaveAsSingle = 0; // the tick last stored by any list: what older versions read
    // Each list's own "Save as a single PDF" (web pages, web site, HTML files), stored as
    // "Page2PDF.SaveAsSingle" and so on; a file without them gives each SaveAsSingle.
    int SaveAsSingleOf[3] = {0, 0, 0};
    int SiteUnderStartFolder = 0; // a crawl keeps below its start page's folder
    int ShowOptionsBar = 1;
    int ColumnWidth[6] = {40, 101, 320, 320, 80, 120};
    QString LastInputFolder;
    // Seconds a page may take to load before it is printed as far as it came.
    int PageLoadTimeout = 60;
    // A crawl adds pages until its list has this many (0: no limit), so that a site that
    // makes pages without end (a calendar) ends; a whole documentation site fits.
    int SiteMaxPages = kDefaultSiteMaxPages;
    // The memory, in MiB, a page's renderer may hold before it is ended (0: no limit).
    int MaxPageMemory = kDefaultMaxPageMemoryMiB;
    // The unit the PDF settings show sizes and margins in: 0 inches, 1 millimetres (the
    // settings themselves are inches).
    int PdfUnits = 0;

    // Not stored.
    int AutoShutdown = 0;
    int ThumbnailWidth = 99;
    int ThumbnailHeight = 77;
};

// The one settings object of the process.
CAppSettings& AppSettings();
