/*
 * Builds the Prometheus text exposition of a CheckResult. Ten gauge families collect samples as
 * "{labels} value" text while the loop walks each server and its databases. Database values that
 * are optional add a sample only when they are set. The families are then written in a fixed
 * order, each with its HELP and TYPE lines, and the family name is put in front of every sample at
 * that point.
 */
#include "faces/prometheus/Metrics.h"

#include <cmath>
#include <vector>

#include "check/Cleanup.h"
#include "faces/NumberText.h"
#include "platform/Gbk.h"

// Works byte by byte, so bytes of 0x80 and above pass unchanged and multibyte UTF-8 stays whole.
// For example, a"b becomes a\"b.
std::string labelValue(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// The samples leave out the family name, which prometheusText adds only when it writes the family.
struct Family {
    const char* name;
    const char* help;
    std::vector<std::string> samples;  // "{labels} value"
};

// Each value goes through gbkToUtf8 before it is escaped, and a comma goes only between pairs. For
// example, {{"server","S1"}} gives {server="S1"}.
std::string labels(std::initializer_list<std::pair<const char*, std::string>> pairs) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, gbk] : pairs) {
        if (!first) out += ",";
        first = false;
        out += std::string(name) + "=\"" + labelValue(gbkToUtf8(gbk)) + "\"";
    }
    return out + "}";
}

}  // namespace

std::string prometheusText(const CheckResult& result) {
    Family up{"karvath_up", "Whether Karvath could log in to the server (1) or not (0).", {}};
    Family status{"karvath_server_status",
                  "The check's status of the server: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.", {}};
    Family duration{"karvath_check_duration_seconds",
                    "How long the check of the server took, login included.", {}};
    Family size{"karvath_log_size_bytes", "The size of the database's log file.", {}};
    Family used{"karvath_log_used_ratio",
                "The share of the log in use, from DBCC SQLPERF(LOGSPACE).", {}};
    Family free{"karvath_log_volume_free_bytes", "Free space on the volume of the log file.", {}};
    Family full{"karvath_log_disk_full_in_seconds",
                "Time until the log's growth fills its volume, from the history of its sizes.", {}};
    Family wait{"karvath_log_reuse_wait",
                "What the log waits for before it can be reused (log_reuse_wait_desc).", {}};
    Family cleaned{"karvath_log_cleanup_timestamp_seconds",
                   "When the last cleanup of the database's log ended (by karvath-check --clean-over "
                   "or the window, as the history records it), in seconds since 1970.",
                   {}};
    Family freed{"karvath_log_cleanup_freed_bytes",
                 "What the last cleanup of the database's log freed (negative: the log grew).", {}};
    for (const ServerResult& s : result.servers) {
        const std::string server = labels({{"server", s.name}});
        up.samples.push_back(server + " " + (s.up ? "1" : "0"));
        status.samples.push_back(server + " " + std::to_string(static_cast<int>(s.status)));
        // The duration is rounded to milliseconds, so 1.23456 s gives round(1234.56) / 1000 =
        // 1.235.
        duration.samples.push_back(server + " " + numberText(std::round(s.durationSeconds * 1000) / 1000));
        for (const DatabaseResult& d : s.databases) {
            const std::string db = labels({{"server", s.name}, {"database", d.name}});
            // The size alone carries the file label as well as server and database.
            if (d.sizeBytes)
                size.samples.push_back(
                    labels({{"server", s.name}, {"database", d.name}, {"file", d.logFile}}) + " " +
                    numberText(static_cast<double>(*d.sizeBytes)));
            if (d.usedRatio) used.samples.push_back(db + " " + numberText(*d.usedRatio));
            if (d.volumeFreeBytes)
                free.samples.push_back(db + " " + numberText(static_cast<double>(*d.volumeFreeBytes)));
            // Days are turned into seconds, so 2.5 days gives 216000.
            if (d.daysUntilFull)
                full.samples.push_back(db + " " + numberText(*d.daysUntilFull * 86400.0));
            // The last cleanup that sent its statements, this run's or an
            // earlier one the history records; one refused is in the lines and the status.
            if (d.lastCleanupSeconds) {
                // The freed amount is written only together with a cleanup time, never alone.
                cleaned.samples.push_back(db + " " + numberText(*d.lastCleanupSeconds));
                if (d.lastCleanupFreedBytes)
                    freed.samples.push_back(db + " " + numberText(static_cast<double>(*d.lastCleanupFreedBytes)));
            }
            // Works like an info gauge: the value is always 1 and the reason sits in a label. An
            // empty reason adds no sample.
            if (!d.reuseWait.empty())
                wait.samples.push_back(
                    labels({{"server", s.name}, {"database", d.name}, {"reason", d.reuseWait}}) +
                    " 1");
        }
    }
    std::string out;
    // A family with no samples still gets its HELP and TYPE lines.
    for (const Family* f :
         {&up, &status, &duration, &size, &used, &free, &full, &wait, &cleaned, &freed}) {
        out += std::string("# HELP ") + f->name + " " + f->help + "\n";
        out += std::string("# TYPE ") + f->name + " gauge\n";
        // Joins name and sample, as in karvath_up{server="x"} 1.
        for (const std::string& sample : f->samples) out += f->name + sample + "\n";
    }
    return out;
}
