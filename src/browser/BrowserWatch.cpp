/*
 * Keeps the time each question was sent and turns an overdue or failed answer into a verdict.
 * Tick() hands out at most one question per call and stamps it; Answered() clears the stamp.
 * TabGaveUp() and PagePrinted() only change what a later Tick() asks. Once m_why is set the
 * verdict stands until Restart().
 */
#include "BrowserWatch.h"

CBrowserWatch::CLimits CBrowserWatch::LimitsFromEnvironment() {
    CLimits limits;
    bool ok = false;
    // Text that is no number, zero or a negative value leaves the default limit.
    const int ms = qEnvironmentVariableIntValue("CORVALA_BROWSER_ANSWER_LIMIT_MS", &ok);
    if (ok && ms > 0)
        limits.AnswerLimitMs = ms;
    return limits;
}

void CBrowserWatch::Restart(qint64 now) {
    m_lastTick = now;
    m_probeSent = m_checkSent = -1;
    // Counting from now puts the first Probe a full ProbeIntervalMs after the start.
    m_lastAnswer = now;
    m_checkWanted = false;
    m_gaveUp.clear();
    m_why.clear();
}

CBrowserWatch::EAsk CBrowserWatch::Tick(qint64 now, bool busy) {
    if (IsHung())
        return EAsk::Nothing; // said once; the caller ends the browser
    // A tick that comes late means this side stood still: an answer may be waiting unread.
    // That time is not the browser's.
    if (m_lastTick >= 0 && now - m_lastTick > 2 * m_limits.TickMs) {
        // With 1000 ms ticks, a gap of 5000 ms shifts the stamps by 4000, so a question's age
        // grows by one tick only.
        const qint64 stood = now - m_lastTick - m_limits.TickMs;
        for (qint64* sent : {&m_probeSent, &m_checkSent, &m_lastAnswer}) {
            if (*sent >= 0)
                *sent += stood;
        }
    }
    m_lastTick = now;
    if (m_probeSent >= 0 && now - m_probeSent >= m_limits.AnswerLimitMs) {
        m_why = QStringLiteral("Chromium did not answer for %1 s: it is ended and started again.")
                    .arg((now - m_probeSent) / 1000);
        return EAsk::Hung;
    }
    if (m_checkSent >= 0 && now - m_checkSent >= m_limits.AnswerLimitMs) {
        m_why = QStringLiteral("Pages timed out in %1 tabs in a row, and Chromium did not print "
                               "a blank page within %2 s: it is ended and started again.")
                    .arg(m_limits.TabsInARow)
                    .arg((now - m_checkSent) / 1000);
        return EAsk::Hung;
    }
    if (m_checkWanted && m_checkSent < 0) {
        m_checkWanted = false;
        m_checkSent = now;
        return EAsk::Check;
    }
    if (busy && m_probeSent < 0 &&
        (m_lastAnswer < 0 || now - m_lastAnswer >= m_limits.ProbeIntervalMs)) {
        m_probeSent = now;
        return EAsk::Probe;
    }
    return EAsk::Nothing;
}

void CBrowserWatch::Answered(EAsk what, bool ok, const QString& error) {
    if (IsHung())
        return;
    if (what == EAsk::Probe && m_probeSent >= 0) {
        // No clock is passed in here, so the last tick stands for the time of the answer.
        m_lastAnswer = m_lastTick;
        m_probeSent = -1;
    } else if (what == EAsk::Check && m_checkSent >= 0) {
        m_checkSent = -1;
        // A failed Check sets m_why outside Tick(), which then returns Nothing, not Hung: the
        // caller has to look at IsHung() after this call.
        if (ok)
            m_gaveUp.clear(); // the browser prints: the pages were to blame
        else
            m_why = QStringLiteral("Pages timed out in %1 tabs in a row, and Chromium could not "
                                   "print a blank page (%2): it is ended and started again.")
                        .arg(m_limits.TabsInARow)
                        .arg(error);
    }
}

void CBrowserWatch::TabGaveUp(const QString& target) {
    m_gaveUp.insert(target);
    // The set counts a target once, however often it gives up.
    if (m_gaveUp.size() >= m_limits.TabsInARow && m_checkSent < 0)
        m_checkWanted = true;
}

void CBrowserWatch::PagePrinted() {
    m_gaveUp.clear();
    // A Check already sent stays under way and can still end in a verdict.
    m_checkWanted = false;
}
