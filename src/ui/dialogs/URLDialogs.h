#pragma once

#include "ui/controls/RecentComboBox.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

// The base of the URL entry dialogs: the application icon, an "Always On Top" switch kept
// in "AlwaysOnTopURLDlg", and moving by dragging anywhere inside the dialog.
class CTaskDlgMinTemplate : public QDialog {
    Q_OBJECT
public:
    explicit CTaskDlgMinTemplate(QWidget* parent);
    ~CTaskDlgMinTemplate() override;
    bool AlwaysOnTop() const { return m_alwaysOnTop; }
    void SetAlwaysOnTop(bool on);
    QCheckBox* AlwaysOnTopCheck() const { return m_topCheck; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QCheckBox* m_topCheck;

private:
    bool m_alwaysOnTop;
};

// "Add Web Page URLs": any number of addresses, one per line.
class CURLDlg_MT : public CTaskDlgMinTemplate {
    Q_OBJECT
public:
    // Starts with `text`, or with the clipboard when it holds an address.
    explicit CURLDlg_MT(QWidget* parent, const QString& text = QString());
    QStringList GetURLs() const;
    QPlainTextEdit* Edit() const { return m_edit; }

private:
    QPlainTextEdit* m_edit;
};

// "Add Web Site": one start address, with the recent site addresses to choose from.
class CURLDlg_ST : public CTaskDlgMinTemplate {
    Q_OBJECT
public:
    explicit CURLDlg_ST(QWidget* parent, const QString& text = QString());
    QString URL() const;
    QComboBox* Box() const { return m_box; }

private:
    void FillRecent();
    CRecentComboBox* m_box;
};

// The lines of a URL box: split at line feeds (else carriage returns), trimmed, empty ones
// left out; duplicates stay.
QStringList SplitURLs(const QString& text);
// Whether a text starts with a valid URL scheme ("http:", "file:" ...).
bool LooksLikeURL(const QString& text);
// The clipboard's text when it is an address, else empty.
QString ClipboardURL();
