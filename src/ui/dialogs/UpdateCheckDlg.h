#pragma once

#include "update/UpdateCheck.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class CZinniaLinkButton;

// The manual check's progress: "Checking..." and a moving bar while the update file is
// fetched; Cancel asks the fetch to end and waits for it; then the answer, or closes.
class CUpdateCheckDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUpdateCheckDlg(std::shared_ptr<CUpdateCheck> check, QWidget* parent = nullptr);

    // The fetch has ended: closes when cancelled (rejected) or when a newer version is
    // published (accepted); otherwise says what came of it and waits for OK.
    void OnFinished();

    QLabel* MessageLine() const { return m_message; }
    QLabel* SecondLine() const { return m_second; }
    QProgressBar* ProgressBar() const { return m_bar; }
    QCheckBox* AutoCheckBox() const { return m_autoCheck; }
    QPushButton* Button() const { return m_button; }

    void done(int result) override;

public slots:
    void reject() override;

private:
    void OnButton();
    void Cancel();

    std::shared_ptr<CUpdateCheck> m_check;
    QLabel* m_message = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_second = nullptr;
    QCheckBox* m_autoCheck = nullptr;
    QPushButton* m_button = nullptr;
    QTimer m_timer;
    bool m_finished = false;
};

// Offers the newer version: its number as a link to the download page, the description,
// "Download New Version" (accepted) or "Cancel". The automatic-check box is kept however
// the dialog is left.
class CUpdateCheckMessageDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUpdateCheckMessageDlg(std::shared_ptr<CUpdateCheck> check, QWidget* parent = nullptr);
    void done(int result) override;

    CZinniaLinkButton* VersionLink() const { return m_version; }
    CZinniaLinkButton* WebSiteLink() const { return m_webSite; }
    QPlainTextEdit* DescriptionBox() const { return m_description; }
    QCheckBox* AutoCheckBox() const { return m_autoCheck; }
    QPushButton* DownloadButton() const { return m_download; }

private:
    std::shared_ptr<CUpdateCheck> m_check;
    CZinniaLinkButton* m_version = nullptr;
    CZinniaLinkButton* m_webSite = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QCheckBox* m_autoCheck = nullptr;
    QPushButton* m_download = nullptr;
};

// Runs update checks, one at a time: the fetch on a thread of its own, the dialogs on
// this (the user-interface) thread. Going away cancels a running fetch and waits for it.
class CUpdateChecker : public QObject {
    Q_OBJECT
public:
    explicit CUpdateChecker(QWidget* dialogParent = nullptr);
    ~CUpdateChecker() override;

    // 0 started; 1 an automatic check that is not due; 2 a check runs already (this one
    // is ignored).
    int Start(const QString& url, const QString& installedVersion, int intervalDays,
              bool automatic);
    bool IsRunning() const { return m_check != nullptr; }

    CUpdateCheckDlg* ProgressDialog() const { return m_progress; }
    CUpdateCheckMessageDlg* ResultDialog() const { return m_result; }

signals:
    // The check has ended and its automatic-check box is back in the settings.
    void finished();
    // The result dialog is shown.
    void newerVersionShown();

private:
    void OnFetched();
    void ShowResult();
    void Finish();
    void JoinWorker();

    QPointer<QWidget> m_dialogParent;
    std::shared_ptr<CUpdateCheck> m_check;
    std::thread m_worker;
    QPointer<CUpdateCheckDlg> m_progress;
    QPointer<CUpdateCheckMessageDlg> m_result;
};
