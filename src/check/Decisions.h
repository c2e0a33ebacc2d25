#pragma once

#include <optional>

// The decisions the window's unattended check and the check of many servers
// share: when a forecast is worth a warning, and when a log is big enough to
// clean. Values only; each face words them its own way.

// A disk forecast full within this many days is warned of.
inline constexpr int kWarnDays = 7;
// True when the forecast says the log's disk is full within kWarnDays.
bool diskFullSoon(std::optional<int> daysLeft);

// The window cleans a log of a gigabyte or more, as it measures one: 1048576
// KB on this machine's disk, 1024 catalogue MB (pages / 124) from the
// catalogue. Sizes within the program's tolerance of the limit count as at it.
bool windowCleanupDue(float size, bool local);

// What one unattended check of the chosen database found, before it says or
// does anything about it.
struct UnattendedFacts {
    bool nameUnwritable = false;  // the name cannot be sent: nothing was asked
    bool queried = false;         // the file query ran
    bool timedOut = false;        // the server did not answer the last question in time
    bool logFound = false;        // the query named a log file
    std::optional<float> size;    // KB on this machine's disk, catalogue MB otherwise
    bool local = false;           // measured on this machine's disk
    std::optional<int> daysLeft;  // the forecast drawn after recording the size
};

// What the check then does. Only a measured size is reported; the rest are
// failed checks, each with its own line.
struct UnattendedDecision {
    enum class Outcome {
        NameUnwritable,  // a name the program's character set cannot hold
        NoAnswer,        // the file query timed out
        NotConnected,    // the file query could not run at all
        NoLogFile,       // the query ran but names no log file
        SizeInvalid,     // the catalogue's size cannot be a log's
        Measured,
    };
    Outcome outcome = Outcome::NotConnected;
    bool warnFullDisk = false;  // a measured size whose disk is full soon (said once a day)
    bool clean = false;         // at the cleanup size, the server answering: clean
    bool notCleaned = false;    // at the cleanup size, the server no longer answering
};

UnattendedDecision decideUnattended(const UnattendedFacts& facts);
