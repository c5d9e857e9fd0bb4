/*
 * Shows the application settings on two tab pages and writes them back on OK. Each page loads its
 * controls from AppSettings() when constructed and sets a flag when first shown; the sheet's
 * accept calls Apply just for pages with that flag. Cancel calls no Apply, but the buttons that
 * clear recent lists act at once. The Internet page also runs a connection test on a worker
 * thread, which hands its result back to the page's own thread through the event queue.
 */
#include "SettingsSheet.h"

#include "net/ConnectionTest.h"
#include "net/Proxy.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "ui/common/AppData.h"
#include "ui/common/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The policies of the four radios, in order.
constexpr EExistingFile kOverwriteValues[] = {EExistingFile::Ask, EExistingFile::NewName,
                                              EExistingFile::Replace, EExistingFile::Skip};

// Nine digits at most keep the value below the int limit (999999999 against 2147483647), so toInt
// on typed text cannot overflow. Empty text is accepted and reads as 0. The parent owns the
// validator.
QValidator* DigitsOnly(QObject* parent) {
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")),
                                           parent);
}

} // namespace

// ---- CSettingsPage1 ----

CSettingsPage1::CSettingsPage1(QWidget* parent) : QWidget(parent) {
    // Values are read once, here; later changes to the settings do not reach an open page.
    const CAppSettings& settings = AppSettings();
    auto* layout = new QVBoxLayout(this);
    m_autoCheck = new QCheckBox(QStringLiteral("Check for application updates automatically "));
    m_autoCheck->setChecked(settings.AutoCheckUpdate != 0);
    layout->addWidget(m_autoCheck);

    auto* recent = new QGridLayout;
    m_rememberURLs = new QCheckBox(QStringLiteral("Remember recent URLs"));
    m_rememberURLs->setChecked(settings.RememberRecentURLs != 0);
    m_clearURLs = new QPushButton(QStringLiteral("Clear Recent URLs"));
    m_rememberFolders = new QCheckBox(QStringLiteral("Remember recent folders"));
    m_rememberFolders->setChecked(settings.RememberRecentFolders != 0);
    m_clearFolders = new QPushButton(QStringLiteral("Clear Recent Folders"));
    recent->addWidget(m_rememberURLs, 0, 0);
    recent->addWidget(m_clearURLs, 0, 1);
    recent->addWidget(m_rememberFolders, 1, 0);
    recent->addWidget(m_clearFolders, 1, 1);
    // The empty third column takes the spare width, which keeps the buttons next to their boxes.
    recent->setColumnStretch(2, 1);
    layout->addLayout(recent);
    connect(m_rememberURLs, &QCheckBox::toggled, this, &CSettingsPage1::UpdateButtons);
    connect(m_rememberFolders, &QCheckBox::toggled, this, &CSettingsPage1::UpdateButtons);
    // Cleared at once and for good, whatever the sheet's end.
    connect(m_clearURLs, &QPushButton::clicked, this, [] { UserData().ClearRecentURLs(); });
    connect(m_clearFolders, &QPushButton::clicked, this, [] { UserData().ClearRecentFolders(); });

    layout->addSpacing(fontMetrics().height() / 2);
    layout->addWidget(new QLabel(QStringLiteral("If a PDF file already exists:")));
    m_overwrite = new QButtonGroup(this);
    // The order must match kOverwriteValues, because the loop index becomes the radio's id and
    // Apply uses that id to pick the policy.
    const char* const texts[] = {"Prompt", "Always generate a new name automatically",
                                 "Always overwrite the existing file", "Always skip the task"};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(texts[i]));
        m_overwrite->addButton(radio, i);
        layout->addWidget(radio);
    }
    // A stored policy that matches none of the entries 1 to 3 shows as 0, "Prompt".
    int index = 0;
    for (int i = 1; i < 4; ++i) {
        if (settings.Overwrite.load() == kOverwriteValues[i])
            index = i;
    }
    m_overwrite->button(index)->setChecked(true);
    layout->addStretch();
    // The boxes were ticked before their signals were connected, so the buttons have to be brought
    // into line once by hand.
    UpdateButtons();
}

// A page inside a tab widget gets this event when its tab becomes visible, so the flag tells
// whether the user has had the page in view. It is never reset.
void CSettingsPage1::showEvent(QShowEvent* event) {
    m_shown = true;
    UpdateButtons();
    QWidget::showEvent(event);
}

void CSettingsPage1::UpdateButtons() {
    m_clearURLs->setEnabled(m_rememberURLs->isChecked());
    m_clearFolders->setEnabled(m_rememberFolders->isChecked());
}

// checkedId is -1 when no radio is checked; that becomes 0, which keeps the result usable as an
// index into kOverwriteValues.
int CSettingsPage1::OverwriteIndex() const {
    return std::max(0, m_overwrite->checkedId());
}

// Returns null for an index that has no radio.
QRadioButton* CSettingsPage1::OverwriteRadio(int index) const {
    return qobject_cast<QRadioButton*>(m_overwrite->button(index));
}

void CSettingsPage1::Apply() {
    CAppSettings& settings = AppSettings();
    settings.AutoCheckUpdate = m_autoCheck->isChecked() ? 1 : 0;
    settings.RememberRecentURLs = m_rememberURLs->isChecked() ? 1 : 0;
    // The list is emptied on every OK with the box off, not only when the box has just been
    // cleared.
    if (!settings.RememberRecentURLs)
        UserData().ClearRecentURLs();
    settings.RememberRecentFolders = m_rememberFolders->isChecked() ? 1 : 0;
    if (!settings.RememberRecentFolders)
        UserData().ClearRecentFolders();
    settings.Overwrite = kOverwriteValues[OverwriteIndex()];
}

// ---- CSettingsPage2 ----

CSettingsPage2::CSettingsPage2(QWidget* parent) : QWidget(parent) {
    const CAppSettings& settings = AppSettings();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("How does this computer connect to the internet?")));
    m_connection = new QButtonGroup(this);
    const char* const texts[] = {"Use the proxy settings of the environment",
                                 "Direct connection (no proxy)", "Manual proxy configuration:"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(texts[i]));
        m_connection->addButton(radio, i);
        layout->addWidget(radio);
    }
    // A stored type outside 0 to 2, such as 7, selects radio 0. If the page is shown and OK
    // pressed, 0 replaces the 7.
    const int type =
        settings.ConnectionType >= 0 && settings.ConnectionType <= 2 ? settings.ConnectionType : 0;
    m_connection->button(type)->setChecked(true);
    // Fires for the radio being left as well as the one being chosen. UpdateProxyFields depends on
    // nothing but the checked radio, so the extra call changes nothing.
    connect(m_connection, &QButtonGroup::idToggled, this, &CSettingsPage2::UpdateProxyFields);

    auto* proxy = new QHBoxLayout;
    proxy->addSpacing(fontMetrics().height() * 3 / 2);
    m_serverLabel = new QLabel(QStringLiteral("Proxy server:"));
    m_server = new QLineEdit(settings.ProxyServer);
    m_serverLabel->setBuddy(m_server);
    m_portLabel = new QLabel(QStringLiteral("Port:"));
    m_port = new QLineEdit(QString::number(settings.ProxyPort));
    m_port->setValidator(DigitsOnly(m_port));
    m_port->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0")) * 8 + 12);
    m_portLabel->setBuddy(m_port);
    proxy->addWidget(m_serverLabel);
    proxy->addWidget(m_server, 1);
    proxy->addWidget(m_portLabel);
    proxy->addWidget(m_port);
    layout->addLayout(proxy);

    auto* testRow = new QHBoxLayout;
    m_test = new QPushButton(QStringLiteral("Test Internet Connection"));
    connect(m_test, &QPushButton::clicked, this, &CSettingsPage2::StartTest);
    testRow->addWidget(m_test);
    testRow->addStretch();
    layout->addLayout(testRow);

    // Kept, never shown: the stored value goes back as it came.
    auto* maxLabel = new QLabel(QStringLiteral("Max number of simultaneous tasks (1-50):"), this);
    maxLabel->hide();
    // A child of the page but in no layout. Apply parses the number back out of this text, so the
    // edit must exist even though it is hidden.
    m_maxTasks = new QLineEdit(QString::number(settings.MaxSimultaneousTasks), this);
    m_maxTasks->setValidator(DigitsOnly(m_maxTasks));
    m_maxTasks->hide();
    layout->addStretch();
    UpdateProxyFields();
}

CSettingsPage2::~CSettingsPage2() {
    // A test still running is told to end (within about a second) and waited for.
    m_cancelTest = 1;
    // Destroying a std::thread that is still joinable ends the program, and the worker uses this
    // page's members, so the join has to finish before they go. A result still waiting in the
    // event queue is dropped by Qt together with its receiver.
    if (m_tester.joinable())
        m_tester.join();
}

void CSettingsPage2::showEvent(QShowEvent* event) {
    m_shown = true;
    UpdateProxyFields();
    QWidget::showEvent(event);
}

int CSettingsPage2::ConnectionType() const {
    return std::max(0, m_connection->checkedId());
}

QRadioButton* CSettingsPage2::ConnectionRadio(int type) const {
    return qobject_cast<QRadioButton*>(m_connection->button(type));
}

// Disabled fields keep their text, and Apply stores it for every connection type, so a manual
// proxy survives a switch to another type and back.
void CSettingsPage2::UpdateProxyFields() {
    const bool manual = ConnectionType() == 2;
    for (QWidget* widget : {static_cast<QWidget*>(m_serverLabel), static_cast<QWidget*>(m_server),
                            static_cast<QWidget*>(m_portLabel), static_cast<QWidget*>(m_port)})
        widget->setEnabled(manual);
}

void CSettingsPage2::StartTest() {
    // joinable() serves as the "test running" mark, also for IsTesting(). It stays true after the
    // worker has returned, until OnTestEnded joins it, so a second test cannot start before the
    // first result is handled.
    if (m_tester.joinable())
        return;
    // The values on the page, saved or not.
    const int type = ConnectionType();
    // Copied here because widgets may be used only on the user-interface thread; the worker gets
    // its own copies, and edits made during the test do not affect it.
    const QString server = m_server->text();
    const int port = m_port->text().toInt();
    m_test->setEnabled(false);
    m_test->setText(QStringLiteral("Testing..."));
    setCursor(Qt::BusyCursor);
    // Cleared before the thread starts, since the worker is given a pointer to this flag.
    m_cancelTest = 0;
    // Off the user-interface thread, so the window keeps answering for up to two attempts.
    m_tester = std::thread([this, type, server, port] {
        QString reason;
        const bool succeeded =
            TestInternetConnection(type, server, port, &m_cancelTest, &reason) == 0;
        // Runs OnTestEnded on the page's thread, where touching widgets is allowed. The call is
        // queued, so it needs a running event loop; result and reason travel as copies.
        QMetaObject::invokeMethod(
            this, [this, succeeded, reason] { OnTestEnded(succeeded, reason); },
            Qt::QueuedConnection);
    });
}

void CSettingsPage2::OnTestEnded(bool succeeded, const QString& reason) {
    // Posting this call was the worker's last step, so the wait is short. Joining first also means
    // IsTesting() is already false while the message is shown and when testFinished is emitted.
    if (m_tester.joinable())
        m_tester.join();
    unsetCursor();
    m_test->setText(QStringLiteral("Test Internet Connection"));
    m_test->setEnabled(true);
    ShowMessageBox(this, PageConnectionTestText(succeeded, reason),
                   succeeded ? QMessageBox::Information : QMessageBox::Warning);
    emit testFinished(succeeded);
}

// Empty port text is stored as 0, and the server text is stored just as typed.
void CSettingsPage2::Apply() {
    CAppSettings& settings = AppSettings();
    settings.ConnectionType = ConnectionType();
    settings.ProxyServer = m_server->text();
    settings.ProxyPort = m_port->text().toInt();
    settings.MaxSimultaneousTasks = m_maxTasks->text().toInt();
}

// ---- CSettingsSheet ----

CSettingsSheet::CSettingsSheet(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    setWindowIcon(AppData().AppIcon);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget;
    // Created without a parent; the tab widget takes ownership in addTab.
    m_general = new CSettingsPage1;
    m_internet = new CSettingsPage2;
    m_tabs->addTab(m_general, QStringLiteral("General"));
    m_tabs->addTab(m_internet, QStringLiteral("Internet"));
    layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Reaches the sheet's own accept through the virtual call, so the pages are applied before the
    // dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CSettingsSheet::accept() {
    // A page the user never opened keeps its settings as they were.
    if (m_general->WasShown())
        m_general->Apply();
    if (m_internet->WasShown())
        m_internet->Apply();
    QDialog::accept();
}
