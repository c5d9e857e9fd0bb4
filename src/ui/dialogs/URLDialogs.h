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
    // Closes with OK only when every line is a web address; else says which are not and
    // stays open.
    void accept() override;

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
    // Closes with OK when the box is empty or holds a web address; else says so and stays open.
    void accept() override;

private:
    void FillRecent();
    CRecentComboBox* m_box;
};

// The lines of a URL box: split at line feeds (else carriage returns), trimmed, empty ones
// left out; duplicates stay.
QStringList SplitURLs(const QString& text);
// The starting text of "Add Web Site" from the clipboard: its text when that is a web
// address; of a text of several lines, the first when that line is one; else empty.
QString ClipboardURL();
// The same for "Add Web Page URLs", which takes one address a line: every line when each is
// a web address, else what ClipboardURL gives.
QString ClipboardURLs();
// What the lists say of lines they do not take for web addresses (naming the first few).
QString NotWebAddressMessage(const QStringList& refused);
