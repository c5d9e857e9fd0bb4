#pragma once

#include "tasks/ListRunner.h"
#include "tasks/TaskList.h"

#include <QHash>
#include <QWidget>
#include <functional>

class CCorvalaControlBar;
class CCorvalaOptionsBar;
class CPrintToPDFBrowserManager;
class CTaskListCtrl;
class IFileExistsPrompt;
class QAction;
class QMenu;
class QTimer;

// The common base of the three mode views: one task list shown by a task list control,
// with the mode's tool bar above it and its options bar below, and every operation on the
// list (adding, deleting, opening results, renaming, import and export, start and stop).
class CCorvalaView : public QWidget {
    Q_OBJECT
public:
    CCorvalaView(TaskListMode mode, CPrintToPDFBrowserManager* pool, QWidget* parent = nullptr);
    ~CCorvalaView() override;

    CCorvalaTaskList* TaskList() const { return m_list; }
    CTaskListRunner* Runner() const { return m_runner; }
    CTaskListCtrl* ListCtrl() const { return m_listCtrl; }
    CCorvalaOptionsBar* OptionsBar() const { return m_optionsBar; }
    CCorvalaControlBar* ToolBar() const { return m_toolBar; }

    // The view's command `id` (created on first use) and its state.
    QAction* Action(int id);
    void ExecuteCommand(int id);
    bool IsCommandEnabled(int id) const;
    // Enables and disables every command for the current selection and run.
    void UpdateCommands();
    // The status bar summary of the list.
    QString SummaryText() const { return m_list->SummaryText(); }
    // While a run goes: "Converting: 2 of 5 done"; else empty.
    QString ActivityText() const;
    void SetOptionsBarVisible(bool visible);
    void SetFileExistsPrompt(IFileExistsPrompt* prompt) { m_prompt = prompt; }

    // ---- adding ----
    // One waiting task for `text`; -1 for no text.
    int AddURL(const QString& text);
    // One task per string, in order; the count.
    int AddURLs(const QStringList& urls);
    int AddFile(const QString& path);
    // The files of `folder` whose path matches `patterns` ("*.html;*.htm"), its subfolders
    // too when `recurse`.
    int AddFolder(const QString& folder, const QString& patterns, bool recurse);
    // The addresses on the clipboard, one per line; the count, or -1 when there is none.
    // Lines that are no address are left out; when others went in, the rows added are
    // selected and notice() says what was left out.
    int PasteURLs();
    // "1 address added", "7 addresses added".
    static QString AddedText(int count);
    // The files and folders on the clipboard (every file of a folder).
    void PasteFiles(bool recurse);
    // Addresses handed over by the command line, a second start or a drop: one per line.
    int AddUrlText(const QString& text);
    // Dropped files: folders give their HTML files.
    void AddDroppedFiles(const QStringList& paths, bool recurse);
    int ImportURLList(const QString& path);
    int ExportURLList(const QString& path) const;

    // ---- deleting (converting tasks are never deleted) ----
    bool DeleteTask(CCorvalaTask* task);
    void DeleteSelectedRows();
    int DeleteAllRows();
    int DeleteCompletedRows();
    int DeleteFailedRows();

    // ---- results ----
    // The existing PDFs of the completed tasks among `rows`.
    QStringList CompletedPdfs(const QList<int>& rows) const;
    void OpenPdfs(const QStringList& files, bool useReader) const;
    // Starts editing the PDF name of the first selected row; false when it cannot be renamed.
    bool StartRename();
    void OnTaskCommand(int id, CCorvalaTask* task);

    // ---- the run ----
    // 0 started, 1 already running, -1 refused.
    int StartTasks();
    // Asks the run to stop; runStateChanged tells when it has (IsRunning() false).
    int StopTasks();
    bool IsRunning() const { return m_runner->IsRunning(); }
    // Saves the list for good; the window calls it once the run has ended.
    void Shutdown();
    void OpenMergedPdf() const;

    // The mode's own parts.
    virtual QString ModeTitle() const = 0;
    virtual QList<int> ToolButtons() const = 0;

signals:
    void statusPrompt(const QString& text);
    // What an action just did, said in passing (the status bar shows it): nothing the
    // user has to answer.
    void notice(const QString& text);
    // The PDF settings were changed here; they hold for every list.
    void pdfSettingsChanged(const PDFSettings& settings);
    // An existing file's question was answered "always"; it holds for every list.
    void existingFilePolicyChosen(EExistingFile policy);
    void runStateChanged();
    // What the status bar and the commands show may have changed: the rows, their states,
    // the selection or the run (coalesced: once for many changes, after them).
    void stateChanged();
    // A run ended by itself or by Stop (not by the window's closing): what it converted and
    // failed, and where its PDFs are.
    void runFinished(int converted, int failed, const QString& folder);

protected:
    // A new task was added by the user: remembered in the mode's recent list.
    virtual void OnTaskAdded(CCorvalaTask* task) = 0;
    // Ctrl+V in the list.
    virtual void Paste();
    // Builds the mode's tool bar from ToolButtons(); called by each mode's constructor.
    void CreateToolBar();
    // The merged PDF's name, with the options bar's box as the first choice.
    void ProposeSingleFileName(bool force);
    void ShowContextMenu(const QPoint& globalPos);

    void OpenUrlDialog(bool multiple);
    void AddFilesDialog();
    void AddFolderDialog();
    void ImportDialog();
    void ExportDialog();
    void PdfSettingsDialog();

    CCorvalaTaskList* m_list;
    CTaskListRunner* m_runner;
    CTaskListCtrl* m_listCtrl;
    QString m_failureShown;
    CCorvalaControlBar* m_toolBar = nullptr;
    CCorvalaOptionsBar* m_optionsBar;
    QHash<int, QAction*> m_actions;
    QMenu* m_moreMenu = nullptr;

private:
    // Tells stateChanged once the current changes are over.
    void ScheduleStateChanged();
    bool m_stateChangePending = false;
    // What the commands' states depend on.
    struct CCommandState {
        int Rows = 0;
        bool Running = false;
        bool Stopping = false;
        bool AnySelected = false;
        bool FirstCompleted = false;
        bool FirstFailedWithReason = false;
    };
    CCommandState CommandState() const;
    // The first selected row's failure reason in the status bar (cleared when there is none).
    void ShowSelectedFailure();
    // Opens a PDF with the desktop's viewer; says so, with the path, when none takes it.
    void OpenDocument(const QString& file) const;
    // What tells the user that `what` (a file, a folder, an address) could not be opened.
    std::function<void(const QString&)> CannotOpen(const QString& what) const;
    static bool IsCommandEnabled(int id, const CCommandState& state);
    int AddTask(const QString& source, bool notify);
    void OnRunEnded();
    // How the run's merged PDF treats a file of its name: the "Overwrite" setting, or the
    // user's answer when it says ask. false when the user chose to skip.
    bool ChooseSingleFilePolicy(CRunConfig& run);
    void OnSingleFileFailed(const QString& reason, const QStringList& kept);
    void OnSingleFileMerged(const QString& path);
    void RunWithWaitCursor(const std::function<void()>& work);
    // Deletes, from the top, every row whose task matches (converting ones stay).
    int DeleteRowsWhere(const std::function<bool(const CCorvalaTask&)>& match);
    bool m_shutDown = false;
    // The run under way: how each of its pages ended last (converted or not; a page tried
    // again counts once), and its output folder.
    QHash<const CCorvalaTask*, bool> m_runOutcomes;
    QString m_runFolder;
    int m_followRow = 0; // the row being converted the list last followed
    QTimer* m_saveTimer = nullptr;
    CPrintToPDFBrowserManager* m_pool;
    IFileExistsPrompt* m_prompt = nullptr;
};
