#include "BrowserWndEx.h"

#include "BrowserEnvironment.h"
#include "CdpConnection.h"

namespace {

const QString kTitleBinding = QStringLiteral("__corvalaTitle");

// The title lives in the document's head: only that part is watched, so a page that
// builds a large body pays nothing for it. Until the head exists (the first few nodes of a
// document) the whole document is watched for it.
const char kTitleScript[] = R"JS((() => {
  const report = globalThis.__corvalaTitle;
  if (typeof report !== 'function' || window !== window.top) return;
  let last;
  const check = () => {
    if (document.title !== last) { last = document.title; report(last); }
  };
  const watcher = new MutationObserver(check);
  const watchHead = () => {
    if (!document.head) return false;
    watcher.observe(document.head, {subtree: true, childList: true, characterData: true});
    check();
    return true;
  };
  if (!watchHead()) {
    const early = new MutationObserver(() => { if (watchHead()) early.disconnect(); });
    early.observe(document, {subtree: true, childList: true});
  }
})();)JS";

} // namespace

void CBrowserWndEx::RefreshTitle() {
    // Only the latest read counts: an earlier one whose reply never comes (its page
    // crashed or was left) cannot keep the title pending.
    const int read = ++m_titleRead;
    OnTitleReadPending(true);
    Call(QStringLiteral("Runtime.evaluate"),
         {{QStringLiteral("expression"), QStringLiteral("document.title")},
          {QStringLiteral("returnByValue"), true}},
         [this, read](const CCdpResult& r) {
             if (read != m_titleRead)
                 return;
             if (r.Ok) {
                 const QJsonObject value = r.Result.value(QStringLiteral("result")).toObject();
                 OnDocumentTitleChanged(value.value(QStringLiteral("value")).toString());
             }
             OnTitleReadPending(false);
         });
}

void CBrowserWndEx::ForgetTitleRead() {
    ++m_titleRead;
    OnTitleReadPending(false);
}

void CBrowserWndEx::OnNavigationCompleted(bool success) {
    // The loaded page's title is read once more, to be sure of the last one set; the page
    // counts as loaded meanwhile (whoever names a file after it waits for the read).
    if (success)
        RefreshTitle();
    CBrowserWnd::OnNavigationCompleted(success);
}

void CBrowserWndEx::OnSessionEvent(const QString& method, const QJsonObject& params) {
    if (method == QStringLiteral("Runtime.bindingCalled")) {
        // An iframe's document has a title of its own; it never names the page.
        if (params.value(QStringLiteral("name")).toString() == kTitleBinding &&
            m_mainContexts.contains(params.value(QStringLiteral("executionContextId")).toInt()))
            OnDocumentTitleChanged(params.value(QStringLiteral("payload")).toString());
        return;
    }
    if (method == QStringLiteral("Runtime.executionContextCreated")) {
        const QJsonObject context = params.value(QStringLiteral("context")).toObject();
        const QJsonObject aux = context.value(QStringLiteral("auxData")).toObject();
        if (aux.value(QStringLiteral("isDefault")).toBool() &&
            aux.value(QStringLiteral("frameId")).toString() == TargetId())
            m_mainContexts.insert(context.value(QStringLiteral("id")).toInt());
        return;
    }
    if (method == QStringLiteral("Runtime.executionContextDestroyed")) {
        m_mainContexts.remove(params.value(QStringLiteral("executionContextId")).toInt());
        return;
    }
    if (method == QStringLiteral("Runtime.executionContextsCleared")) {
        m_mainContexts.clear();
        return;
    }
    if (method == QStringLiteral("Page.windowOpen") && HandleNewWindows) {
        // The new window is held before its first request and closed (by the
        // environment): the page stays as it is.
        OnNewWindowRefused(params.value(QStringLiteral("url")).toString());
        return;
    }
    if (method == QStringLiteral("Page.frameNavigated") &&
        !params.value(QStringLiteral("frame")).toObject().contains(QStringLiteral("parentId"))) {
        OnSourceChanged(params.value(QStringLiteral("frame"))
                            .toObject()
                            .value(QStringLiteral("url"))
                            .toString());
    }
    CBrowserWnd::OnSessionEvent(method, params);
}

void CBrowserWndEx::OnTargetReady(std::function<void()> done) {
    m_mainContexts.clear(); // a new target, after a restart of Chromium too
    // Chromium tells nothing when a script changes document.title, so every document
    // reports its own title through a binding whenever it changes.
    Call(QStringLiteral("Runtime.enable"), {});
    Call(QStringLiteral("Runtime.addBinding"), {{QStringLiteral("name"), kTitleBinding}});
    Call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
         {{QStringLiteral("source"), QString::fromLatin1(kTitleScript)}},
         [done](const CCdpResult&) { done(); });
}
