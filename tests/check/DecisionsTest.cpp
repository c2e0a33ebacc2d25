// The decisions the window's unattended check shares with the check of many
// servers.
#include <gtest/gtest.h>

#include "check/Check.h"
#include "check/Decisions.h"

namespace {

using Outcome = UnattendedDecision::Outcome;

struct UnattendedCase {
    const char* label;
    UnattendedFacts facts;
    Outcome outcome;
    bool warn;
    bool clean;
    bool notCleaned;
};

UnattendedFacts measured(float size, bool local, std::optional<int> days = std::nullopt,
                         bool timedOut = false) {
    UnattendedFacts f;
    f.queried = true;
    f.logFound = true;
    f.size = size;
    f.local = local;
    f.daysLeft = days;
    f.timedOut = timedOut;
    return f;
}

TEST(UnattendedDecision, OnlyAMeasuredSizeIsWarnedOfOrCleaned) {
    UnattendedFacts unwritable;
    unwritable.nameUnwritable = true;
    unwritable.queried = true;  // never asked: the name decides first
    UnattendedFacts noAnswer;
    noAnswer.timedOut = true;
    noAnswer.daysLeft = 1;
    UnattendedFacts noLog = measured(2e6f, true, 1);
    noLog.logFound = false;
    UnattendedFacts badSize = measured(0, false, 1);
    badSize.size.reset();
    const UnattendedCase cases[] = {
        {"unwritable name", unwritable, Outcome::NameUnwritable, false, false, false},
        {"timed out", noAnswer, Outcome::NoAnswer, false, false, false},
        {"not connected", UnattendedFacts{}, Outcome::NotConnected, false, false, false},
        {"no log file", noLog, Outcome::NoLogFile, false, false, false},
        {"invalid size", badSize, Outcome::SizeInvalid, false, false, false},
        // A gigabyte as each measure counts it: 1048576 KB here, 1024 catalogue MB there.
        {"local below", measured(1048575, true), Outcome::Measured, false, false, false},
        {"local at", measured(1048576, true), Outcome::Measured, false, true, false},
        {"remote below", measured(1023.99f, false), Outcome::Measured, false, false, false},
        {"remote at", measured(1024, false), Outcome::Measured, false, true, false},
        // KB of a remote log are no gigabyte: the units are the measure's own.
        {"remote in KB terms", measured(1048575, false), Outcome::Measured, false, true, false},
        {"local in MB terms", measured(1024, true), Outcome::Measured, false, false, false},
        // The server stopped answering after the size: not cleaned, and said.
        {"at limit, no answer", measured(2048, false, std::nullopt, true), Outcome::Measured,
         false, false, true},
        {"below limit, no answer", measured(10, false, std::nullopt, true), Outcome::Measured,
         false, false, false},
        {"full in 7 days", measured(10, true, 7), Outcome::Measured, true, false, false},
        {"full in 8 days", measured(10, true, 8), Outcome::Measured, false, false, false},
        {"full today", measured(10, true, 0), Outcome::Measured, true, false, false},
    };
    for (const UnattendedCase& c : cases) {
        const UnattendedDecision d = decideUnattended(c.facts);
        EXPECT_EQ(d.outcome, c.outcome) << c.label;
        EXPECT_EQ(d.warnFullDisk, c.warn) << c.label;
        EXPECT_EQ(d.clean, c.clean) << c.label;
        EXPECT_EQ(d.notCleaned, c.notCleaned) << c.label;
    }
}

// The window's warning and the check's line about a disk full soon come from
// the same forecast on the same days, whatever the days thresholds say.
TEST(UnattendedDecision, WarnsOfAFullDiskOnTheDaysTheCheckReportsIt) {
    Target quiet;
    quiet.thresholds.warningDays = Range{};
    quiet.thresholds.criticalDays = Range{};
    for (int days = -1; days <= 15; ++days) {
        CheckResult result;
        result.servers.resize(1);
        DatabaseResult db;
        db.daysUntilFull = days;
        result.servers[0].databases.push_back(db);
        decideStatuses(result, {quiet});
        const auto& findings = result.servers[0].databases[0].findings;
        const bool checkSays = !findings.empty() && findings[0].kind == Finding::Kind::DiskFullSoon;
        EXPECT_EQ(decideUnattended(measured(10, true, days)).warnFullDisk, checkSays) << days;
        EXPECT_EQ(checkSays, days <= 7) << days;
    }
}

}  // namespace
