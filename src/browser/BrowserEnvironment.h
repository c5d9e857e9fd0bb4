#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include "BrowserWatch.h"
#include "settings/AppSettings.h"

#include <memory>
#include <sys/types.h>

class CCdpConnection;
class CFrameTurns;
class QThreadPool;
class QTimer;

// The one headless Chromium of the process, driven over the DevTools pipe. It is started
// at start-up and started again when it exits or crashes; windows take their page targets
// from it whenever it becomes ready. Lives on the main thread.
class CBrowserEnvironment : public QObject {
    Q_OBJECT
public:
    explicit CBrowserEnvironment(QObject* parent = nullptr);
    ~CBrowserEnvironment() override;

    // Starts Chromium. false, with FailureText() saying why, when it cannot be started at
    // all (not installed); start-up goes on without it.
    bool Create();
    // Stops Chromium for good.
    void Shutdown();

    bool IsReady() const { return m_ready; }
    // True while a start is under way or will be retried.
    bool IsStarting() const { return !m_ready && !m_failed && !m_shutdown; }
    bool HasFailed() const { return m_failed; }
    QString FailureText() const { return m_failureText; }
    CCdpConnection* Connection() const;
    qint64 ProcessId() const;
    // How many times Chromium has been started, and how many times it went away after it
    // was ready (crashed, killed, its pipe closed, ended because it stopped answering).
    int StartCount() const { return m_startCount; }
    int LossCount() const { return m_lossCount; }

    // The Chromium program: $CORVALA_CHROMIUM, else "chromium-headless-shell" on PATH,
    // else "chromium"; "" when none is there.
    static QString FindChromium();
    // Whether a program is the headless shell (rather than the full browser).
    static bool IsHeadlessShell(const QString& program);
    // What a Chromium program says of its version ("Chromium 156.0..."); "" when it
    // cannot tell.
    static QString ProgramVersion(const QString& program);
    // The program started (or to be started).
    QString Program() const { return m_program; }
    // The profile folder: <per-user cache folder>/Browser/User Data (moved there from the
    // data folder, where an earlier version kept it).
    static QString UserDataFolder();
    // Runs Chromium on another profile, with its log in another file (before Create).
    void SetProfileFolder(const QString& profile, const QString& logFile);
    static QStringList ChromiumArguments(const QString& userDataFolder, bool headlessShell,
                                         const QStringList& more = {});
    // How pages reach the network (ChromiumProxyArguments); from the next start of
    // Chromium, and at once when `restart` (pages under way go back to the queue).
    void SetProxyArguments(const QStringList& arguments, bool restart = false);
    // Whether print tabs are to draw frames only when their page asks for them (the
    // headless shell can; the full browser cannot), and the end of it for this process
    // once Chromium turns such a request down as unknown.
    bool FramesOnDemand() const;
    void FramesOnDemandFailed(const QString& why);
    // Whose turn it is to begin a frame: one tab at a time, across every tab of Chromium.
    CFrameTurns& FrameTurns() const { return *m_frameTurns; }

    // The memory a page's renderer may hold (its resident anonymous memory, in MiB; 0 no
    // limit): a renderer past it is ended, and the tabs it held hear so (renderersEnded).
    // Only time bounds a page otherwise, and a page that grows (a compressed bomb, a huge
    // document) takes the machine's memory first.
    void SetMaxPageMemory(int mib);
    int MaxPageMemory() const { return m_maxPageMemoryMiB; }
    // Whether a renderer holds more than a quarter of that now: a tab done with its page
    // gives it up rather than keep it for the next (a page of 50,000 links leaves its
    // renderer at a gigabyte).
    bool HasLargeRenderer() const { return m_largeRenderer; }
    // The targets of the windows that print pages, and whether each has a page now (a
    // crash of another, such as Chromium's own first blank tab, or of an idle one, says
    // nothing of a page).
    void SetPageTarget(const QString& targetId, bool hasPage) {
        if (!targetId.isEmpty())
            m_pageTargets.insert(targetId, hasPage);
    }
    void RemovePageTarget(const QString& targetId) { m_pageTargets.remove(targetId); }
    // A tab gave its page's load or print up at its time limit (in that target), or printed
    // a page: tabs that time out one after another may mean that Chromium hangs (see
    // CBrowserWatch).
    void TabGaveUp(const QString& targetId) { m_watch.TabGaveUp(targetId); }
    void TabPrinted() { m_watch.PagePrinted(); }

signals:
    void ready();
    void lost();
    // Chromium could not be started, again and again: it is not tried any more until the
    // next Create(), and FailureText() says why.
    void failed();
    void targetCreated(const QJsonObject& targetInfo);
    // A target is closed (by whoever closed it).
    void targetGone(const QString& targetId);
    // A renderer went away with these targets: ended here for its memory (`forMemory`,
    // all the targets it held told at once, `pages` of them with a page), or crashed.
    void renderersEnded(const QStringList& targetIds, bool forMemory, int pages);

private:
    bool StartProcess();
    void OnBrowserEvent(const QString& method, const QJsonObject& params);
    void OnLost(const QString& why);
    // Ends Chromium and its helpers; one known to hang is killed at once, as it would never
    // answer a request to end.
    void StopProcess(bool hung = false);
    // Asks Chromium what the watch wants asked, or ends it when the watch says it hangs.
    void Watch();
    // Ends a Chromium the watch takes for hung, as one whose pipe closed.
    void EndHung();
    // Prints a blank page in a tab of its own, for the watch.
    void PrintBlankPage();
    void Fail(const QString& why);
    // Looks at the renderers' memory (off this thread), then ends those past the memory
    // limit and notes whether one is large.
    void WatchMemory();
    void OnMemoryLooked(pid_t root, const QList<QPair<pid_t, qint64>>& renderers);
    void OnTargetCrashed(const QString& targetId);
    // A new page held before its first request: a pop-up is closed, a tab of ours goes on.
    void OnTargetAttached(const QJsonObject& params);
    // What Chromium wrote to its log about its last failure, since `from`.
    QString LoggedError(qint64 from) const;
    QString LogFile() const;
    // A new folder for Chromium's TMPDIR; "" when none can be made.
    static QString MakeTempFolder();

    pid_t m_pid = -1;
    QPointer<CCdpConnection> m_connection;
    QTimer* m_restartTimer = nullptr;
    QString m_program;
    QString m_profile;
    QString m_logFile;
    QString m_tempFolder;
    QStringList m_proxyArguments;
    bool m_ready = false;
    bool m_failed = false;
    bool m_shutdown = false;
    bool m_handlingLoss = false;
    bool m_framesOnDemand = true;
    std::shared_ptr<CFrameTurns> m_frameTurns;
    QTimer* m_memoryTimer = nullptr;
    struct CMemoryWatch;
    std::shared_ptr<CMemoryWatch> m_memoryWatch;
    QThreadPool* m_memoryPool = nullptr;
    CBrowserWatch m_watch;
    QTimer* m_watchTimer = nullptr;
    QElapsedTimer m_watchClock;
    QString m_hungWhy; // why the Chromium being ended is taken for hung
    int m_maxPageMemoryMiB = kDefaultMaxPageMemoryMiB;
    bool m_largeRenderer = false;
    QElapsedTimer m_memoryKill;   // since a renderer was last ended for its memory
    QStringList m_endedForMemory; // the targets it held, told together
    QTimer* m_endedTimer = nullptr;
    QHash<QString, bool> m_pageTargets;
    QString m_failureText;
    int m_startCount = 0;
    int m_lossCount = 0;
    int m_failedStarts = 0;
    qint64 m_logSizeAtStart = 0;
};
