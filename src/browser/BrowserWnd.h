#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include "util/LockedValue.h"

#include <atomic>
#include <functional>

class CBrowserEnvironment;
class CCdpConnection;
struct CCdpResult;

// Navigation states of a browser window.
constexpr int kNavIdle = 0;
constexpr int kNavStarted = 1;
constexpr int kNavLoaded = 10;
constexpr int kNavFailed = -1;

// The addresses tried for what the user typed: the trimmed text, then (only when Chromium
// refuses it and it does not mention "http") "https://" and "http://" before it; the
// http one also when the https one's server cannot be reached over https at all.
QStringList AddressRepairCandidates(const QString& address);

// One page target of the shared Chromium. It gets its target as soon as the environment is
// ready (again after a restart), navigates with address repair, and publishes the
// navigation state for other threads: 1 when the main frame starts loading, 10 when it has
// loaded, -1 when it fails (a network error, a refused address, an HTTP error status of the
// document, or Chromium going away). JavaScript dialogs are answered at once so that no
// page can stall its window. Lives on the main thread.
class CBrowserWnd : public QObject {
    Q_OBJECT
public:
    explicit CBrowserWnd(QObject* parent = nullptr);
    ~CBrowserWnd() override;

    // Asks `env` for a page target now, or as soon as it is ready. The environment outlives
    // the window. false without one.
    virtual bool Create(CBrowserEnvironment* env);
    // Navigates with address repair. 0 when the navigation was handed on (or will be once
    // the target exists), -1 when it cannot happen; the outcome arrives in the state.
    virtual int Navigate(const QString& address);

    int NavigationState() const { return m_navState; }
    // True once the main document of the current navigation has arrived (it may still be
    // loading its images and scripts). Any thread.
    bool DocumentArrived() const { return m_documentArrived; }
    void SetNavigationState(int state) { m_navState = state; }
    bool HasTarget() const { return m_targetReady; }
    // Closes the page target and takes a new one (main thread). The old target's renderer
    // goes with it, also when a script keeps it busy.
    void ReplaceTarget();
    // How many page targets this window has asked for (a test sees replacements by it).
    int TargetsCreated() const { return m_targetsCreated; }
    // Whether the current target draws a frame only when this window gives it one.
    bool FramesOnDemand() const { return m_framesOnDemand; }
    QString TargetId() const { return m_targetId; }
    // The reason of the last failure, for the log and the converter.
    QString LastError() const;
    // The address the last navigation went to: the one asked for, or its repair (an address
    // typed without its scheme becomes "https://..." or "http://...").
    QString UsedAddress() const { return m_usedAddress.Get(); }

protected:
    virtual void OnNavigationStarting();
    // The navigation under way has a new state, or its main document has arrived (or a
    // new one is on its way).
    virtual void OnNavigationStateChanged(int /*state*/) {}
    virtual void OnDocumentArrived(bool /*arrived*/) {}
    virtual void OnNavigationCompleted(bool success);
    // Every event of this window's session.
    virtual void OnSessionEvent(const QString& method, const QJsonObject& params);
    // The target exists; settings that must be in place before the first page go here,
    // and `done` runs once they are.
    virtual void OnTargetReady(std::function<void()> done) { done(); }
    // Chromium went away: every call in flight has failed.
    virtual void OnTargetLost();
    // The target was closed on purpose; whatever it was doing is over.
    virtual void OnTargetReplaced() {}
    virtual void OnBrowserTargetCreated(const QJsonObject&) {}
    // Chromium closed this window's target (nobody here asked it to). By default the
    // navigation under way fails and a new target is taken for the next one.
    virtual void OnTargetClosed();
    // The target's renderer went away: ended for its memory (`forMemory`; `shared` when it
    // held other targets too) or crashed. By default the navigation under way fails and a
    // new target is taken for the next one.
    virtual void OnRendererEnded(bool forMemory, bool shared);
    // Whether the window has a page now (loading, settling or printing it).
    void SetHasPage(bool hasPage);
    // Whether the next target is to draw frames only when given them (asked as it is made).
    virtual bool WantsFramesOnDemand() const { return false; }
    // Whether the HTTP status of a page's document is told by DocumentResponse (a window
    // that stops every document's response anyway) rather than by Chromium's network
    // events, which cost Chromium an event for every request and every chunk of a page.
    virtual bool ReportsDocumentStatus() const { return false; }
    // A document's response (`loaderId` empty when not known): the status of the main
    // frame's current document.
    void DocumentResponse(const QString& frameId, const QString& loaderId, int status);
    CBrowserEnvironment* Environment() const { return m_env; }

    // Ends the navigation under way without a document of its own (the address gave a file
    // instead of a page): loaded or failed with `error`. Its remaining events, and the
    // answer to the navigate call, no longer count.
    void EndNavigation(bool loaded, const QString& error);
    // Navigates to exactly this address (new-window requests).
    void NavigatePlain(const QString& address);
    // The page shown is done with: its late events (an error page still arriving) no longer
    // count, until the next Navigate.
    void IgnorePageEvents() { m_ignoreEvents = true; }
    // Calls a method on this window's session.
    // Calls a method on this window's session; a reply that does not come within
    // `timeoutMs` fails the call.
    void Call(const QString& method, const QJsonObject& params,
              std::function<void(const CCdpResult&)> done = {}, int timeoutMs = 30000);
    CCdpConnection* Connection() const;
    void SetLastError(const QString& error);

    int ContextMenusEnabled = 1;
    int DevToolsEnabled = 0;
    int Muted = 0;

private:
    void AttachTarget();
    void OnEnvironmentReady();
    void OnEnvironmentLost();
    void OnEnvironmentFailed();
    void OnEnvironmentTargetGone(const QString& targetId);
    void OnEnvironmentRenderersEnded(const QStringList& targetIds, bool forMemory, int pages);
    void TryCandidates(QStringList candidates);
    // `failed` hears why the navigation failed at once (and whether Chromium refused the
    // address as none), and says whether it tried another address instead.
    void StartNavigation(const QString& url,
                         std::function<bool(const QString& error, bool invalidAddress)> failed);
    void FinishLoad();
    void SetNavState(int state);
    void SetDocumentArrived(bool arrived);

    std::atomic<int> m_navState{kNavIdle};
    std::atomic<bool> m_documentArrived{false};
    QString m_targetId;
    QString m_sessionId;
    QString m_mainFrameId;
    QString m_loaderId; // the document now loading in the main frame
    bool m_created = false;
    CBrowserEnvironment* m_env = nullptr; // set once, by Create
    bool m_targetReady = false;
    bool m_framesOnDemand = false;
    bool m_attaching = false;
    bool m_hasPage = false;
    // The navigation asked for before the target existed.
    QStringList m_pendingCandidates;
    // Set while the last address was refused: stray events of the old page are not ours.
    bool m_ignoreEvents = false;
    // What is known of the navigation under way, made anew for each Page.navigate, so
    // that nothing of the last one is left for the next.
    struct CNavigation {
        int Serial = 0;            // of its Page.navigate
        bool AwaitingStart = true; // nothing before its start is its own
        bool ReplyPending = false; // Page.navigate has not answered yet
        bool StopSeen = false;     // its document stopped loading before that answer
        bool Ended = false;        // by EndNavigation
        // Its document (another one after a redirect or a navigation of the page's own).
        bool LoadFailed = false;
        int DocumentStatus = 0;
    };
    CNavigation m_navigation;
    int m_navigationSerial = 0; // of the last Page.navigate
    QString m_finishedLoader;   // the document whose load has been reported
    int m_generation = 0;
    std::atomic<int> m_targetsCreated{0};
    CLockedValue<QString> m_lastError;
    CLockedValue<QString> m_usedAddress;
};
