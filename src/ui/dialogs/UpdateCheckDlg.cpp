/*
 * Runs an update check and shows what came of it. CUpdateChecker::Start creates one CUpdateCheck
 * that the worker thread, the dialogs and the checker share; the thread fills it and posts
 * OnFetched back to the checker's own thread. A manual check goes on through the progress dialog's
 * finished signal, an automatic one directly, to either ShowResult or Finish. A set m_check marks
 * a check as running from Start until Finish, so it spans the time the dialogs are open.
 */
#include "UpdateCheckDlg.h"

#include "app/AppFolders.h"
#include "settings/AppSettings.h"
#include "ui/common/AppData.h"
#include "ui/controls/LinkButton.h"
#include "ui/desktop/DesktopServices.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUpdate, "corvala.update", QtInfoMsg)

namespace {
const char* const kAutoCheckText = "Auto check for updates";

// "Auto check for updates": its setting follows the box at once, so that it holds also when
// the program is closed with the dialog still open.
QCheckBox* NewAutoCheckBox(const std::shared_ptr<CUpdateCheck>& check) {
    auto* box = new QCheckBox(QString::fromLatin1(kAutoCheckText));
    box->setChecked(check->AutoCheck != 0);
    // Both places are written because Finish() copies the check's value over the setting; a change
    // made to the setting alone would be undone there. The captured pointer keeps the check alive
    // as long as the box.
    QObject::connect(box, &QCheckBox::toggled, box, [check](bool on) {
        check->AutoCheck = on ? 1 : 0;
        AppSettings().AutoCheckUpdate = on ? 1 : 0;
    });
    return box;
}
} // namespace

// ---- CUpdateCheckDlg ----

CUpdateCheckDlg::CUpdateCheckDlg(std::shared_ptr<CUpdateCheck> check, QWidget* parent)
    : QDialog(parent), m_check(std::move(check)) {
    setWindowTitle(QString::fromLatin1(kProductName));
    setWindowIcon(AppData().AppIcon);
    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(QStringLiteral("Checking..."));
    layout->addWidget(m_message);
    m_bar = new QProgressBar;
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    m_second = new QLabel;
    layout->addWidget(m_second);
    auto* row = new QHBoxLayout;
    m_autoCheck = NewAutoCheckBox(m_check);
    row->addWidget(m_autoCheck);
    row->addStretch();
    m_button = new QPushButton(QStringLiteral("Cancel"));
    // Keeps Enter from pressing Cancel while the fetch runs; OnFinished makes the button the
    // default once it says OK.
    m_button->setAutoDefault(false);
    connect(m_button, &QPushButton::clicked, this, &CUpdateCheckDlg::OnButton);
    row->addWidget(m_button);
    layout->addLayout(row);
    setMinimumWidth(fontMetrics().horizontalAdvance(u'x') * 50);

    // The bar only says that something is happening: 2 further every 100 ms, round and
    // round.
    m_timer.setInterval(100);
    // From 100 the next step would be 102, past the end, so the bar restarts at 0: 51 ticks, about
    // 5.1 seconds a round.
    connect(&m_timer, &QTimer::timeout, this,
            [this] { m_bar->setValue(m_bar->value() + 2 > 100 ? 0 : m_bar->value() + 2); });
    m_timer.start();
}

// QDialog's accept and reject come through here too, and the finished signal sent by the base
// class is what CUpdateChecker goes on from.
void CUpdateCheckDlg::done(int result) {
    // The box counts however the dialog is left.
    m_check->AutoCheck = m_autoCheck->isChecked() ? 1 : 0;
    QDialog::done(result);
}

void CUpdateCheckDlg::OnButton() {
    if (m_finished)
        accept();
    else
        Cancel();
}

void CUpdateCheckDlg::reject() {
    // Escape or the window's close button: as Cancel while the fetch runs.
    if (m_finished)
        QDialog::reject();
    else
        Cancel();
}

// The dialog stays open: the flag asks the fetch to stop, and OnFinished closes the dialog when
// the fetch has ended. Pressing Escape again just repeats these steps.
void CUpdateCheckDlg::Cancel() {
    m_check->Cancel = 2;
    m_timer.stop();
    m_button->setEnabled(false); // the fetch ends within a second; nothing more to press
}

void CUpdateCheckDlg::OnFinished() {
    m_finished = true;
    m_timer.stop();
    m_check->AutoCheck = m_autoCheck->isChecked() ? 1 : 0;
    // Tested before the error, so a cancelled fetch that also failed closes without a message.
    if (m_check->Cancel != 0) {
        done(QDialog::Rejected);
        return;
    }
    if (m_check->Error == 0 && m_check->Outcome == kUpdateNewerPublished) {
        done(QDialog::Accepted);
        return;
    }
    m_bar->hide();
    m_button->setText(QStringLiteral("OK"));
    m_button->setEnabled(true);
    m_button->setDefault(true);
    m_button->setFocus();
    if (m_check->Error != 0) {
        m_message->setText(QStringLiteral("Error: failed to get update information!"));
        m_second->setText(QStringLiteral("Please try again later."));
    } else {
        m_message->setText(QStringLiteral("You already have the newest version."));
        m_second->setText(QStringLiteral("Please check again in future."));
    }
}

// ---- CUpdateCheckMessageDlg ----

CUpdateCheckMessageDlg::CUpdateCheckMessageDlg(std::shared_ptr<CUpdateCheck> check, QWidget* parent)
    : QDialog(parent), m_check(std::move(check)) {
    const QString product = QString::fromLatin1(kProductName);
    setWindowTitle(product);
    setWindowIcon(AppData().AppIcon);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("A newer version of %1 is available:").arg(product)));
    m_version = new CZinniaLinkButton(m_check->PublishedVersion);
    m_version->SetTarget(DownloadPageUrl());
    m_version->SetHoverFont(AppData().UnderlinedFont);
    m_version->setFont(AppData().BoldFont);
    top->addWidget(m_version);
    top->addStretch();
    layout->addLayout(top);
    auto* yours = new QLabel(QStringLiteral("Your version is %1.").arg(m_check->InstalledVersion));
    yours->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(yours);
    m_description = new QPlainTextEdit;
    m_description->setReadOnly(true);
    m_description->setPlainText(m_check->Description);
    layout->addWidget(m_description, 1);
    auto* bottom = new QHBoxLayout;
    m_webSite = new CZinniaLinkButton(QStringLiteral("Visit web site"));
    m_webSite->SetTarget(QString::fromLatin1(kProductPage));
    m_webSite->SetHoverFont(AppData().UnderlinedFont);
    m_webSite->ShrinkToText();
    bottom->addWidget(m_webSite);
    m_autoCheck = NewAutoCheckBox(m_check);
    bottom->addWidget(m_autoCheck);
    bottom->addStretch();
    auto* buttons = new QDialogButtonBox;
    m_download =
        buttons->addButton(QStringLiteral("Download New Version"), QDialogButtonBox::AcceptRole);
    m_download->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    resize(fontMetrics().horizontalAdvance(u'x') * 70, fontMetrics().height() * 18);
}

void CUpdateCheckMessageDlg::done(int result) {
    m_check->AutoCheck = m_autoCheck->isChecked() ? 1 : 0;
    QDialog::done(result);
}

// ---- CUpdateChecker ----

CUpdateChecker::CUpdateChecker(QWidget* dialogParent) : m_dialogParent(dialogParent) {}

CUpdateChecker::~CUpdateChecker() {
    if (m_check)
        m_check->Cancel = 2;
    // The flag has to be set first, or this would wait for the whole fetch. The join comes before
    // the members go, because the worker holds a pointer to this object and destroying a joinable
    // std::thread ends the program.
    JoinWorker(); // a cancelled fetch ends within about a second
    delete m_progress;
    delete m_result;
}

void CUpdateChecker::JoinWorker() {
    // False before the first check and after an earlier join, so both callers can use this without
    // knowing the state.
    if (m_worker.joinable())
        m_worker.join();
}

int CUpdateChecker::Start(const QString& url, const QString& installedVersion, int intervalDays,
                          bool automatic) {
    if (m_check)
        return 2;
    // Asked before anything is created, so a refused check leaves no state behind and finished()
    // is not emitted.
    if (BeginUpdateCheck(intervalDays, automatic, QDateTime::currentSecsSinceEpoch()) != 0)
        return 1;
    m_check = std::make_shared<CUpdateCheck>(url, installedVersion, AppSettings().AutoCheckUpdate,
                                             automatic);
    if (!automatic) {
        m_progress = new CUpdateCheckDlg(m_check, m_dialogParent);
        m_progress->setWindowModality(Qt::ApplicationModal);
        // OK under "You already have the newest version." gives Accepted as well, so the outcome
        // has to be tested too. The dialog is still inside its own signal here, hence deleteLater.
        connect(m_progress, &QDialog::finished, this, [this](int result) {
            m_progress->deleteLater();
            m_progress = nullptr;
            if (result == QDialog::Accepted && m_check->Outcome == kUpdateNewerPublished)
                ShowResult();
            else
                Finish();
        });
        m_progress->show();
    }
    // The check holds everything the fetch needs; this object outlives the thread, whose
    // last act is to post the end of the fetch here.
    std::shared_ptr<CUpdateCheck> check = m_check;
    // Assigning to a std::thread that is still joinable would end the program; OnFetched joins the
    // previous one before Finish() lets a new check start.
    m_worker = std::thread([this, check] {
        check->Run();
        // Queued, so OnFetched runs on the thread of this object; called directly it would touch
        // widgets from the worker and try to join itself.
        QMetaObject::invokeMethod(this, &CUpdateChecker::OnFetched, Qt::QueuedConnection);
    });
    return 0;
}

void CUpdateChecker::OnFetched() {
    // The join also makes the worker's results in the check complete and visible before they are
    // read below.
    JoinWorker();
    if (!m_check)
        return;
    if (m_check->Cancel != 0)
        qCInfo(lcUpdate, "The update check was cancelled.");
    else if (m_check->Error != 0)
        qCInfo(lcUpdate, "The update check failed: %s gave no update information.",
               qPrintable(m_check->Url));
    else
        qCInfo(lcUpdate, "Update check: %s is published, this is %s.",
               qPrintable(m_check->PublishedVersion), qPrintable(m_check->InstalledVersion));
    if (m_progress) {
        // This can close the dialog at once, which runs the finished handler, clears m_progress
        // and may reset m_check, so nothing may follow it.
        m_progress->OnFinished(); // its end goes on from there
        return;
    }
    // Automatic: nothing is shown unless there is something newer.
    if (m_check->Cancel == 0 && m_check->Error == 0 && m_check->Outcome == kUpdateNewerPublished)
        ShowResult();
    else
        Finish();
}

void CUpdateChecker::ShowResult() {
    m_result = new CUpdateCheckMessageDlg(m_check, m_dialogParent);
    m_result->setWindowModality(Qt::ApplicationModal);
    connect(m_result, &QDialog::finished, this, [this](int result) {
        m_result->deleteLater();
        m_result = nullptr;
        if (result == QDialog::Accepted)
            OpenWithDesktop(QUrl(DownloadPageUrl()));
        Finish();
    });
    m_result->show();
    qCInfo(lcUpdate, "A newer version of %s is available: %s.", kProductName,
           qPrintable(m_check->PublishedVersion));
    // Emitted after show(), so a receiver finds the dialog through ResultDialog() already visible.
    emit newerVersionShown();
}

void CUpdateChecker::Finish() {
    // The setting is saved before the check is dropped, and the signal comes last, so a receiver
    // sees IsRunning() false and can call Start() again at once.
    AppSettings().AutoCheckUpdate = m_check->AutoCheck != 0 ? 1 : 0;
    m_check.reset();
    emit finished();
}
