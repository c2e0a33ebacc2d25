/*
 * Builds the JSON document of a check: the overall status, then each server with its error, timing
 * and databases, and each database with its measures, cleanup and people's lines. Text fields
 * arrive as GBK and pass through gbkToUtf8 before jsonString quotes them. Missing optional
 * numbers, and the texts routed through orNull, become null. Each server object and each database
 * object starts on a new line of its own.
 */
#include "faces/json/Json.h"

#include <cmath>
#include <cstdio>

#include "check/Cleanup.h"
#include "faces/lines/Lines.h"
#include "faces/window/CleanupLines.h"
#include "faces/NumberText.h"
#include "platform/Gbk.h"

// Escapes only the quote, the backslash and bytes below 0x20; every byte from 0x20 up, UTF-8
// sequences included, is copied unchanged.
std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

namespace {

// GBK text from the check, converted to UTF-8 and then quoted.
std::string text(const std::string& gbk) { return jsonString(gbkToUtf8(gbk)); }

// An empty optional prints null; a present one goes through numberText as a double, so 42 prints
// 42.
template <typename T>
std::string optional(const std::optional<T>& value) {
    return value ? numberText(static_cast<double>(*value)) : std::string("null");
}

// None maps to JSON null rather than a string; each other error is a quoted snake_case key.
std::string errorKey(CheckError error) {
    switch (error) {
        case CheckError::None: return "null";
        case CheckError::NotReached: return "\"not_reached\"";
        case CheckError::NoAnswer: return "\"no_answer\"";
        case CheckError::LoginRefused: return "\"login_refused\"";
        case CheckError::QueryRefused: return "\"query_refused\"";
        case CheckError::AnswerStopped: return "\"answer_stopped\"";
        case CheckError::TimedOut: return "\"timed_out\"";
    }
    return "null";
}

const char* modelKey(RecoveryModel model) {
    switch (model) {
        case RecoveryModel::Full: return "\"FULL\"";
        case RecoveryModel::BulkLogged: return "\"BULK_LOGGED\"";
        case RecoveryModel::Simple: return "\"SIMPLE\"";
        case RecoveryModel::Unknown: return "null";
    }
    return "null";
}

// An empty text prints null, so a missing message and an empty one look the same.
std::string orNull(const std::string& gbk) { return gbk.empty() ? "null" : text(gbk); }

// What the cleanup found and did: null when the log got none.
std::string cleanupObject(const DatabaseResult& d) {
    // done is true only when the cleanup was not stopped; timestamp_seconds is the floor of
    // cleanupSeconds, so 12.7 prints 12.
    if (!d.cleanup) return "null";
    const CleanupResult& c = *d.cleanup;
    const bool done = c.stopped == CleanupStop::None;
    std::string out = "{\"done\":" + std::string(done ? "true" : "false") +
                      ",\"refusal\":" + orNull(cleanupStopReason(c)) +
                      ",\"timestamp_seconds\":" + numberText(std::floor(d.cleanupSeconds)) +
                      ",\"recovery_model\":" + modelKey(c.model) +
                      ",\"recovery_restored\":" + (c.restored ? "true" : "false") +
                      ",\"manual_statement\":" + orNull(c.manualStatement) +
                      ",\"size_before_bytes\":" + optional(c.before.bytes) +
                      ",\"size_after_bytes\":" + optional(c.after.bytes) +
                      ",\"freed_bytes\":" + optional(c.freedBytes()) +
                      ",\"shrink_failure\":" + (c.shrinkFailed ? text(shrinkFailureText(c)) : "null") +
                      ",\"statements\":[";
    // A comma precedes every statement object but the first.
    for (std::size_t i = 0; i < c.statements.size(); ++i) {
        const CleanupStatement& s = c.statements[i];
        out += std::string(i ? "," : "") + "{\"sql\":" + text(s.sql) +
               ",\"sent\":" + (s.sent ? "true" : "false") + ",\"ran\":" + (s.ran ? "true" : "false") +
               ",\"message\":" + orNull(s.message) + "}";
    }
    return out + "]}";
}

}  // namespace

std::string jsonDocument(const CheckResult& result) {
    std::string out = "{\"status\":\"" + std::string(statusWord(result.status)) + "\",\"servers\":[";
    for (std::size_t i = 0; i < result.servers.size(); ++i) {
        const ServerResult& s = result.servers[i];
        if (i > 0) out += ",";
        out += "\n{\"name\":" + text(s.name) + ",\"address\":" + text(s.address) +
               ",\"status\":\"" + statusWord(s.status) + "\",\"up\":" + (s.up ? "true" : "false") +
               ",\"error\":" + errorKey(s.error) + ",\"error_text\":";
        // error_text is null exactly when serverErrorLine returns empty, which it does for
        // CheckError::None.
        const std::string line = serverErrorLine(s);
        out += line.empty() ? "null" : text(line);
        // Rounded to milliseconds: 1.23456 seconds gives round(1234.56) = 1235, divided by 1000
        // and printed as 1.235.
        out += ",\"duration_seconds\":" + numberText(std::round(s.durationSeconds * 1000) / 1000) +
               ",\"databases\":[";
        for (std::size_t j = 0; j < s.databases.size(); ++j) {
            const DatabaseResult& d = s.databases[j];
            if (j > 0) out += ",";
            // reuse_wait and recovery_model always print as strings, an empty text as "" rather
            // than null.
            out += "\n {\"name\":" + text(d.name) + ",\"log_file\":" + text(d.logFile) +
                   ",\"size_bytes\":" + optional(d.sizeBytes) +
                   ",\"used_ratio\":" + optional(d.usedRatio) +
                   ",\"volume_free_bytes\":" + optional(d.volumeFreeBytes) +
                   ",\"days_until_full\":" + optional(d.daysUntilFull) +
                   ",\"reuse_wait\":" + text(d.reuseWait) +
                   ",\"recovery_model\":" + text(d.recoveryModel) + ",\"status\":\"" +
                   statusWord(d.status) + "\",\"cleanup\":" + cleanupObject(d) + ",\"lines\":[";
            const std::vector<std::string> lines = databaseLines(s, d);
            for (std::size_t k = 0; k < lines.size(); ++k) out += (k ? "," : "") + text(lines[k]);
            out += "]}";
        }
        out += "]}";
    }
    // The document closes after the last server and ends with a line feed.
    return out + "\n]}\n";
}
