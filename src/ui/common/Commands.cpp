/*
 * Maps a command id to what the user sees and presses for it: one function gives its texts, the
 * other its key sequence. Both depend on the id alone and have a defined answer for an id they
 * don't know, so a caller may pass any int. The two tables are separate: some tool tips spell out
 * a key, and those words are not built from the key table.
 */
#include "Commands.h"

#include <QHash>

CCommandText CommandText(int id) {
    // Built once, on the first call, then only read. Each row gives text, prompt and tip in the
    // order of the fields of CCommandText; all three are strings, so swapped values would still
    // compile. A part left unused is an empty string, as for More, which has just a tip.
    static const QHash<int, CCommandText> texts = {
        {Cmd::PastePageURLs,
         {"Paste Page URL", "Paste one or more web page URLs into the list",
          "Paste web page URL(s) (Ctrl+V)"}},
        {Cmd::AddPageURLs,
         {"Add Page URLs", "Add multiple web page URLs to the list", "Add web page URLs"}},
        {Cmd::PasteSiteURL,
         {"Paste Site URL", "Paste a web site URL into the list", "Paste web site URL (Ctrl+V)"}},
        {Cmd::AddSiteURL, {"Add Site", "Add a web site URL to the list", "Add web site URL"}},
        {Cmd::PasteFiles,
         {"Paste HTML Files", "Paste .html/.htm file(s) copied in the file manager",
          "Paste .html/.htm files (Ctrl+V)"}},
        {Cmd::AddFiles,
         {"Add HTML Files", "Add .html/.htm files to the list", "Add .html/.htm files"}},
        {Cmd::AddFolder,
         {"Add Folder", "Add all .html/.htm files in specified folder",
          "Add .html/.htm files in specified folder"}},
        {Cmd::Start, {"Start", "Start performing tasks", "Start performing tasks (Ctrl+S)"}},
        {Cmd::Stop, {"Stop", "Stop performing tasks", "Stop performing tasks (Ctrl+T)"}},
        {Cmd::DeleteSelected,
         {"Delete", "Delete all selected items from the list", "Delete selected items (Delete)"}},
        {Cmd::DeleteAll,
         {"Delete All", "Delete all items from the list", "Delete all items (Ctrl+Delete)"}},
        {Cmd::More, {"", "", "More commands"}},
        {Cmd::MainMenu, {"", "", "Main menu"}},
        {Cmd::Paste, {"Paste URL", "", ""}},
        {Cmd::ImportList, {"Import URL List...", "", ""}},
        {Cmd::ExportList, {"Export URL List...", "", ""}},
        {Cmd::OpenPdf, {"Open PDF File", "", ""}},
        {Cmd::OpenAllPdfs, {"Open All PDF Files", "", ""}},
        {Cmd::ShowInFolder, {"Show in Folder", "", ""}},
        {Cmd::OpenWebPage, {"Open Web Page", "", ""}},
        {Cmd::CopyPdfName, {"Copy PDF File Name", "", ""}},
        {Cmd::CopyURL, {"Copy URL", "", ""}},
        {Cmd::CopyFailureReason, {"Copy Failure Reason", "", ""}},
        {Cmd::Rename, {"Rename destination file", "", ""}},
        {Cmd::DeleteCompleted, {"Delete Completed", "", ""}},
        {Cmd::DeleteFailed, {"Delete Failed", "", ""}},
        {Cmd::TaskSettings, {"Show task settings", "", ""}},
        {Cmd::PdfSettings, {"PDF Settings...", "", ""}},
        {Cmd::SelectAll, {"Select All", "", ""}},
        {Cmd::AutoQuit, {"Auto-quit application when completed", "", ""}},
        {Cmd::AutoShutdown, {"Auto-shutdown computer when completed", "", ""}},
        {Cmd::ShowOptionsBar, {"Show Options Bar", "", ""}},
        {Cmd::ShowStatusBar, {"Show Status Bar", "", ""}},
        {Cmd::ShowDropBox, {"Show Drop Box", "", ""}},
        {Cmd::MainWindow, {"Main Window", "", ""}},
        {Cmd::AppSettings, {"App Settings...", "", ""}},
        {Cmd::CheckForUpdates, {"Check for Updates...", "", ""}},
        {Cmd::EmailUs, {"Email Us", "", ""}},
        {Cmd::WebSite, {"Web Site", "", ""}},
        {Cmd::About, {"About...", "", ""}},
    };
    // An id without a row, such as Cmd::Exit or Cmd::TestConnection, gives three empty strings.
    return texts.value(id);
}

// A key changed here must also be changed by hand in the tool tip: Start returns Ctrl+S and its
// tip says "(Ctrl+S)".
QKeySequence CommandKeys(int id) {
    switch (id) {
    case Cmd::Start:
        return QKeySequence(Qt::CTRL | Qt::Key_S);
    case Cmd::Stop:
        return QKeySequence(Qt::CTRL | Qt::Key_T);
    case Cmd::SelectAll:
        return QKeySequence(Qt::CTRL | Qt::Key_A);
    case Cmd::Rename:
        return QKeySequence(Qt::Key_F2);
    // PastePageURLs, PasteSiteURL and PasteFiles name Ctrl+V in their tips but get no key here:
    // the sequence belongs to Paste alone.
    case Cmd::Paste:
        return QKeySequence(Qt::CTRL | Qt::Key_V);
    case Cmd::DeleteSelected:
        return QKeySequence(Qt::Key_Delete);
    case Cmd::DeleteAll:
        return QKeySequence(Qt::CTRL | Qt::Key_Delete);
    case Cmd::Exit:
        return QKeySequence(Qt::CTRL | Qt::Key_Q);
    // An empty sequence stands for "no key"; callers can test it with isEmpty().
    default:
        return QKeySequence();
    }
}
