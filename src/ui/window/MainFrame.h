#pragma once

#include "conversion/PrintToPDFBrowserManager.h"
#include "ui/controls/UrlDropTarget.h"

#include <QEvent>
#include <QHash>
#include <QMainWindow>

#include <memory>

class CCorvalaView;
class CDropBox;
class CFileExistsPromptGui;
class CMainControlBar;
class CMyStatusBar;
class CSingleInstance;
class CUpdateChecker;
class QAction;
class QMenu;
class QMimeData;
class QStackedWidget;

// A window rectangle kept from an earlier session, moved (and shrunk where needed) onto
// the available area of the screens there are now when it is not wholly on one of them.
QRect FitOnScreens(const QRect& stored);

// The main window: the dark strip with the three mode tabs and the main-menu button, the
// view of the selected mode, and the status bar. It creates the pool of browser frames
// and the three views, passes addresses and files dropped on it (or handed over by a
// second start) to the right list, and keeps its geometry and tab in the settings.
class CDesktopNotifier;

class CMainFrame : public QMainWindow, public CURLDropTarget {
    Q_OBJECT
public:
    // The frames print with `browser`, which outlives the window; without one (a test of the
    // window alone) nothing converts.
    explicit CMainFrame(CBrowserEnvironment* browser = nullptr);
    ~CMainFrame() override;

    enum Tab { PageTab = 0, SiteTab = 1, HtmlTab = 2 };
    CCorvalaView* View(int tab) const;
    CCorvalaView* ActiveView() const;
    int ActiveTab() const;
    // Shows the view of tab 0, 1 or 2; any other index changes nothing.
    void SetActiveTab(int index);
    CMainControlBar* ControlBar() const { return m_controlBar; }
    CMyStatusBar* StatusBar() const { return m_statusBar; }
    QMenu* MainMenu() const { return m_mainMenu; }
    QAction* MenuAction(int id) const { return m_menuActions.value(id); }
    CFileExistsPromptGui* FileExistsPrompt() const { return m_prompt; }
    CPrintToPDFBrowserManager& Pool() { return m_pool; }
    CUpdateChecker* Updates() const { return m_updates; }
    // Says on the desktop when a run ends while the window is not the active one.
    CDesktopNotifier* Notifier() const { return m_notifier; }
    CDropBox* DropBox() const { return m_dropBox.get(); }
    // Shows or hides the drop box and keeps "ShowDropBox" in step; hiding it brings a
    // hidden main window back.
    void ShowDropBox(bool show);
    // Right after the window is shown: the box, without taking the focus, when
    // "ShowDropBox" is set.
    void ShowDropBoxAtStart();

    void BringToForeground() override;
    void DeliverURLText(const QString& text) override;
    void DeliverFiles(const QStringList& paths, bool recurse) override;

    // Addresses for the "Web Page to PDF" list (command line, second start, drops).
    void AddURLs(const QString& text);
    // What a later start handed over: added to its list, which is shown, with the window
    // brought to the front and the status bar saying what came ("7 addresses added to Web
    // Page to PDF"). `activationToken` is the one the later start was launched with, which
    // lets the desktop raise this window (empty for none).
    void ReceiveURLs(const QString& text, const QByteArray& activationToken = {});
    void ReceiveFiles(const QStringList& paths, const QByteArray& activationToken = {});
    // Takes what later starts hand to `instance` (addresses, files, "come to the front").
    void TakeHandOvers(CSingleInstance* instance);
    // Comes to the front, using `activationToken` where the platform takes one.
    void BringToFront(const QByteArray& activationToken);
    // Files for the "HTML File to PDF" list, whatever tab is shown.
    void AddDroppedFiles(const QStringList& paths, bool recurse);
    // What was dropped on the window: local files go to the HTML list, addresses and
    // text to the page list.
    void HandleDrop(const QMimeData* mime, Qt::KeyboardModifiers modifiers);
    // Stops every run, waits for its threads and saves every list and the window's state.
    // Runs once, when the window closes; nothing a run's end would do (quit, power off)
    // happens from then on.
    void SaveAndStop();
    // Saves every list and the window's state while everything goes on (a session save).
    void SaveState();
    // Refreshes the summary pane and the commands' states (done on a timer as well).
    void UpdateStatus();
    void ToggleOptionsBar();
    void SetAlwaysOnTop(bool on);
    // Runs an application command, also one that no menu item issues.
    void OnMenuCommand(int id);
    // F10, or Alt pressed and released alone.
    // The automatic update check, asked for by the start-up once the window is up: it runs
    // only when its interval has passed since the last check.
    void RunAutomaticUpdateCheck();
    void OpenMainMenu();

signals:
    void runEndedAction(int action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* AddMenuAction(int id, bool checkable = false);
    void BuildMenu();
    void OnRunStateChanged();
    // "7 addresses added to Web Page to PDF" for the rows a list gained since it had
    // `before`; empty when it gained none.
    QString AddedNotice(int tab, int before, bool files) const;
    void RestoreGeometry();
    void StoreGeometry();

    CPrintToPDFBrowserManager m_pool;
    CMainControlBar* m_controlBar;
    CMyStatusBar* m_statusBar;
    QStackedWidget* m_stack;
    CCorvalaView* m_views[3] = {};
    QMenu* m_mainMenu;
    QHash<int, QAction*> m_menuActions;
    CFileExistsPromptGui* m_prompt;
    CUpdateChecker* m_updates;
    CDesktopNotifier* m_notifier;
    std::unique_ptr<CDropBox> m_dropBox;
    bool m_saved = false;
    bool m_closing = false;
    // Closing, once the runs it stopped have ended.
    bool m_closeWhenStopped = false;
    bool m_altAlone = false;
    // What each list's last run did ("Web Page to PDF: 12 pages converted, 1 failed."),
    // until its next run starts.
    QHash<const CCorvalaView*, QString> m_runOutcomes;
};
