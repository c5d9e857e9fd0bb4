/*
 * Joins three list views, the frame pool they share, the menus and the drop box into one main
 * window. Commands from the menu, the shortcuts and the box end in OnMenuCommand or in
 * ExecuteCommand of the view on show, while added addresses and files go to a fixed list whichever
 * tab is open. Closing takes two passes when a list is running: closeEvent stops the runs and
 * refuses, then OnRunStateChanged closes again once none is left. SaveAndStop does the final
 * storing once, guarded by m_saved, and m_closing keeps runs that end on the way out from causing
 * notices or end-of-run actions.
 */
#include "MainFrame.h"

#include "app/AppFolders.h"
#include "app/SingleInstance.h"
#include "browser/BrowserEnvironment.h"
#include "net/ConnectionTest.h"
#include "net/Proxy.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "tasks/ListRunner.h"
#include "tasks/TaskList.h"
#include "ui/bars/ControlBars.h"
#include "ui/common/AppData.h"
#include "ui/common/Commands.h"
#include "ui/common/MessageBox.h"
#include "ui/desktop/DesktopServices.h"
#include "ui/desktop/Notifications.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/FileExistsDlg.h"
#include "ui/dialogs/SettingsSheet.h"
#include "ui/dialogs/UpdateCheckDlg.h"
#include "ui/views/ModeViews.h"
#include "ui/window/DropBox.h"

#include "util/Spawn.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

struct CTabInfo {
    QString Text;
    QString Tip;
};

// The position here becomes the tab's index, and SetActiveTab uses that same index for the stack,
// which is filled in the order of m_views. A new order here needs the same order there.
const CTabInfo kTabs[3] = {
    {QStringLiteral("Web Page to PDF"), QStringLiteral("Convert URLs to PDF in batch mode")},
    {QStringLiteral("Web Site to PDF"), QStringLiteral("Convert an entire web site to PDF")},
    {QStringLiteral("HTML File to PDF"),
     QStringLiteral("Convert local HTML files to PDF in batch mode")}};

} // namespace

// The order of the steps matters: the pool and the prompt exist before the views that receive
// them, and the views exist before the first SetActiveTab, which reads the active one through
// UpdateStatus.
CMainFrame::CMainFrame(CBrowserEnvironment* browser) {
    setWindowTitle(QString::fromLatin1(kProductName));
    setWindowIcon(AppData().AppIcon);
    setFont(AppData().NormalFont);
    setAcceptDrops(true);
    RestoreGeometry();

    // Handed to the control bar while still empty; BuildMenu fills the same object later.
    m_mainMenu = new QMenu(this);
    m_controlBar = new CMainControlBar(m_mainMenu, this);
    for (const CTabInfo& tab : kTabs) {
        const int index = m_controlBar->Tabs()->addTab(tab.Text);
        m_controlBar->Tabs()->setTabToolTip(index, tab.Tip);
    }
    setMenuWidget(m_controlBar);

    m_statusBar = new CMyStatusBar(this);
    setStatusBar(m_statusBar);

    // As many frames as tasks may convert at once over all three lists.
    m_pool.Create(std::clamp(AppSettings().MaxSimultaneousTasks, 1, 32), browser);
    m_prompt = new CFileExistsPromptGui(this);
    m_updates = new CUpdateChecker(this);
    m_notifier = new CDesktopNotifier(this);
    // The box is built before the stack and the views. That works because its constructor only
    // stores this callback; ContextMenu calls it later, so it answers for the tab active at that
    // moment.
    m_dropBox = std::make_unique<CDropBox>([this](int id) {
        const CCorvalaView* view = ActiveView();
        return view && view->IsCommandEnabled(id);
    });
    // Acted on once the box's menu has returned: "Exit" ends the box, and its menu, with the
    // window.
    connect(m_dropBox.get(), &CDropBox::commandChosen, this, &CMainFrame::OnMenuCommand,
            Qt::QueuedConnection);
    // The box leaves the window where it is: it says itself what came of a drop.
    connect(m_dropBox.get(), &CDropBox::urlTextDropped, this, [this](const QString& text) {
        // The count is taken before adding, so that AddedNotice can tell how many tasks the drop
        // really brought. The connection is direct, so SayAdded is reached while the box is still
        // inside its dropEvent.
        const int before = m_views[PageTab]->TaskList()->TaskCount();
        AddURLs(text);
        m_dropBox->SayAdded(AddedNotice(PageTab, before, false));
    });
    connect(m_dropBox.get(), &CDropBox::filesDropped, this,
            [this](const QStringList& paths, bool recurse) {
                const int before = m_views[HtmlTab]->TaskList()->TaskCount();
                AddDroppedFiles(paths, recurse);
                m_dropBox->SayAdded(AddedNotice(HtmlTab, before, true));
            });

    m_stack = new QStackedWidget(this);
    m_views[PageTab] = new CPage2PDFView(&m_pool);
    m_views[SiteTab] = new CSite2PDFView(&m_pool);
    m_views[HtmlTab] = new CHTML2PDFView(&m_pool);
    for (CCorvalaView* view : m_views) {
        // The stack becomes the view's parent here. The destructor still deletes the views itself,
        // to control when they go.
        m_stack->addWidget(view);
        view->SetFileExistsPrompt(m_prompt);
        connect(view, &CCorvalaView::statusPrompt, this, [this](const QString& text) {
            if (text.isEmpty())
                m_statusBar->clearMessage();
            else
                m_statusBar->showMessage(text);
        });
        // Said where the user looks next, until the next prompt takes its place.
        connect(view, &CCorvalaView::notice, m_statusBar,
                [this](const QString& text) { m_statusBar->showMessage(text); });
        connect(view, &CCorvalaView::runStateChanged, this, &CMainFrame::OnRunStateChanged);
        // Only the shown list's state is on show.
        connect(view, &CCorvalaView::stateChanged, this, [this, view] {
            if (view == ActiveView())
                UpdateStatus();
        });
        // A long run that ends while the user is elsewhere is said on the desktop.
        connect(view, &CCorvalaView::runFinished, this,
                [this, view](int converted, int failed, const QString& folder) {
                    // How it went stays in the bar until the list's next run, in place
                    // of the tip of the button that started it.
                    m_runOutcomes[view] =
                        converted + failed > 0
                            ? CDesktopNotifier::RunEndedText(view->ModeTitle(), converted, failed)
                            : QString();
                    // The outcome is stored before this point because UpdateStatus reads it. For a
                    // list that is not on show it waits in m_runOutcomes until its tab is chosen.
                    if (view == ActiveView()) {
                        m_statusBar->clearMessage();
                        UpdateStatus();
                    }
                    // A run that handled nothing (0 converted, 0 failed) leaves an empty outcome
                    // and raises no desktop notice.
                    if (!m_closing && !isActiveWindow() && converted + failed > 0)
                        m_notifier->RunEnded(view->ModeTitle(), converted, failed, folder);
                });
        // What holds for every list reaches the runs of the others too.
        connect(view, &CCorvalaView::pdfSettingsChanged, this, [this](const PDFSettings& pdf) {
            for (CCorvalaView* each : m_views)
                each->Runner()->SetPdfSettings(pdf);
        });
        connect(view, &CCorvalaView::existingFilePolicyChosen, this, [this](EExistingFile policy) {
            for (CCorvalaView* each : m_views)
                each->Runner()->SetExistingFilePolicy(policy);
        });
    }
    setCentralWidget(m_stack);
    BuildMenu();

    // Connected only now because the first tab added to an empty QTabBar becomes current and emits
    // currentChanged; connected earlier, SetActiveTab would have run before the stack and the
    // views existed.
    connect(m_controlBar->Tabs(), &QTabBar::currentChanged, this, &CMainFrame::SetActiveTab);
    // The lists' keys work wherever the focus is in the window (Delete is the list's own);
    // a text box that has the focus keeps Ctrl+V and Ctrl+A for its own text.
    for (int id : {Cmd::SelectAll, Cmd::Rename, Cmd::Start, Cmd::Stop, Cmd::Paste}) {
        auto* shortcut = new QShortcut(CommandKeys(id), this);
        // The view is looked up when the key is pressed, so one shortcut serves whichever list is
        // on show.
        connect(shortcut, &QShortcut::activated, this,
                [this, id] { ActiveView()->ExecuteCommand(id); });
    }
    auto* quit = new QShortcut(CommandKeys(Cmd::Exit), this);
    // Goes through close() like the other ways out, so that closeEvent can stop the runs first.
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    // The keyboard's way to the main menu and between the tabs.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, &CMainFrame::OpenMainMenu);
    // Shift+Tab can reach Qt as Backtab, with or without the Shift modifier, or as Tab with Shift;
    // each form is bound so that stepping back works in all these cases.
    const std::pair<QKeySequence, int> tabKeys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
    for (const auto& [keys, step] : tabKeys) {
        auto* shortcut = new QShortcut(keys, this);
        // Adding 3 keeps the left side of % from going negative: from tab 0 a step of -1 gives (0
        // + 3 - 1) % 3 = 2, and from tab 2 a step of 1 gives 6 % 3 = 0.
        connect(shortcut, &QShortcut::activated, this,
                [this, step = step] { SetActiveTab((ActiveTab() + 3 + step) % 3); });
    }
    m_controlBar->Tabs()->setFocusPolicy(Qt::TabFocus);
    qApp->installEventFilter(this); // Alt pressed and released alone opens the menu
    // Never so small that the menu button covers a tab, or that the list has no room for
    // a few rows.
    setMinimumSize(std::max(minimumSizeHint().width(), m_controlBar->minimumSizeHint().width()),
                   std::max(minimumSizeHint().height(), 400));

    m_statusBar->setVisible(AppSettings().ShowStatusBar);
    if (AppSettings().AlwaysOnTopMainWindow)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // SetActiveTab ignores an index outside 0 to 2, so tab 0 is chosen first: a stored value such
    // as 7 then leaves the bar and the stack agreeing on a valid tab.
    SetActiveTab(0);
    SetActiveTab(AppSettings().ActiveTab);

    UpdateStatus();
}

CMainFrame::~CMainFrame() {
    // Does nothing if closeEvent has already been through it; otherwise the state is stored here,
    // while the views still exist.
    SaveAndStop();
    // Views (and their tasks) go before the frames they used.
    for (CCorvalaView*& view : m_views) {
        // Deleting a child widget also takes it out of its parent, so the stack will not delete it
        // a second time.
        delete view;
        view = nullptr;
    }
    m_pool.DestroyAll();
}

CCorvalaView* CMainFrame::View(int tab) const {
    return tab >= 0 && tab < 3 ? m_views[tab] : nullptr;
}

CCorvalaView* CMainFrame::ActiveView() const {
    return m_views[ActiveTab()];
}

int CMainFrame::ActiveTab() const {
    const int index = m_stack->currentIndex();
    // An empty stack reports -1; falling back to 0 keeps the result usable as an index into
    // m_views.
    return index >= 0 && index < 3 ? index : 0;
}

void CMainFrame::SetActiveTab(int index) {
    if (index < 0 || index > 2)
        return;
    // Setting the bar's index emits currentChanged, which calls this method again. The inner call
    // finds the indexes equal, so the recursion ends there; it switches the stack, and the outer
    // call then repeats the same values without effect.
    if (m_controlBar->Tabs()->currentIndex() != index)
        m_controlBar->Tabs()->setCurrentIndex(index); // comes back here
    m_stack->setCurrentIndex(index);
    UpdateStatus();
}

// The action is also entered in m_menuActions under its id, where the handler for aboutToShow
// finds it to set its check mark.
QAction* CMainFrame::AddMenuAction(int id, bool checkable) {
    auto* action = new QAction(CommandText(id).Text, this);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, id] { OnMenuCommand(id); });
    m_menuActions.insert(id, action);
    m_mainMenu->addAction(action);
    return action;
}

void CMainFrame::BuildMenu() {
    AddMenuAction(Cmd::AutoQuit, true);
    AddMenuAction(Cmd::AutoShutdown, true);
    m_mainMenu->addSeparator();
    AddMenuAction(Cmd::ShowOptionsBar, true);
    AddMenuAction(Cmd::ShowStatusBar, true);
    AddMenuAction(Cmd::ShowDropBox, true);
    // The window manager offers no system menu to extend, so the switch lives here.
    auto* onTop = new QAction(QStringLiteral("Always On Top"), this);
    onTop->setCheckable(true);
    // Takes the new check state from the action and bypasses OnMenuCommand, which has no case for
    // this id. The other checkable items flip the current setting or visibility instead.
    connect(onTop, &QAction::triggered, this, [this](bool on) { SetAlwaysOnTop(on); });
    m_menuActions.insert(Cmd::AlwaysOnTop, onTop);
    m_mainMenu->addAction(onTop);
    m_mainMenu->addSeparator();
    AddMenuAction(Cmd::PdfSettings);
    AddMenuAction(Cmd::AppSettings);
    m_mainMenu->addSeparator();
    AddMenuAction(Cmd::CheckForUpdates);
    AddMenuAction(Cmd::EmailUs);
    AddMenuAction(Cmd::WebSite);
    AddMenuAction(Cmd::About);
    m_mainMenu->addSeparator();
    // Qt shows the text after the tab in the menu's shortcut column. It is display only: the key
    // itself is handled by the QShortcut made in the constructor, and a second binding on the
    // action would make it ambiguous.
    auto* exit = new QAction(
        QStringLiteral("Exit\t") + CommandKeys(Cmd::Exit).toString(QKeySequence::NativeText), this);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    m_menuActions.insert(Cmd::Exit, exit);
    m_mainMenu->addAction(exit);
    // The check marks are read afresh at each opening, because the same states also change
    // elsewhere, for instance through the drop box's menu. Whatever Qt toggled on the last click
    // is overwritten here.
    connect(m_mainMenu, &QMenu::aboutToShow, this, [this] {
        m_menuActions[Cmd::AutoQuit]->setChecked(AppSettings().AutoCloseApp);
        m_menuActions[Cmd::AutoShutdown]->setChecked(AppSettings().AutoShutdown);
        m_menuActions[Cmd::ShowOptionsBar]->setChecked(AppSettings().ShowOptionsBar);
        // isHidden() tells whether the bar itself was switched off; isVisible() would also be
        // false whenever the main window is hidden.
        m_menuActions[Cmd::ShowStatusBar]->setChecked(!m_statusBar->isHidden());
        m_menuActions[Cmd::ShowDropBox]->setChecked(m_dropBox && m_dropBox->isVisible());
        m_menuActions[Cmd::AlwaysOnTop]->setChecked(AppSettings().AlwaysOnTopMainWindow);
    });
}

// Called directly by the main menu's actions and through a queued connection by the drop box. The
// commands that belong to a list are passed to the view on show.
void CMainFrame::OnMenuCommand(int id) {
    const QString version = QString::fromLatin1(kProgramVersion);
    switch (id) {
    case Cmd::AutoQuit:
        AppSettings().AutoCloseApp = !AppSettings().AutoCloseApp;
        break;
    case Cmd::AutoShutdown:
        AppSettings().AutoShutdown = !AppSettings().AutoShutdown;
        break;
    case Cmd::ShowOptionsBar:
        ToggleOptionsBar();
        break;
    case Cmd::ShowStatusBar:
        m_statusBar->setVisible(m_statusBar->isHidden());
        break;
    case Cmd::ShowDropBox:
        ShowDropBox(!(m_dropBox && m_dropBox->isVisible()));
        break;
    case Cmd::MainWindow:
        BringToForeground();
        break;
    // Goes to the view on show, whereas text dropped on the box goes to the PageTab list whichever
    // tab is open.
    case Cmd::PastePageURLs:
    case Cmd::Start:
    case Cmd::Stop:
        ActiveView()->ExecuteCommand(id);
        break;
    case Cmd::Exit:
        close();
        break;
    case Cmd::PdfSettings:
        ActiveView()->ExecuteCommand(Cmd::PdfSettings);
        break;
    case Cmd::EmailUs:
        SendMail(QString::fromLatin1(kSupportAddress),
                 QStringLiteral("About %1 %2").arg(QString::fromLatin1(kProductName), version));
        break;
    case Cmd::WebSite:
        OpenWithDesktop(QUrl(QString::fromLatin1(kProductPage)));
        break;
    case Cmd::AppSettings: {
        CSettingsSheet sheet(this);
        // Nothing is saved and the proxy is left alone unless the sheet was accepted.
        if (sheet.exec() == QDialog::Accepted) {
            AppSettings().Save();
            UserData().Save();
            // The pages go the new way at once.
            if (CBrowserEnvironment* env = m_pool.Environment())
                env->SetProxyArguments(ChromiumProxyArguments(AppSettings().ConnectionType,
                                                              AppSettings().ProxyServer,
                                                              AppSettings().ProxyPort),
                                       true);
        }
        break;
    }
    case Cmd::CheckForUpdates:
        // Null once SaveAndStop has deleted the checker.
        if (m_updates)
            m_updates->Start(UpdateFileUrl(), version, 0, false);
        break;
    case Cmd::About: {
        CAboutDlg about(this);
        about.exec();
        break;
    }
    case Cmd::TestConnection: {
        const CAppSettings& settings = AppSettings();
        QString reason;
        const int result = TestInternetConnection(settings.ConnectionType, settings.ProxyServer,
                                                  settings.ProxyPort, nullptr, &reason);
        ShowMessageBox(this, StoredConnectionTestText(result == 0, reason));
        break;
    }
    default:
        break;
    }
}

void CMainFrame::ToggleOptionsBar() {
    AppSettings().ShowOptionsBar = !AppSettings().ShowOptionsBar;
    // Every view is told, not just the one on show, so that the bar does not appear or vanish when
    // the tab changes.
    for (CCorvalaView* view : m_views)
        view->SetOptionsBarVisible(AppSettings().ShowOptionsBar);
}

void CMainFrame::SetAlwaysOnTop(bool on) {
    AppSettings().AlwaysOnTopMainWindow = on ? 1 : 0;
    // Read before the flag changes, since that change hides the window. A window that was hidden
    // beforehand, say with only the drop box in use, stays hidden.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        show(); // a changed window flag hides the window
}

// Shows the active view's state. The outcome of a finished run is kept per view, so switching tabs
// brings back the right one, and it is dropped as soon as that view is seen running again.
void CMainFrame::UpdateStatus() {
    CCorvalaView* view = ActiveView();
    if (!view)
        return;
    m_statusBar->SetSummary(view->SummaryText());
    QString activity = view->ActivityText();
    if (view->IsRunning()) {
        m_runOutcomes.remove(view);
    } else if (const QString outcome = m_runOutcomes.value(view); !outcome.isEmpty()) {
        // A crawl's page limit, when it ran into it, follows what the run did.
        activity = activity.isEmpty() ? outcome : outcome + u' ' + activity;
    }
    m_statusBar->SetActivity(activity);
    view->UpdateCommands();
}

void CMainFrame::OnRunStateChanged() {
    UpdateStatus();
    // The close that closeEvent put off is resumed here. Each list that stops brings control to
    // this point, and only when none is running is close() asked for again; that pass finds
    // nothing to stop and goes on to SaveAndStop.
    if (m_closeWhenStopped) {
        const bool running =
            std::any_of(std::begin(m_views), std::end(m_views),
                        [](CCorvalaView* view) { return view && view->IsRunning(); });
        if (!running) {
            m_closeWhenStopped = false;
            // Put off to the next turn of the event loop because this slot runs inside a view's
            // own signal, and closing shuts the views down.
            QTimer::singleShot(0, this, &QWidget::close);
        }
        return;
    }
    // Runs stopped by the closing window did not end by themselves: nothing to act on.
    if (m_closing)
        return;
    // The decision is given the runners of all the lists, not only the one whose state changed.
    std::vector<const CTaskListRunner*> runners;
    for (CCorvalaView* view : m_views)
        runners.push_back(view->Runner());
    switch (DecideEndOfRun(runners, AppSettings())) {
    case EndOfRunAction::Shutdown:
        emit runEndedAction(1);
        // Done before the shutdown is requested, so that the state is stored before the system
        // starts ending programs. The close that follows finds m_saved set and does not store
        // again.
        SaveAndStop();
        ShutDownComputer();
        QTimer::singleShot(0, this, &QWidget::close);
        break;
    case EndOfRunAction::Quit:
        emit runEndedAction(2);
        // Needs no SaveAndStop of its own: closeEvent calls it when no list is running.
        QTimer::singleShot(0, this, &QWidget::close);
        break;
    default:
        break;
    }
}

void CMainFrame::AddURLs(const QString& text) {
    m_views[PageTab]->AddUrlText(text);
}

void CMainFrame::AddDroppedFiles(const QStringList& paths, bool recurse) {
    m_views[HtmlTab]->AddDroppedFiles(paths, recurse);
}

QString CMainFrame::AddedNotice(int tab, int before, bool files) const {
    // With 4 tasks before and 7 now, 3 were added, giving "3 files added to " and the list's
    // title. No growth gives an empty string, which the callers and SayAdded take as nothing to
    // say.
    const int added = m_views[tab]->TaskList()->TaskCount() - before;
    if (added <= 0)
        return QString();
    const QString what = files ? (added == 1 ? QStringLiteral("1 file added")
                                             : QStringLiteral("%1 files added").arg(added))
                               : CCorvalaView::AddedText(added);
    return what + QStringLiteral(" to ") + m_views[tab]->ModeTitle();
}

void CMainFrame::ReceiveURLs(const QString& text, const QByteArray& activationToken) {
    // Unlike a drop on the box, a hand-over switches to the list and raises the window. The count
    // is taken before anything is added, and the notice is shown last, after the tab switch has
    // refreshed the bar.
    const int before = m_views[PageTab]->TaskList()->TaskCount();
    AddURLs(text);
    SetActiveTab(PageTab);
    BringToFront(activationToken);
    if (const QString notice = AddedNotice(PageTab, before, false); !notice.isEmpty())
        m_statusBar->showMessage(notice);
}

void CMainFrame::ReceiveFiles(const QStringList& paths, const QByteArray& activationToken) {
    const int before = m_views[HtmlTab]->TaskList()->TaskCount();
    // Folders among files handed over this way are passed with recursion off.
    AddDroppedFiles(paths, false);
    SetActiveTab(HtmlTab);
    BringToFront(activationToken);
    if (const QString notice = AddedNotice(HtmlTab, before, true); !notice.isEmpty())
        m_statusBar->showMessage(notice);
}

void CMainFrame::TakeHandOvers(CSingleInstance* instance) {
    // The bare pointer in these lambdas holds because instance is also the sender: the connections
    // end when it is destroyed.
    connect(instance, &CSingleInstance::urlsReceived, this, [this, instance](const QString& text) {
        ReceiveURLs(text, instance->TakeActivationToken());
    });
    connect(instance, &CSingleInstance::filesReceived, this,
            [this, instance](const QStringList& paths) {
                ReceiveFiles(paths, instance->TakeActivationToken());
            });
    connect(instance, &CSingleInstance::activateRequested, this,
            [this, instance] { BringToFront(instance->TakeActivationToken()); });
}

void CMainFrame::BringToFront(const QByteArray& activationToken) {
    // A window may raise itself only with the token of the start the user made: Qt's
    // Wayland shell hands the one in XDG_ACTIVATION_TOKEN to the compositor when the
    // window asks to be activated, and uses it up; on X11 the startup id plays that part.
    if (!activationToken.isEmpty()) {
        // The token has to be in the environment before BringToForeground asks for activation. On
        // a platform that is neither Wayland nor xcb it is not used.
        const QString platform = QGuiApplication::platformName();
        if (platform.startsWith(QLatin1String("wayland")))
            SetProcessEnvironment("XDG_ACTIVATION_TOKEN", activationToken);
        else if (platform == QLatin1String("xcb"))
            SetProcessEnvironment("DESKTOP_STARTUP_ID", activationToken);
    }
    BringToForeground();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    OnDragEnter(event);
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
    OnDragMove(event);
}

void CMainFrame::dropEvent(QDropEvent* event) {
    OnDrop(event);
}

void CMainFrame::BringToForeground() {
    // A minimized window has to be restored first, as raising it alone would leave it minimized.
    if (isMinimized())
        showNormal();
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void CMainFrame::DeliverURLText(const QString& text) {
    AddURLs(text);
}

void CMainFrame::DeliverFiles(const QStringList& paths, bool recurse) {
    AddDroppedFiles(paths, recurse);
}

void CMainFrame::ShowDropBox(bool show) {
    // The box is gone after SaveAndStop; returning here also leaves the stored setting as it was.
    if (!m_dropBox)
        return;
    AppSettings().ShowDropBox = show ? 1 : 0;
    if (show) {
        m_dropBox->show();
    } else {
        m_dropBox->hide();
        // Never neither: without the box the main window is the way in.
        if (!isVisible() || isMinimized())
            BringToForeground();
    }
}

void CMainFrame::ShowDropBoxAtStart() {
    // With the setting off nothing is called, because ShowDropBox(false) would bring a hidden or
    // minimized main window forward.
    if (AppSettings().ShowDropBox)
        ShowDropBox(true);
}

void CMainFrame::HandleDrop(const QMimeData* mime, Qt::KeyboardModifiers modifiers) {
    // Only Ctrl and Shift are passed on; other modifiers held during the drop are masked out.
    DeliverDrop(mime, modifiers & (Qt::ControlModifier | Qt::ShiftModifier));
}

// Reached from closeEvent, from the shutdown branch of OnRunStateChanged and from the destructor;
// the first call does the work and the later ones return.
void CMainFrame::SaveAndStop() {
    if (m_saved)
        return;
    // Both flags are set before the views are shut down, so that a run ending in the process finds
    // m_closing set and a nested call returns at once.
    m_saved = true;
    m_closing = true;
    // An update check still fetching is cancelled and waited for (about a second at most);
    // its dialogs go with it.
    delete m_updates;
    m_updates = nullptr;
    // The box has no owner window: it goes with the main window.
    m_dropBox.reset();
    AppSettings().ShowStatusBar = m_statusBar->isHidden() ? 0 : 1;
    for (CCorvalaView* view : m_views) {
        if (view)
            view->Shutdown();
    }
    AppSettings().ActiveTab = ActiveTab();
    StoreGeometry();
}

// Stores the same state as SaveAndStop but stops nothing and leaves m_saved unset, so it can be
// called repeatedly while the window lives and the final storing still takes place.
void CMainFrame::SaveState() {
    if (m_saved)
        return;
    AppSettings().ShowStatusBar = m_statusBar->isHidden() ? 0 : 1;
    for (CCorvalaView* view : m_views) {
        if (view)
            view->Runner()->SaveTaskList();
    }
    AppSettings().ActiveTab = ActiveTab();
    StoreGeometry();
}

void CMainFrame::OpenMainMenu() {
    // Not from inside the key's own handling: the menu runs an event loop of its own.
    QMetaObject::invokeMethod(m_controlBar, &CMainControlBar::ShowMenu, Qt::QueuedConnection);
}

// Watches the whole application for Alt pressed and released with nothing in between. m_altAlone
// is armed by the press, cleared by another key, a click or the wheel, and tested on release.
// Events are passed on to the base class, so the keys keep their usual effect.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Assigned on every key press, so another key or an auto-repeated Alt clears it. The
        // native window object sees the press first and is not a QWidget, which gives false; the
        // flag turns true when the event reaches a widget of this window.
        m_altAlone =
            key->key() == Qt::Key_Alt && !key->isAutoRepeat() && widget && widget->window() == this;
        break;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt && m_altAlone && !key->isAutoRepeat()) {
            // Cleared before the menu opens because the same release may pass through further
            // objects, and each would open the menu again.
            m_altAlone = false;
            OpenMainMenu();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    // A key that matches a shortcut may never arrive as a KeyPress, so Alt with such a key is
    // noticed by its ShortcutOverride. The override for Alt itself must not count as another key.
    case QEvent::ShortcutOverride:
        if (event->type() != QEvent::ShortcutOverride ||
            static_cast<QKeyEvent*>(event)->key() != Qt::Key_Alt)
            m_altAlone = false;
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::RunAutomaticUpdateCheck() {
    if (m_updates)
        m_updates->Start(UpdateFileUrl(), QString::fromLatin1(kProgramVersion),
                         AppSettings().AutoCheckUpdateDays, true);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Runs end before the window does: their converters may need this thread's events on
    // their way out, so the window closes (for good) once the last one has ended.
    bool running = false;
    // Does not stop at the first running list: each one has to be told to stop, or the close would
    // wait for a run nobody ended.
    for (CCorvalaView* view : m_views) {
        if (view && view->IsRunning()) {
            running = true;
            view->StopTasks();
        }
    }
    if (running) {
        m_closing = true;
        m_closeWhenStopped = true;
        // The window stays open for now; OnRunStateChanged calls close() again once the last run
        // has ended.
        event->ignore();
        return;
    }
    SaveAndStop();
    event->accept();
}

void CMainFrame::RestoreGeometry() {
    const CAppSettings& s = AppSettings();
    // StoreGeometry writes -1 for a maximized or full-screen window, so such a session falls
    // through to the default size below.
    if (s.MainWindowLeft != -1 && s.MainWindowTop != -1 && s.MainWindowWidth > 0 &&
        s.MainWindowHeight > 0) {
        // Stored on a desktop that may have had other screens: kept where it is visible.
        setGeometry(FitOnScreens(
            QRect(s.MainWindowLeft, s.MainWindowTop, s.MainWindowWidth, s.MainWindowHeight)));
        return;
    }
    const QScreen* screen = QApplication::primaryScreen();
    // On a screen narrower than 1024 pixels the size is left to Qt.
    if (!screen || screen->geometry().width() >= 1024)
        resize(1024, 660);
}

QRect FitOnScreens(const QRect& stored) {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    if (areas.isEmpty())
        return stored;
    // Its top edge on a screen, so that it can be grabbed and moved: as it was.
    const QRect top(stored.left(), stored.top(), stored.width(), 32);
    for (const QRect& area : areas) {
        // On one 1920 x 1080 screen, a window 800 wide stored at left 1800 still shows 120 pixels
        // and is kept; at 1801 only 119 show and it is moved. A stored top of -10 also fails,
        // since the overlap then starts at 0.
        const QRect overlap = area.intersected(top);
        if (overlap.width() >= std::min(120, stored.width()) && overlap.top() == stored.top())
            return stored;
    }
    // Otherwise on the screen it overlaps most, or the nearest one, made to fit.
    const QRect* best = &areas.first();
    // Starting at -1 lets the first screen win even with no overlap. When several overlap equally,
    // often by 0, the smaller squared distance between centres decides; it is kept in 64 bits
    // because squares of large coordinates can exceed an int.
    qint64 bestOverlap = -1, bestDistance = std::numeric_limits<qint64>::max();
    for (const QRect& area : areas) {
        const QRect overlap = area.intersected(stored);
        const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        const QPoint d = area.center() - stored.center();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (size > bestOverlap || (size == bestOverlap && distance < bestDistance)) {
            best = &area;
            bestOverlap = size;
            bestDistance = distance;
        }
    }
    // Shrinking comes first because std::clamp needs its lower bound not to exceed the upper.
    // QRect::right() is left + width - 1, hence the + 1: a window 800 wide at left 1801 on a 1920
    // screen is clamped to 0..1120 and lands at 1120.
    QRect fitted(stored.topLeft(), stored.size().boundedTo(best->size()));
    fitted.moveLeft(std::clamp(fitted.left(), best->left(), best->right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), best->top(), best->bottom() - fitted.height() + 1));
    return fitted;
}

void CMainFrame::StoreGeometry() {
    CAppSettings& s = AppSettings();
    // A minimized window has no useful position, so the values stored earlier are kept.
    if (isMinimized())
        return;
    if (isMaximized() || isFullScreen()) {
        s.MainWindowLeft = s.MainWindowTop = s.MainWindowWidth = s.MainWindowHeight = -1;
        return;
    }
    // geometry() leaves out the window frame, as does the setGeometry() that RestoreGeometry uses,
    // so the window does not creep from one start to the next by the height of its caption.
    const QRect r = geometry();
    if (r.width() > 0 && r.height() > 0) {
        s.MainWindowLeft = r.left();
        s.MainWindowTop = r.top();
        s.MainWindowWidth = r.width();
        s.MainWindowHeight = r.height();
    }
}
