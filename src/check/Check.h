#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a check of many servers measured and decided, as plain values: every
// face (the monitoring plugin's text, the metrics file, the JSON document)
// writes its own words from this and nothing else. Texts are GBK.

// The monitoring plugins' four statuses, in order of severity (the worst wins).
enum class Status { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

struct CleanupResult;
Status worse(Status a, Status b);

// A range in the monitoring plugins' syntax: "10" (outside 0..10), "10:"
// (below 10), "~:10" (above 10), "10:20" (outside 10..20), "@10:20" (inside,
// ends included). Sizes accept KB, MB, GB and TB (1024-based) and fractions.
struct Range {
    bool set = false;
    std::optional<double> low;   // none: no lower end (~)
    std::optional<double> high;  // none: no upper end
    bool inside = false;         // "@": alert inside the range
    std::string text;            // as given, for the performance data

    bool alerts(double value) const;
};
enum class RangeUnit { Plain, Size };
// False when the text is no range (the reason for people is the caller's).
bool parseRange(const std::string& text, RangeUnit unit, Range& range);
// A size as the ranges take it ("1GB", "1.5GB", "512MB", bytes without a unit), in
// bytes; false when the text is none or is negative.
bool parseSize(const std::string& text, double& bytes);

// The thresholds of one server.
struct Thresholds {
    Range warningSize, criticalSize;  // on the log's size in bytes
    Range warningDays, criticalDays;  // on the days until its disk is full
    Range warningUsed, criticalUsed;  // on the share of the log in use, in percent
};
Thresholds defaultThresholds();

// Where a server is and how to log in.
struct Target {
    std::string name;     // the display name: the servers file's section, else the address
    std::string address;  // as written: host, host\instance or host,port
    std::string login;
    std::string password;
    Thresholds thresholds = defaultThresholds();
    // Each database whose log is over this many bytes gets the unattended
    // cleanup; none when not set.
    std::optional<double> cleanOverBytes;
};

// Something about one database worth a person's eye.
struct Finding {
    enum class Kind {
        LogWaits,      // the log cannot be reused: `detail` holds log_reuse_wait_desc
        DiskFullSoon,  // the disk is forecast full in `days` days (within a week, or a
                       // days threshold alerts)
        SizeOver,      // the log's size alerts a size threshold
        UsedOver,      // the log's used share alerts a threshold
        NotMeasured,   // the log could not be measured: `detail` says why (below)
    };
    Kind kind = Kind::LogWaits;
    Status status = Status::Ok;  // what it does to the status (Ok: a line only)
    int days = 0;
    std::string detail;  // LogWaits: the wait's code; the others: the range that alerted
};

// Why a log was not measured (a NotMeasured finding's detail). Its check did
// not complete, which is no "normal": the database's status is UNKNOWN.
inline constexpr const char* kNameUnwritable = "name";  // GBK cannot hold the name: nothing was asked
inline constexpr const char* kNoLogRow = "row";         // the catalogue gave no log file
inline constexpr const char* kSizeInvalid = "size";     // the size given is no figure

// One database's log as the check found it. An empty optional: not known.
struct DatabaseResult {
    std::string name;
    std::string logFile;  // the log file's path on the server
    std::optional<std::int64_t> sizeBytes;
    std::optional<double> usedRatio;  // 0..1, from DBCC SQLPERF(LOGSPACE)
    std::optional<std::int64_t> volumeFreeBytes;
    std::optional<int> daysUntilFull;  // the growth forecast
    std::string reuseWait;             // log_reuse_wait_desc
    std::string recoveryModel;         // recovery_model_desc
    std::vector<Finding> findings;
    // The cleanup its log got (its size was over the server's clean-over size),
    // and when it ended, in seconds since 1970 (UTC).
    std::shared_ptr<const CleanupResult> cleanup;
    double cleanupSeconds = 0;
    // The last cleanup of the log that anyone made, the window included: from
    // the history, else this run's. When it ended, in seconds since 1970 (UTC),
    // and what it freed.
    std::optional<double> lastCleanupSeconds;
    std::optional<std::int64_t> lastCleanupFreedBytes;
    Status status = Status::Ok;
};

// Why a server's check did not complete.
enum class CheckError {
    None,
    NotReached,     // no connection: nothing answered at that address
    NoAnswer,       // the server did not answer within the timeout
    LoginRefused,   // the server refused the login
    QueryRefused,   // a query was refused (a permission missing): `failedQuery` says which
    AnswerStopped,  // the server stopped answering in the middle of the check
    TimedOut,       // the check took longer than the timeout allows
};

struct ServerResult {
    std::string name;
    std::string address;
    bool up = false;  // logged in
    CheckError error = CheckError::None;
    std::string failedQuery;  // the query refused or not answered, for QueryRefused / AnswerStopped
    double durationSeconds = 0;
    std::vector<DatabaseResult> databases;
    Status status = Status::Ok;
};

struct CheckResult {
    std::vector<ServerResult> servers;
    Status status = Status::Ok;
    bool historyWritten = true;  // false: the state folder could not take the history
};

// The status of a server from its error, its databases' thresholds and their
// cleanups (one refused or failed: at least WARNING; a recovery model not
// restored: CRITICAL), and that of the whole run (the worst server's). Sets the
// databases' findings about thresholds and every status field.
void decideStatuses(CheckResult& result, const std::vector<Target>& targets);
