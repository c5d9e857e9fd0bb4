#include "BrowserWnd.h"

#include "BrowserEnvironment.h"
#include "CdpConnection.h"
#include "NavigationErrors.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

namespace {
const QString kDialogEvent = QStringLiteral("Page.javascriptDialogOpening");
}

QStringList AddressRepairCandidates(const QString& address) {
    const QString trimmed = address.trimmed();
    QStringList candidates{trimmed};
    if (trimmed.toLower().contains(QStringLiteral("http")))
        return candidates;
    QString stripped = trimmed;
    for (const QChar c : {u':', u'/'}) {
        while (stripped.startsWith(c))
            stripped.remove(0, 1);
        while (stripped.endsWith(c))
            stripped.chop(1);
    }
    // A text whose host part is empty or has spaces in it ("not a url") is no address
    // typed without its scheme: Chromium refuses it as it stands, saying so, instead of
    // looking up a host of that name.
    const QString host = stripped.section(QRegularExpression(QStringLiteral("[/?#]")), 0, 0);
    if (host.isEmpty() || host.contains(QRegularExpression(QStringLiteral("\\s"))))
        return candidates;
    candidates << QStringLiteral("https://") + stripped << QStringLiteral("http://") + stripped;
    return candidates;
}

CBrowserWnd::CBrowserWnd(QObject* parent) : QObject(parent) {}

CBrowserWnd::~CBrowserWnd() {
    if (m_env && !m_targetId.isEmpty())
        m_env->RemovePageTarget(m_targetId);
    CCdpConnection* connection = Connection();
    if (connection && !m_sessionId.isEmpty()) {
        connection->SetEventHandler(m_sessionId, {});
        connection->Send(QStringLiteral("Target.closeTarget"),
                         {{QStringLiteral("targetId"), m_targetId}});
    }
}

CCdpConnection* CBrowserWnd::Connection() const {
    return m_env && m_env->IsReady() ? m_env->Connection() : nullptr;
}

QString CBrowserWnd::LastError() const {
    return m_lastError.Get();
}

void CBrowserWnd::SetLastError(const QString& error) {
    m_lastError.Set(error);
    qCWarning(lcBrowser).noquote() << error;
}

bool CBrowserWnd::Create(CBrowserEnvironment* env) {
    if (m_created || !env)
        return m_created;
    m_created = true;
    m_env = env;
    connect(env, &CBrowserEnvironment::ready, this, &CBrowserWnd::OnEnvironmentReady);
    connect(env, &CBrowserEnvironment::lost, this, &CBrowserWnd::OnEnvironmentLost);
    connect(env, &CBrowserEnvironment::failed, this, &CBrowserWnd::OnEnvironmentFailed);
    connect(env, &CBrowserEnvironment::targetCreated, this, &CBrowserWnd::OnBrowserTargetCreated);
    connect(env, &CBrowserEnvironment::targetGone, this, &CBrowserWnd::OnEnvironmentTargetGone);
    connect(env, &CBrowserEnvironment::renderersEnded, this,
            &CBrowserWnd::OnEnvironmentRenderersEnded);
    if (env->IsReady())
        AttachTarget();
    return true;
}

void CBrowserWnd::OnEnvironmentReady() {
    AttachTarget();
}

void CBrowserWnd::AttachTarget() {
    CCdpConnection* connection = Connection();
    if (!connection || m_attaching || !m_sessionId.isEmpty())
        return;
    m_attaching = true;
    m_navigation.AwaitingStart = true;
    ++m_targetsCreated;
    const int generation = ++m_generation;
    QPointer<CBrowserWnd> self(this);
    auto stale = [self, generation] { return !self || self->m_generation != generation; };
    QJsonObject params{{QStringLiteral("url"), QStringLiteral("about:blank")}};
    const bool framesOnDemand = WantsFramesOnDemand();
    if (framesOnDemand)
        params.insert(QStringLiteral("enableBeginFrameControl"), true);
    connection->Send(
        QStringLiteral("Target.createTarget"), params, QString(),
        [this, stale, framesOnDemand](const CCdpResult& created) {
            if (stale())
                return;
            CCdpConnection* connection = Connection();
            if (!created.Ok || !connection) {
                m_attaching = false;
                SetLastError(created.Error);
                return;
            }
            const QString targetId = created.Result.value(QStringLiteral("targetId")).toString();
            connection->Send(
                QStringLiteral("Target.attachToTarget"),
                {{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}},
                QString(), [this, stale, targetId, framesOnDemand](const CCdpResult& attached) {
                    if (stale())
                        return;
                    CCdpConnection* connection = Connection();
                    m_attaching = false;
                    if (!attached.Ok || !connection) {
                        SetLastError(attached.Error);
                        return;
                    }
                    m_targetId = targetId;
                    m_mainFrameId = targetId;
                    m_env->SetPageTarget(targetId, m_hasPage);
                    m_framesOnDemand = framesOnDemand;
                    m_sessionId = attached.Result.value(QStringLiteral("sessionId")).toString();
                    connection->SetEventHandler(
                        m_sessionId, [this](const QString& method, const QJsonObject& params) {
                            OnSessionEvent(method, params);
                        });
                    Call(QStringLiteral("Page.enable"), {});
                    // The load event tells when a page has loaded; the frame's stop of
                    // loading can come much later (requests a script starts on load).
                    Call(QStringLiteral("Page.setLifecycleEventsEnabled"),
                         {{QStringLiteral("enabled"), true}});
                    if (!ReportsDocumentStatus())
                        Call(QStringLiteral("Network.enable"), {});
                    OnTargetReady([this, stale] {
                        if (stale())
                            return;
                        m_targetReady = true;
                        if (!m_pendingCandidates.isEmpty())
                            TryCandidates(std::exchange(m_pendingCandidates, {}));
                    });
                });
        });
}

void CBrowserWnd::ReplaceTarget() {
    CCdpConnection* connection = Connection();
    if (connection && !m_sessionId.isEmpty()) {
        connection->SetEventHandler(m_sessionId, {});
        // Closed by the browser process, which needs nothing of a renderer that does not
        // answer: the renderer goes with its last page.
        connection->Send(QStringLiteral("Target.closeTarget"),
                         {{QStringLiteral("targetId"), m_targetId}});
    }
    ++m_generation; // replies still on their way belong to the old target
    m_attaching = false;
    m_targetReady = false;
    m_framesOnDemand = false;
    m_sessionId.clear();
    if (m_env)
        m_env->RemovePageTarget(std::exchange(m_targetId, {}));
    m_ignoreEvents = false;
    OnTargetReplaced();
    if (m_created)
        AttachTarget();
}

void CBrowserWnd::OnEnvironmentLost() {
    ++m_generation; // replies still on their way belong to the old Chromium
    m_attaching = false;
    m_targetReady = false;
    m_framesOnDemand = false;
    m_sessionId.clear();
    if (m_env)
        m_env->RemovePageTarget(std::exchange(m_targetId, {}));
    OnTargetLost();
}

void CBrowserWnd::OnEnvironmentTargetGone(const QString& targetId) {
    if (!m_sessionId.isEmpty() && targetId == m_targetId)
        OnTargetClosed();
}

void CBrowserWnd::OnEnvironmentRenderersEnded(const QStringList& targetIds, bool forMemory,
                                              int pages) {
    if (!m_sessionId.isEmpty() && targetIds.contains(m_targetId))
        OnRendererEnded(forMemory, pages > 1);
}

void CBrowserWnd::SetHasPage(bool hasPage) {
    m_hasPage = hasPage;
    if (m_env)
        m_env->SetPageTarget(m_targetId, hasPage);
}

void CBrowserWnd::OnRendererEnded(bool forMemory, bool) {
    SetLastError(forMemory ? QStringLiteral("The page used more than %1 MiB.")
                                 .arg(m_env ? m_env->MaxPageMemory() : 0)
                           : QStringLiteral("The page's renderer crashed."));
    if (m_navState == kNavStarted || !m_pendingCandidates.isEmpty()) {
        m_pendingCandidates.clear();
        SetNavState(kNavFailed);
    }
    ReplaceTarget();
}

void CBrowserWnd::OnTargetClosed() {
    SetLastError(QStringLiteral("Chromium closed the page's tab."));
    if (m_navState == kNavStarted || !m_pendingCandidates.isEmpty()) {
        m_pendingCandidates.clear();
        SetNavState(kNavFailed);
    }
    ReplaceTarget();
}

void CBrowserWnd::OnEnvironmentFailed() {
    // A page waiting for a Chromium that will not come fails now, with Chromium's reason.
    if (m_pendingCandidates.isEmpty() && m_navState != kNavStarted)
        return;
    m_pendingCandidates.clear();
    if (m_env)
        SetLastError(m_env->FailureText());
    SetNavState(kNavFailed);
}

void CBrowserWnd::OnTargetLost() {
    if (m_navState == kNavStarted) {
        SetLastError(QStringLiteral("Chromium went away while the page was loading."));
        SetNavState(kNavFailed);
    }
}

void CBrowserWnd::Call(const QString& method, const QJsonObject& params,
                       std::function<void(const CCdpResult&)> done, int timeoutMs) {
    CCdpConnection* connection = Connection();
    if (!connection || m_sessionId.isEmpty()) {
        if (done) {
            CCdpResult r;
            r.Error = QStringLiteral("Protocol error (%1): no page target").arg(method);
            done(r);
        }
        return;
    }
    QPointer<CBrowserWnd> self(this);
    const int generation = m_generation;
    connection->Send(
        method, params, m_sessionId,
        [self, generation, done = std::move(done)](const CCdpResult& r) {
            if (self && done && (self->m_generation == generation || !r.Ok))
                done(r);
        },
        timeoutMs);
}

int CBrowserWnd::Navigate(const QString& address) {
    m_ignoreEvents = false;
    const QStringList candidates = AddressRepairCandidates(address);
    if (HasTarget()) {
        TryCandidates(candidates);
        return 0;
    }
    CBrowserEnvironment* env = m_env;
    if (!env || env->HasFailed() || !m_created) {
        SetLastError(env && env->HasFailed()
                         ? env->FailureText()
                         : QStringLiteral("There is no browser to load the page."));
        SetNavState(kNavFailed);
        return -1;
    }
    m_pendingCandidates = candidates; // served once the target exists
    return 0;
}

void CBrowserWnd::NavigatePlain(const QString& address) {
    m_ignoreEvents = false;
    TryCandidates({address});
}

void CBrowserWnd::TryCandidates(QStringList candidates) {
    if (candidates.isEmpty())
        return;
    const QString url = candidates.takeFirst();
    m_usedAddress.Set(url);
    StartNavigation(url, [this, candidates, url](const QString& error, bool invalidAddress) {
        // Chromium refuses a text that is no address: the next of the repairs. An address
        // typed without its scheme, tried as https, whose server cannot be reached over
        // https at all, is tried as plain http, as browsers do (never after a certificate
        // that is not trusted: that would be a silent downgrade).
        const bool next =
            !candidates.isEmpty() &&
            (invalidAddress || (url.startsWith(QStringLiteral("https://")) &&
                                candidates.first().startsWith(QStringLiteral("http://")) &&
                                MayTryPlainHttpAfter(error)));
        if (next)
            TryCandidates(candidates);
        return next;
    });
}

void CBrowserWnd::StartNavigation(const QString& url,
                                  std::function<bool(const QString&, bool)> failed) {
    // Events of an earlier page may still be on their way (an error page finishing after
    // its failure was reported): this navigation's events begin with its own start.
    const int serial = ++m_navigationSerial;
    m_navigation = CNavigation();
    m_navigation.ReplyPending = true;
    Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}},
         [this, failed, serial](const CCdpResult& r) {
             // The answer for an earlier navigation can come after the next one began
             // (one ended early by EndNavigation is answered once Chromium lets it go).
             if (serial != m_navigationSerial)
                 return;
             m_navigation.ReplyPending = false;
             if (m_navigation.Ended)
                 return;
             if (!r.Ok) {
                 SetLastError(NavigationErrorText(r.Error));
                 if (!failed(r.Error, r.Error.contains(QStringLiteral("invalid URL")))) {
                     m_ignoreEvents = true;
                     SetNavState(kNavFailed);
                 }
                 return;
             }
             const QString error = r.Result.value(QStringLiteral("errorText")).toString();
             if (!error.isEmpty()) {
                 SetLastError(NavigationErrorText(error));
                 if (failed(error, false))
                     return;
                 m_navigation.LoadFailed = true;
                 SetNavState(kNavFailed);
             } else if (!r.Result.contains(QStringLiteral("loaderId"))) {
                 // Within the same document (only the fragment changed): nothing will load.
                 m_navigation.AwaitingStart = false;
                 OnNavigationCompleted(true);
             } else if (const QString loader =
                            r.Result.value(QStringLiteral("loaderId")).toString();
                        loader != m_loaderId) {
                 // What started meanwhile was not this navigation (the last page navigating
                 // itself as it was left): only this document's events count from now on.
                 m_navigation.AwaitingStart = false;
                 m_loaderId = loader;
                 SetDocumentArrived(false);
                 m_navigation.LoadFailed = false;
                 m_navigation.DocumentStatus = 0;
                 m_navigation.StopSeen = false;
             } else if (m_navigation.StopSeen) {
                 FinishLoad();
             }
         });
}

void CBrowserWnd::EndNavigation(bool loaded, const QString& error) {
    m_navigation.Ended = true;
    m_ignoreEvents = true;
    if (!loaded)
        SetLastError(error);
    SetDocumentArrived(loaded);
    SetNavState(loaded ? kNavLoaded : kNavFailed);
}

void CBrowserWnd::SetNavState(int state) {
    m_navState = state;
    OnNavigationStateChanged(state);
}

void CBrowserWnd::SetDocumentArrived(bool arrived) {
    if (m_documentArrived.exchange(arrived) != arrived)
        OnDocumentArrived(arrived);
}

void CBrowserWnd::OnNavigationStarting() {
    SetNavState(kNavStarted);
}

void CBrowserWnd::OnNavigationCompleted(bool success) {
    SetNavState(success ? kNavLoaded : kNavFailed);
}

void CBrowserWnd::FinishLoad() {
    const bool success = !m_navigation.LoadFailed && m_navigation.DocumentStatus < 400;
    if (m_navigation.DocumentStatus >= 400)
        SetLastError(HttpStatusText(m_navigation.DocumentStatus));
    OnNavigationCompleted(success);
}

void CBrowserWnd::DocumentResponse(const QString& frameId, const QString& loaderId, int status) {
    // Without the network events a response does not name its document: the main frame's
    // response before its document has arrived is the one of the navigation under way (one
    // that an earlier navigation's late response took is replaced by this one's own).
    const bool current = loaderId.isEmpty() ? !m_documentArrived : loaderId == m_loaderId;
    if (!m_ignoreEvents && !m_navigation.AwaitingStart && frameId == m_mainFrameId && current)
        m_navigation.DocumentStatus = status;
}

void CBrowserWnd::OnSessionEvent(const QString& method, const QJsonObject& params) {
    if (method == kDialogEvent) {
        // An alert, confirm, prompt or beforeunload would hold the page for ever.
        Call(QStringLiteral("Page.handleJavaScriptDialog"), {{QStringLiteral("accept"), true}});
        return;
    }
    if (m_ignoreEvents)
        return;
    const QString frameId = params.value(QStringLiteral("frameId")).toString();
    if (method == QStringLiteral("Page.frameStartedNavigating") && frameId == m_mainFrameId &&
        !params.value(QStringLiteral("navigationType"))
             .toString()
             .startsWith(QStringLiteral("same"))) {
        // A new document is on its way, asked for by us or by the page itself.
        m_navigation.AwaitingStart = false;
        m_loaderId = params.value(QStringLiteral("loaderId")).toString();
        SetDocumentArrived(false);
        m_navigation.LoadFailed = false;
        m_navigation.DocumentStatus = 0;
    }
    if (m_navigation.AwaitingStart)
        return;
    if (method == QStringLiteral("Page.frameStartedLoading") && frameId == m_mainFrameId) {
        OnNavigationStarting();
    } else if (method == QStringLiteral("Page.frameNavigated")) {
        const QJsonObject frame = params.value(QStringLiteral("frame")).toObject();
        // An earlier document's error page can still arrive after the next start.
        if (frame.contains(QStringLiteral("parentId")) ||
            frame.value(QStringLiteral("loaderId")).toString() != m_loaderId)
            return;
        m_mainFrameId = frame.value(QStringLiteral("id")).toString();
        if (frame.contains(QStringLiteral("unreachableUrl")) ||
            frame.value(QStringLiteral("url"))
                .toString()
                .startsWith(QStringLiteral("chrome-error:")))
            m_navigation.LoadFailed = true;
        else
            SetDocumentArrived(m_navigation.DocumentStatus < 400);
    } else if (method == QStringLiteral("Network.responseReceived")) {
        if (params.value(QStringLiteral("type")).toString() == QStringLiteral("Document") &&
            params.value(QStringLiteral("requestId")) == params.value(QStringLiteral("loaderId")))
            DocumentResponse(frameId, params.value(QStringLiteral("loaderId")).toString(),
                             params.value(QStringLiteral("response"))
                                 .toObject()
                                 .value(QStringLiteral("status"))
                                 .toInt());
    } else if ((method == QStringLiteral("Page.lifecycleEvent") && frameId == m_mainFrameId &&
                params.value(QStringLiteral("name")).toString() == QStringLiteral("load") &&
                params.value(QStringLiteral("loaderId")).toString() == m_loaderId) ||
               (method == QStringLiteral("Page.frameStoppedLoading") && frameId == m_mainFrameId)) {
        // The first of the two ends the load of this document.
        if (m_finishedLoader == m_loaderId)
            return;
        m_finishedLoader = m_loaderId;
        // The answer to our own navigate call may still be on its way and may carry the
        // error: the outcome waits for it.
        if (m_navigation.ReplyPending)
            m_navigation.StopSeen = true;
        else
            FinishLoad();
    }
}
