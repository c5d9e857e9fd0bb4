#pragma once

#include "ui/views/CorvalaView.h"

// "Web Page to PDF": a list of page addresses, one PDF each.
class CPage2PDFView : public CCorvalaView {
    Q_OBJECT
public:
    explicit CPage2PDFView(CPrintToPDFBrowserManager* pool, QWidget* parent = nullptr);
    QString ModeTitle() const override { return QStringLiteral("Web Page to PDF"); }
    QList<int> ToolButtons() const override;

protected:
    void OnTaskAdded(CCorvalaTask* task) override;
};

// "Web Site to PDF": start addresses whose sites are crawled.
class CSite2PDFView : public CCorvalaView {
    Q_OBJECT
public:
    explicit CSite2PDFView(CPrintToPDFBrowserManager* pool, QWidget* parent = nullptr);
    QString ModeTitle() const override { return QStringLiteral("Web Site to PDF"); }
    QList<int> ToolButtons() const override;

protected:
    void OnTaskAdded(CCorvalaTask* task) override;
};

// "HTML File to PDF": local files; Ctrl+V pastes files, and PDFs may go beside them.
class CHTML2PDFView : public CCorvalaView {
    Q_OBJECT
public:
    explicit CHTML2PDFView(CPrintToPDFBrowserManager* pool, QWidget* parent = nullptr);
    QString ModeTitle() const override { return QStringLiteral("HTML File to PDF"); }
    QList<int> ToolButtons() const override;

protected:
    void OnTaskAdded(CCorvalaTask* task) override;
    void Paste() override;
};
