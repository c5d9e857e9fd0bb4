/*
 * Sets up the three modes on top of the shared list view, which does the adding, running and
 * deleting. Each constructor passes its mode to the base, builds the tool bar from its own command
 * ids and sets the hint text. Tasks the user adds come back through OnTaskAdded, which files their
 * source in the recent list of that mode.
 */
#include "ModeViews.h"

#include "settings/RecentLists.h"
#include "ui/common/Commands.h"
#include "ui/tasklist/TaskListCtrl.h"

#include <QApplication>

CPage2PDFView::CPage2PDFView(CPrintToPDFBrowserManager* pool, QWidget* parent)
    : CCorvalaView(TaskListMode::Page2PDF, pool, parent) {
    // Called here and not in the base constructor, because ToolButtons() is pure virtual there and
    // its override is reachable only once the base is built.
    CreateToolBar();
    ListCtrl()->SetPlaceholderText(
        QStringLiteral("Paste web page addresses here (Ctrl+V), drop links on the window, or "
                       "press \"Add Page URLs\"."));
}

// The zeros are not commands; they divide the adding, running and deleting groups.
QList<int> CPage2PDFView::ToolButtons() const {
    return {Cmd::PastePageURLs,  Cmd::AddPageURLs, 0, Cmd::Start, Cmd::Stop, 0,
            Cmd::DeleteSelected, Cmd::DeleteAll};
}

void CPage2PDFView::OnTaskAdded(CCorvalaTask* task) {
    if (!task->Options().URL().isEmpty())
        UserData().AddPageURL(task->Options().URL());
}

CSite2PDFView::CSite2PDFView(CPrintToPDFBrowserManager* pool, QWidget* parent)
    : CCorvalaView(TaskListMode::Site2PDF, pool, parent) {
    CreateToolBar();
    ListCtrl()->SetPlaceholderText(
        QStringLiteral("Paste a web site's start address here (Ctrl+V), or press \"Add Site\"."));
}

QList<int> CSite2PDFView::ToolButtons() const {
    return {Cmd::PasteSiteURL,   Cmd::AddSiteURL, 0, Cmd::Start, Cmd::Stop, 0,
            Cmd::DeleteSelected, Cmd::DeleteAll};
}

void CSite2PDFView::OnTaskAdded(CCorvalaTask* task) {
    // A task with an empty URL leaves the recent list untouched.
    if (!task->Options().URL().isEmpty())
        UserData().AddSiteURL(task->Options().URL());
}

CHTML2PDFView::CHTML2PDFView(CPrintToPDFBrowserManager* pool, QWidget* parent)
    : CCorvalaView(TaskListMode::HTML2PDF, pool, parent) {
    CreateToolBar();
    ListCtrl()->SetPlaceholderText(
        QStringLiteral("Paste or drop HTML files and folders here (Ctrl+V), or press \"Add HTML "
                       "Files\" or \"Add Folder\"."));
}

QList<int> CHTML2PDFView::ToolButtons() const {
    return {Cmd::PasteFiles,     Cmd::AddFiles, Cmd::AddFolder, 0, Cmd::Start, Cmd::Stop, 0,
            Cmd::DeleteSelected, Cmd::DeleteAll};
}

void CHTML2PDFView::OnTaskAdded(CCorvalaTask* task) {
    // In this mode URL() goes into the file path list.
    if (!task->Options().URL().isEmpty())
        UserData().AddFilePath(task->Options().URL());
}

void CHTML2PDFView::Paste() {
    // Either key alone makes recurse true, so Ctrl+V with Ctrl still held takes in subfolders.
    PasteFiles(QApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
}
