// The check's decisions and its three faces, from plain result values.
#include <gtest/gtest.h>

#include "check/Check.h"
#include "check/Cleanup.h"
#include "check/CleanOver.h"
#include "faces/json/Json.h"
#include "faces/lines/Lines.h"
#include "faces/plugin/PluginOutput.h"
#include "faces/prometheus/Metrics.h"
#include "platform/Gbk.h"

namespace {

// A binary gigabyte, 2^30 bytes; the size suffix "GB" is read this way, so "1GB" meets exactly
// this value and perfRange prints it as 1073741824.
constexpr double kGiB = 1024.0 * 1024 * 1024;

// One row of the range table: the text, the unit it is parsed under, whether parsing must succeed
// and, for valid rows only, a sample value with the expected alert decision.
struct RangeCase {
    const char* text;
    RangeUnit unit;
    bool valid;
    double value;
    bool alerts;
};

// The rows pin the syntax. A bare "10" means 0..10, so both 10.5 and -1 alert. "10:" alerts only
// below 10, and "~:10" has no lower bound. A leading "@" inverts the range, and both of its ends
// alert. Size suffixes ignore case. A size under the Plain unit, a start above the end, empty
// text, a lone "@", words, PB and a comma decimal are all rejected.
TEST(CheckRange, ReadsThePluginRangeSyntaxWithSizes) {
    const RangeCase cases[] = {
        {"10", RangeUnit::Plain, true, 10, false},
        {"10", RangeUnit::Plain, true, 10.5, true},
        {"10", RangeUnit::Plain, true, -1, true},
        {"10:", RangeUnit::Plain, true, 9.99, true},
        {"10:", RangeUnit::Plain, true, 10, false},
        {"10:", RangeUnit::Plain, true, 1e9, false},
        {"~:10", RangeUnit::Plain, true, -1e9, false},
        {"~:10", RangeUnit::Plain, true, 11, true},
        {"10:20", RangeUnit::Plain, true, 20, false},
        {"10:20", RangeUnit::Plain, true, 21, true},
        {"10:20", RangeUnit::Plain, true, 9, true},
        {"@10:20", RangeUnit::Plain, true, 10, true},
        {"@10:20", RangeUnit::Plain, true, 20, true},
        {"@10:20", RangeUnit::Plain, true, 21, false},
        {"1GB", RangeUnit::Size, true, kGiB, false},
        {"1GB", RangeUnit::Size, true, kGiB + 1, true},
        {"1.5GB", RangeUnit::Size, true, 1.5 * kGiB + 1, true},
        {"1.5gb", RangeUnit::Size, true, 1.4 * kGiB, false},
        {"512MB:1TB", RangeUnit::Size, true, 511.0 * 1024 * 1024, true},
        {"2KB", RangeUnit::Size, true, 2048, false},
        {"1GB", RangeUnit::Plain, false, 0, false},  // days and percentages take no unit
        {"20:10", RangeUnit::Plain, false, 0, false},
        {"", RangeUnit::Plain, false, 0, false},
        {"@", RangeUnit::Plain, false, 0, false},
        {"ten", RangeUnit::Plain, false, 0, false},
        {"10:x", RangeUnit::Plain, false, 0, false},
        {"1PB", RangeUnit::Size, false, 0, false},
        {"1,5GB", RangeUnit::Size, false, 0, false},
    };
    // The alert check runs only for valid rows, since the test expects nothing of a Range after a
    // failed parse.
    for (const RangeCase& c : cases) {
        Range r;
        EXPECT_EQ(parseRange(c.text, c.unit, r), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(r.alerts(c.value), c.alerts) << c.text << " at " << c.value;
        }
    }
}

TEST(CheckRange, PerformanceDataCarriesTheRangeInTheValuesUnit) {
    const std::pair<const char*, const char*> cases[] = {
        {"1GB", "1073741824"}, {"1.5GB", "1610612736"}, {"14:", "14:"}, {"~:10", "~:10"},
        {"@10:20", "@10:20"},  {"10:20", "10:20"},      {"0:5", "5"},   {"2.5", "2.5"},
    };
    for (const auto& [text, perf] : cases) {
        Range r;
        ASSERT_TRUE(parseRange(text, RangeUnit::Size, r)) << text;
        EXPECT_EQ(perfRange(r), perf) << text;
    }
    // A default Range prints nothing, which leaves that threshold field empty in the performance
    // data.
    EXPECT_EQ(perfRange(Range{}), "");
}

// Labels are wrapped in single quotes, with inner quotes doubled and '=' turned into '_'. Spaces
// and non-ASCII text stay as they are. For example, the two-quote input becomes six quotes: four
// from doubling plus the outer pair.
TEST(CheckPlugin, LabelsAreQuotedWithQuotesDoubledAndEqualsReplaced) {
    const std::pair<std::string, std::string> cases[] = {
        {"srv/db/size", "'srv/db/size'"},
        {"srv/O'Brien/size", "'srv/O''Brien/size'"},
        {"srv/a=b/size", "'srv/a_b/size'"},
        {"srv/with space/size", "'srv/with space/size'"},
        {"生产库A/销售库/size", "'生产库A/销售库/size'"},
        {"''", "''''''"},
    };
    for (const auto& [text, label] : cases) EXPECT_EQ(perfLabel(text), label) << text;
}

// Whole numbers come out without a decimal point or exponent, and fractions use a dot.
TEST(CheckPlugin, NumbersAreWrittenInTheCLocale) {
    EXPECT_EQ(perfNumber(1073741824), "1073741824");
    EXPECT_EQ(perfNumber(12.5), "12.5");
    EXPECT_EQ(perfNumber(0), "0");
    EXPECT_EQ(perfNumber(-3), "-3");
}

// One server: a database of the given log size in GB.
CheckResult oneServer(const std::string& name, const std::string& database, double sizeGb) {
    // The server and database names are converted to GBK to match how results hold them. The size
    // is sizeGb * 2^30, truncated to an integer. The used ratio of 0.5 and the reuse wait NOTHING
    // stay fixed, so only size and days move the status unless a test changes them.
    CheckResult r;
    ServerResult s;
    s.name = utf8ToGbk(name);
    s.address = "10.0.0.5,1433";
    s.up = true;
    DatabaseResult d;
    d.name = utf8ToGbk(database);
    d.logFile = "D:\\Data\\x_log.ldf";
    d.sizeBytes = static_cast<std::int64_t>(sizeGb * kGiB);
    d.usedRatio = 0.5;
    d.reuseWait = "NOTHING";
    d.recoveryModel = "FULL";
    s.databases.push_back(d);
    r.servers.push_back(s);
    return r;
}

// The target is matched to the first server by its name and address and keeps its default
// thresholds. As the later performance data shows, these warn above 1 GiB and go critical above 2
// GiB, and for days they warn below 14 and go critical below 7.
Target targetFor(const CheckResult& r) {
    Target t;
    t.name = r.servers[0].name;
    t.address = r.servers[0].address;
    return t;
}

// With default thresholds, 1.5 GB warns and 2.5 GB is critical. Likewise 10 days warns and 6 days
// is critical. NoAnswer and NotReached make a server Critical, and a refused login or query makes
// it Unknown. AnswerStopped ends Unknown even though its 2.5 GB alone would be Critical.
TEST(CheckStatus, ThresholdsErrorsAndTheWorstServerDecide) {
    struct Case {
        double sizeGb;
        std::optional<int> days;
        CheckError error;
        Status expected;
    };
    const Case cases[] = {
        {0.5, std::nullopt, CheckError::None, Status::Ok},
        {1.5, std::nullopt, CheckError::None, Status::Warning},
        {2.5, std::nullopt, CheckError::None, Status::Critical},
        {0.5, 20, CheckError::None, Status::Ok},
        {0.5, 10, CheckError::None, Status::Warning},
        {0.5, 6, CheckError::None, Status::Critical},
        {0.5, std::nullopt, CheckError::NoAnswer, Status::Critical},
        {0.5, std::nullopt, CheckError::NotReached, Status::Critical},
        {0.5, std::nullopt, CheckError::LoginRefused, Status::Unknown},
        {0.5, std::nullopt, CheckError::QueryRefused, Status::Unknown},
        {2.5, std::nullopt, CheckError::AnswerStopped, Status::Unknown},
    };
    for (const Case& c : cases) {
        CheckResult r = oneServer("a", "db", c.sizeGb);
        r.servers[0].databases[0].daysUntilFull = c.days;
        r.servers[0].error = c.error;
        decideStatuses(r, {targetFor(r)});
        EXPECT_EQ(r.status, c.expected) << c.sizeGb << " GB, error " << static_cast<int>(c.error);
        EXPECT_EQ(static_cast<int>(r.status), static_cast<int>(c.expected));
    }
    // Several servers: the worst one wins.
    CheckResult r = oneServer("a", "db", 0.5);
    r.servers.push_back(oneServer("b", "db", 1.5).servers[0]);
    r.servers.push_back(oneServer("c", "db", 0.1).servers[0]);
    decideStatuses(r, {});
    EXPECT_EQ(r.status, Status::Warning);
    // A used share crosses its own thresholds only when they are set.
    CheckResult used = oneServer("a", "db", 0.1);
    Target t = targetFor(used);
    decideStatuses(used, {t});
    EXPECT_EQ(used.status, Status::Ok);
    ASSERT_TRUE(parseRange("40", RangeUnit::Plain, t.thresholds.criticalUsed));
    decideStatuses(used, {t});
    EXPECT_EQ(used.status, Status::Critical);
}

// The first line starts with the status word and the server name, then carries the performance
// data after '|'. Size is 2.5 GiB = 2684354560 B with warn and crit at 1 and 2 GiB and a minimum
// of 0. Used is 50% within 0..100, and days is 5 with "14:" and "7:". The labels escape the
// database name, while the text lines show it unchanged.
TEST(CheckPlugin, FirstLineLinesAndPerformanceData) {
    CheckResult r = oneServer("生产库A", "O'Brien=销售", 2.5);
    DatabaseResult& d = r.servers[0].databases[0];
    d.daysUntilFull = 5;
    // This LogWaits finding has status Ok, yet it still yields a text line naming LOG_BACKUP.
    d.findings.push_back({Finding::Kind::LogWaits, Status::Ok, 0, "LOG_BACKUP"});
    const std::vector<Target> targets = {targetFor(r)};
    decideStatuses(r, targets);
    const std::string out = pluginOutput(r, targets);
    // Only the text before the first newline is the first line.
    const std::string first = out.substr(0, out.find('\n'));
    EXPECT_EQ(first.rfind("KARVATH CRITICAL - 生产库A", 0), 0u) << first;
    EXPECT_NE(first.find("| '生产库A/O''Brien_销售/size'=2684354560B;1073741824;2147483648;0; "
                         "'生产库A/O''Brien_销售/used'=50%;;;0;100 "
                         "'生产库A/O''Brien_销售/days'=5;14:;7:;0;"),
              std::string::npos)
        << first;
    EXPECT_NE(out.find("\n生产库A/O'Brien=销售：日志重用等待：LOG_BACKUP（需要先做一次日志备份）\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n生产库A/O'Brien=销售：日志增长过快，预计5天后写满磁盘\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n生产库A/O'Brien=销售：日志大小2.5 GB，超出阈值 2GB\n"), std::string::npos)
        << out;
}

// With several servers the first line summarises a count per status instead of naming one server.
// A failing server gets a line that starts with its name and ends with its address in parentheses.
TEST(CheckPlugin, ServerErrorsAreLinesStartingWithTheServersName) {
    CheckResult r = oneServer("a", "db", 0.1);
    r.servers.push_back(oneServer("沉默", "db", 0.1).servers[0]);
    // With no databases, the error line is the only line this server contributes.
    r.servers[1].databases.clear();
    r.servers[1].up = false;
    r.servers[1].error = CheckError::NoAnswer;
    decideStatuses(r, {});
    const std::string out = pluginOutput(r, {});
    EXPECT_EQ(out.rfind("KARVATH CRITICAL - 2 台服务器：OK 1, WARNING 0, CRITICAL 1, UNKNOWN 0 | ", 0),
              0u)
        << out;
    EXPECT_NE(out.find("\n沉默：检测失败：服务器在限定时间内没有应答（10.0.0.5,1433）\n"), std::string::npos)
        << out;
}

// Label values escape double quote, backslash and newline. The days until full are given in
// seconds, for example 3 * 86400 = 259200. The reuse wait appears as a label on a series with
// value 1. Each expected line is searched between newlines, so it must stand as a whole line.
TEST(CheckPrometheus, SeriesWithEscapedLabels) {
    CheckResult r = oneServer("生产\"库\\A", "line\nbreak", 1);
    DatabaseResult& d = r.servers[0].databases[0];
    d.volumeFreeBytes = 4096;
    d.daysUntilFull = 3;
    r.servers[0].durationSeconds = 0.25;
    decideStatuses(r, {targetFor(r)});
    const std::string text = prometheusText(r);
    // The C++ escapes produce server="生产\"库\\A" in the output.
    const std::string server = "server=\"生产\\\"库\\\\A\"";
    const std::string db = server + ",database=\"line\\nbreak\"";
    for (const std::string& line : {
             "karvath_up{" + server + "} 1",
             "karvath_check_duration_seconds{" + server + "} 0.25",
             "karvath_log_size_bytes{" + db + ",file=\"D:\\\\Data\\\\x_log.ldf\"} 1073741824",
             "karvath_log_used_ratio{" + db + "} 0.5",
             "karvath_log_volume_free_bytes{" + db + "} 4096",
             "karvath_log_disk_full_in_seconds{" + db + "} 259200",
             "karvath_log_reuse_wait{" + db + ",reason=\"NOTHING\"} 1",
             std::string("# TYPE karvath_up gauge"),
         })
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
    // The text must end with a newline, so the last series is a complete line.
    EXPECT_EQ(text.back(), '\n');
}

// Keys are snake_case. Unset optionals and an absent error come out as null, and the duration
// defaults to 0. The size is 0.5 * 2^30 = 536870912. An Ok result with no findings has an empty
// "lines" array.
TEST(CheckJson, KeysAndEscaping) {
    CheckResult r = oneServer("a\"b", "库", 0.5);
    decideStatuses(r, {targetFor(r)});
    const std::string json = jsonDocument(r);
    for (const char* part : {"{\"status\":\"OK\",\"servers\":[", "\"name\":\"a\\\"b\"",
                             "\"address\":\"10.0.0.5,1433\"", "\"up\":true", "\"error\":null",
                             "\"duration_seconds\":0", "\"name\":\"库\"",
                             "\"log_file\":\"D:\\\\Data\\\\x_log.ldf\"", "\"size_bytes\":536870912",
                             "\"used_ratio\":0.5", "\"volume_free_bytes\":null",
                             "\"days_until_full\":null", "\"reuse_wait\":\"NOTHING\"",
                             "\"recovery_model\":\"FULL\"", "\"lines\":[]"})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    EXPECT_EQ(jsonString("a\x01\tb"), "\"a\\u0001\\tb\"");
}

}  // namespace

namespace {

// One server with one database whose log got this cleanup.
CheckResult withCleanup(const CleanupResult& cleanup) {
    // The name and address are plain ASCII, so no GBK conversion is needed here.
    CheckResult result;
    ServerResult server;
    server.name = "srv";
    server.address = "srv";
    server.up = true;
    DatabaseResult d;
    d.name = "Shop";
    d.sizeBytes = static_cast<std::int64_t>(kGiB / 2);  // under every size threshold
    // The cleanup is attached through a shared pointer with time 1700000000.5. The metrics print
    // 1700000000, so the fraction is dropped.
    noteCleanup(d, std::make_shared<CleanupResult>(cleanup), 1700000000.5);
    server.databases.push_back(d);
    result.servers.push_back(server);
    return result;
}

// A cleanup that stopped early, for any of the three reasons, or whose shrink failed only warns. A
// recovery model left unrestored is Critical, even together with a failed shrink. Only cleanups
// that were not stopped report their timestamp and freed bytes in the metrics.
TEST(CheckCleanup, ARefusalOrAFailedShrinkWarnsAModelNotRestoredIsCritical) {
    struct Case {
        const char* name;
        CleanupStop stopped;
        bool shrinkFailed;
        bool restored;
        Status status;
        bool metrics;  // a cleanup that sent its statements has its time in the metrics
    };
    const Case cases[] = {
        {"done", CleanupStop::None, false, true, Status::Ok, true},
        {"refused by the guard", CleanupStop::Refused, false, true, Status::Warning, false},
        {"msdb unread", CleanupStop::LogShippingUnknown, false, true, Status::Warning, false},
        {"no answer", CleanupStop::NoAnswer, false, true, Status::Warning, false},
        {"shrink failed", CleanupStop::None, true, true, Status::Warning, true},
        {"model not restored", CleanupStop::None, false, false, Status::Critical, true},
        {"both", CleanupStop::None, true, false, Status::Critical, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupResult cleanup;
        cleanup.database = "Shop";
        cleanup.model = RecoveryModel::Full;
        cleanup.stopped = c.stopped;
        cleanup.refusal = utf8ToGbk("数据库为只读");
        cleanup.shrinkFailed = c.shrinkFailed;
        cleanup.shrinkSent = true;
        // A refused shrink is expected to read "服务器拒绝执行" in its line.
        cleanup.shrinkFailure = SqlFailure::Refused;
        cleanup.restored = c.restored;
        if (!c.restored) cleanup.manualStatement = "ALTER DATABASE [Shop] SET RECOVERY FULL";
        // Both sizes count as read, so the freed amount is 3 MiB - 1 MiB = 2097152 bytes.
        cleanup.before.read = cleanup.after.read = true;
        cleanup.before.bytes = 3 * 1024 * 1024;
        cleanup.after.bytes = 1024 * 1024;
        CheckResult result = withCleanup(cleanup);
        Target target;
        target.name = target.address = "srv";
        decideStatuses(result, {target});
        EXPECT_EQ(result.status, c.status);
        const std::string metrics = prometheusText(result);
        EXPECT_EQ(metrics.find("karvath_log_cleanup_timestamp_seconds{server=\"srv\",database=\"Shop\"} "
                               "1700000000\n") != std::string::npos,
                  c.metrics)
            << metrics;
        EXPECT_EQ(metrics.find("karvath_log_cleanup_freed_bytes{server=\"srv\",database=\"Shop\"} "
                               "2097152\n") != std::string::npos,
                  c.metrics)
            << metrics;
        // databaseLines returns GBK text, so each line is converted to UTF-8 before comparing with
        // these literals.
        const std::vector<std::string> lines = databaseLines(result.servers[0], result.servers[0].databases[0]);
        const auto has = [&lines](const std::string& text) {
            for (const std::string& l : lines)
                if (gbkToUtf8(l) == text) return true;
            return false;
        };
        // A refusal line quotes the stored refusal text after "未清理".
        if (c.stopped == CleanupStop::Refused) {
            EXPECT_TRUE(has("srv/Shop：未清理：数据库为只读"));
        }
        // The unrestored line includes the manual statement so it can be run by hand.
        if (!c.restored) {
            EXPECT_TRUE(has("srv/Shop：未能恢复为完整恢复模式，请手动执行 ALTER DATABASE [Shop] SET RECOVERY FULL"));
        }
        if (c.shrinkFailed) {
            EXPECT_TRUE(has("srv/Shop：日志收缩失败：服务器拒绝执行"));
        }
        const std::string json = jsonDocument(result);
        // "done" is true only when the cleanup was not stopped. A failed shrink or an unrestored
        // model still counts as done.
        EXPECT_NE(json.find(std::string("\"cleanup\":{\"done\":") +
                            (c.stopped == CleanupStop::None ? "true" : "false")),
                  std::string::npos)
            << json;
    }
}

}  // namespace
