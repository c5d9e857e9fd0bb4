#include "ModeViews.h"

#include "settings/RecentLists.h"
#include "ui/common/Commands.h"

#include <QApplication>

CPage2PDFView::CPage2PDFView(CPrintToPDFBrowserManager* pool, QWidget* parent)
    : CCorvalaView(TaskListMode::Page2PDF, pool, parent) {
    CreateToolBar();
}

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
}

QList<int> CSite2PDFView::ToolButtons() const {
    return {Cmd::PasteSiteURL,   Cmd::AddSiteURL, 0, Cmd::Start, Cmd::Stop, 0,
            Cmd::DeleteSelected, Cmd::DeleteAll};
}

void CSite2PDFView::OnTaskAdded(CCorvalaTask* task) {
    if (!task->Options().URL().isEmpty())
        UserData().AddSiteURL(task->Options().URL());
}

CHTML2PDFView::CHTML2PDFView(CPrintToPDFBrowserManager* pool, QWidget* parent)
    : CCorvalaView(TaskListMode::HTML2PDF, pool, parent) {
    CreateToolBar();
}

QList<int> CHTML2PDFView::ToolButtons() const {
    return {Cmd::PasteFiles,     Cmd::AddFiles, Cmd::AddFolder, 0, Cmd::Start, Cmd::Stop, 0,
            Cmd::DeleteSelected, Cmd::DeleteAll};
}

void CHTML2PDFView::OnTaskAdded(CCorvalaTask* task) {
    if (!task->Options().URL().isEmpty())
        UserData().AddFilePath(task->Options().URL());
}

void CHTML2PDFView::Paste() {
    PasteFiles(QApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
}
