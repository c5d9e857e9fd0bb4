#pragma once

#include <QString>

// How a conversion, or one of its steps, ended; why, when it did not succeed.
struct COutcome {
    // Lost: Chromium went away while the page was in it; nothing is known of the page.
    enum class Kind { Done, Skipped, Stopped, Failed, Lost };
    Kind What = Kind::Done;
    QString Reason;

    static COutcome Done() { return {}; }
    static COutcome Skipped(const QString& why) { return {Kind::Skipped, why}; }
    static COutcome Stopped() { return {Kind::Stopped, QString()}; }
    static COutcome Failed(const QString& why) { return {Kind::Failed, why}; }
    static COutcome Lost(const QString& why) { return {Kind::Lost, why}; }
    bool IsDone() const { return What == Kind::Done; }
};
