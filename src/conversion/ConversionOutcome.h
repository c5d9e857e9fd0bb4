#pragma once

#include <QString>

// How a conversion, or one of its steps, ended; why, when it did not succeed.
struct COutcome {
    enum class Kind { Done, Skipped, Stopped, Failed };
    Kind What = Kind::Done;
    QString Reason;

    static COutcome Done() { return {}; }
    static COutcome Skipped(const QString& why) { return {Kind::Skipped, why}; }
    static COutcome Stopped() { return {Kind::Stopped, QString()}; }
    static COutcome Failed(const QString& why) { return {Kind::Failed, why}; }
    bool IsDone() const { return What == Kind::Done; }
};
