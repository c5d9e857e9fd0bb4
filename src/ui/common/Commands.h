#pragma once

#include <QKeySequence>
#include <QString>

// Command ids shared by the menus, the tool bars, the accelerators and the views.
namespace Cmd {
constexpr int Start = 32771;
constexpr int OpenAllPdfs = 32773;
constexpr int MainWindow = 32774;
constexpr int DeleteSelected = 32783;
constexpr int OpenPdf = 32784;
constexpr int TaskSettings = 32787;
constexpr int CopyURL = 32793;
constexpr int Rename = 32795;
constexpr int Stop = 32799;
constexpr int AutoQuit = 32800;
constexpr int ShowDropBox = 32801;
constexpr int AppSettings = 32802;
constexpr int CopyPdfName = 32805;
constexpr int CopyFailureReason = 32806;
constexpr int EmailUs = 32809;
constexpr int DeleteFailed = 32810;
constexpr int DeleteCompleted = 32811;
constexpr int WebSite = 32812;
constexpr int OpenWebPage = 32813;
constexpr int DeleteAll = 32820;
constexpr int ShowInFolder = 32832;
constexpr int ImportList = 32855;
constexpr int ExportList = 32859;
constexpr int More = 32910;
constexpr int ShowOptionsBar = 32911;
constexpr int MainMenu = 32917;
constexpr int AutoShutdown = 32919;
// Tests the stored connection settings; no menu item or key issues it.
constexpr int TestConnection = 32920;
constexpr int PasteSiteURL = 32923;
constexpr int AddSiteURL = 32924;
constexpr int PdfSettings = 32926;
constexpr int AddFiles = 32927;
constexpr int AddFolder = 32928;
constexpr int PastePageURLs = 32931;
constexpr int AddPageURLs = 32932;
constexpr int PasteFiles = 32933;
constexpr int Paste = 32937;
constexpr int CheckForUpdates = 32944;
constexpr int About = 57664;
constexpr int Exit = 57665;
constexpr int AlwaysOnTop = 32; // the window's "Always On Top" switch
constexpr int SelectAll = 57642;
constexpr int ShowStatusBar = 59393;
constexpr int OpenMergedPdf = 1161;
} // namespace Cmd

// The texts of a command: its menu or button text, the prompt shown in the status bar
// while the pointer is over it, and its tool tip.
struct CCommandText {
    QString Text;
    QString Prompt;
    QString Tip;
};
CCommandText CommandText(int id);
// The keys that run a command of the lists anywhere in the main window (the main window and
// the list handle them), or none.
QKeySequence CommandKeys(int id);
