#pragma once

#include <QSet>
#include <QString>

// Whether a Chromium still answers, told from what it is asked and when (on the caller's
// clock, in ms): one that stopped answering (a stopped process, a hung GPU process) is to
// be ended and started again, not blamed on page after page. Two signs:
// - a question to the browser process itself (Probe) goes unanswered for AnswerLimitMs;
// - loads or prints are given up on at their time limits in TabsInARow different tabs in a
//   row (a tab is replaced after each such page: its target names it), no page printed in
//   between: then a blank page is printed in a tab of its own
//   (Check), and one that is not printed within AnswerLimitMs says the browser is hung (a
//   slow or dead site times out too, but leaves a blank page alone).
// Time during which the caller itself stood still (its ticks came late) does not count
// against the browser. No Qt timers: the caller ticks it.
class CBrowserWatch {
public:
    struct CLimits {
        int TickMs = 1000;
        // Browser.getVersion came back within 40 ms at the most with 4 jobs printing
        // 150-page tables on two cores kept busy by six other processes (IO.read of their
        // streams included): 15 s is hundreds of times that, and a browser taken for hung
        // wrongly costs a start and its pages' tries, no page. It stays under the default
        // load limit (60 s), so that the pages a hang holds go back to the queue rather than
        // fail at their own limits.
        int AnswerLimitMs = 15000;
        // A question of the browser process is cheap to it: one every 2 s, while busy.
        int ProbeIntervalMs = 2000;
        // A page times out now and then; three tabs in a row with nothing printed in between
        // is worth the look of a blank page (which a slow site's time-outs pass).
        int TabsInARow = 3;
    };
    enum class EAsk { Nothing, Probe, Check, Hung };

    CBrowserWatch() : CBrowserWatch(CLimits()) {}
    explicit CBrowserWatch(CLimits limits) : m_limits(limits) {}
    // The limits, with AnswerLimitMs from $CORVALA_BROWSER_ANSWER_LIMIT_MS when set.
    static CLimits LimitsFromEnvironment();
    const CLimits& Limits() const { return m_limits; }

    // A new browser: nothing of the last one counts.
    void Restart(qint64 now);
    // Called every TickMs; `busy`: a tab has a page or a call waits for the browser (an idle
    // browser is not asked anything). What to ask the browser now, or that it is hung.
    EAsk Tick(qint64 now, bool busy);
    // The answer to a Probe or a Check (ok: the blank page was printed).
    void Answered(EAsk what, bool ok, const QString& error = QString());
    // A tab (its target) gave its load or print up at its time limit; a page printed ends
    // the row.
    void TabGaveUp(const QString& target);
    void PagePrinted();

    bool IsHung() const { return !m_why.isEmpty(); }
    // Why it is taken for hung.
    QString Why() const { return m_why; }

private:
    CLimits m_limits;
    qint64 m_lastTick = -1;
    qint64 m_probeSent = -1; // -1: none under way
    qint64 m_lastAnswer = -1;
    qint64 m_checkSent = -1;
    bool m_checkWanted = false;
    QSet<QString> m_gaveUp;
    QString m_why;
};
