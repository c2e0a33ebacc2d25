#include "check/Decisions.h"

#include "sql/LogText.h"

bool diskFullSoon(std::optional<int> daysLeft) { return daysLeft && *daysLeft <= kWarnDays; }

bool windowCleanupDue(float size, bool local) {
    return local ? atLeast(size, 1048576) : atLeast(size, 1024);
}

UnattendedDecision decideUnattended(const UnattendedFacts& facts) {
    using Outcome = UnattendedDecision::Outcome;
    UnattendedDecision d;
    if (facts.nameUnwritable) {
        d.outcome = Outcome::NameUnwritable;
    } else if (!facts.queried) {
        d.outcome = facts.timedOut ? Outcome::NoAnswer : Outcome::NotConnected;
    } else if (!facts.logFound) {
        d.outcome = Outcome::NoLogFile;
    } else if (!facts.size) {
        d.outcome = Outcome::SizeInvalid;
    } else {
        d.outcome = Outcome::Measured;
        d.warnFullDisk = diskFullSoon(facts.daysLeft);
        // After a measured row the only question since was the volume query:
        // a server that timed it out is asked nothing more.
        const bool due = windowCleanupDue(*facts.size, facts.local);
        d.clean = due && !facts.timedOut;
        d.notCleaned = due && facts.timedOut;
    }
    return d;
}
