/*
 * Reads the monitoring plugins' range and size syntax into Range values, then turns the measured
 * databases into findings and statuses. decideStatuses needs Thresholds built through parseRange,
 * either a Target's or defaultThresholds. It folds each database's status into its server's with
 * worse, and each server's into the run's.
 */
#include "check/Check.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "check/Cleanup.h"
#include "check/Decisions.h"

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A number, with a size unit when sizes are read; false for anything else.
bool parseNumber(std::string_view text, RangeUnit unit, double& value) {
    // Scans digits, dots and a sign in the first place only; whatever follows is the unit suffix.
    // "1.2.3" passes the scan but fails below, because from_chars stops at the second dot.
    std::size_t end = 0;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '.' || (end == 0 && (text[0] == '-' || text[0] == '+'))))
        ++end;
    const std::string number(text.substr(0, end));
    if (number.empty() || number == "-" || number == "+" || number == ".") return false;
    // The '+' is stepped over because from_chars does not accept it.
    const char* first = number.data() + (number[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, number.data() + number.size(), value);
    if (ec != std::errc() || ptr != number.data() + number.size() || !std::isfinite(value))
        return false;
    // The suffix is matched case-blind and whole: "1.5gb" gives 1.5 × 1024³ = 1610612736, while
    // "1.5 GB" fails on its space. Any suffix on a Plain number fails.
    const std::string suffix = upper(text.substr(end));
    if (suffix.empty()) return true;
    if (unit != RangeUnit::Size) return false;
    static const std::pair<const char*, double> kUnits[] = {
        {"B", 1.0},
        {"KB", 1024.0},
        {"MB", 1024.0 * 1024},
        {"GB", 1024.0 * 1024 * 1024},
        {"TB", 1024.0 * 1024 * 1024 * 1024},
    };
    for (const auto& [name, factor] : kUnits) {
        if (suffix == name) {
            value *= factor;
            return true;
        }
    }
    return false;
}

struct Verdict {
    Status status = Status::Ok;
    std::string range;  // the range that alerted
};

// Critical is tried first, so a value alerting both ranges reports Critical with the critical
// range's text.
Verdict statusOf(const Range& warning, const Range& critical, double value) {
    if (critical.set && critical.alerts(value)) return {Status::Critical, critical.text};
    if (warning.set && warning.alerts(value)) return {Status::Warning, warning.text};
    return {};
}

// A cleanup refused, or one whose shrink failed, needs a person's eye; a
// database left outside its recovery model has lost its log backup chain.
Status cleanupStatus(const CleanupResult& c) {
    if (!c.restored) return Status::Critical;
    if (c.stopped != CleanupStop::None || c.shrinkFailed) return Status::Warning;
    return Status::Ok;
}

Status statusOfError(CheckError error) {
    switch (error) {
        case CheckError::None:
            return Status::Ok;
        case CheckError::NotReached:
        case CheckError::NoAnswer:
        case CheckError::TimedOut:
            return Status::Critical;
        case CheckError::LoginRefused:
        case CheckError::QueryRefused:
        case CheckError::AnswerStopped:
            return Status::Unknown;
    }
    return Status::Unknown;
}

}  // namespace

// Relies on the enumerators' order, so Unknown wins even over Critical.
Status worse(Status a, Status b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

// Both ends are included and an absent end is unbounded. With "10" (0..10) both 12 and -1 alert;
// with "@10:20", 10 itself alerts.
bool Range::alerts(double value) const {
    if (!set) return false;
    const bool within = (!low || value >= *low) && (!high || value <= *high);
    return inside ? within : !within;
}

// Builds into a local Range and assigns it only on success, so the caller's range is untouched by
// a bad text. "14:" gives low 14 and no high, so 13 alerts; "~:10" gives no low and high 10, so 11
// alerts.
bool parseRange(const std::string& text, RangeUnit unit, Range& range) {
    Range r;
    r.set = true;
    r.text = text;
    std::string_view rest = text;
    if (!rest.empty() && rest[0] == '@') {
        r.inside = true;
        rest.remove_prefix(1);
    }
    // "" and a lone "@" are no ranges.
    if (rest.empty()) return false;
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        double high = 0;
        if (!parseNumber(rest, unit, high)) return false;
        r.low = 0.0;
        r.high = high;
    } else {
        const std::string_view start = rest.substr(0, colon);
        const std::string_view end = rest.substr(colon + 1);
        if (start == "~") {
            r.low.reset();
        } else if (start.empty()) {
            r.low = 0.0;
        } else {
            double low = 0;
            if (!parseNumber(start, unit, low)) return false;
            r.low = low;
        }
        if (!end.empty()) {
            double high = 0;
            if (!parseNumber(end, unit, high)) return false;
            r.high = high;
        }
    }
    // "20:10" is refused, while equal ends are kept.
    if (r.low && r.high && *r.low > *r.high) return false;
    range = r;
    return true;
}

bool parseSize(const std::string& text, double& bytes) {
    double value = 0;
    if (text.empty() || !parseNumber(text, RangeUnit::Size, value) || !(value >= 0)) return false;
    bytes = value;
    return true;
}

Thresholds defaultThresholds() {
    Thresholds t;
    parseRange("1GB", RangeUnit::Size, t.warningSize);
    parseRange("2GB", RangeUnit::Size, t.criticalSize);
    parseRange("14:", RangeUnit::Plain, t.warningDays);
    parseRange("7:", RangeUnit::Plain, t.criticalDays);
    return t;
}

// Thresholds go by index: server i takes targets[i]'s, and a server past the end of targets takes
// the defaults.
void decideStatuses(CheckResult& result, const std::vector<Target>& targets) {
    result.status = Status::Ok;
    for (std::size_t i = 0; i < result.servers.size(); ++i) {
        ServerResult& server = result.servers[i];
        const Thresholds t = i < targets.size() ? targets[i].thresholds : defaultThresholds();
        // Starts from the connection error, so a server that failed stays at least Critical or
        // Unknown whatever its databases say.
        server.status = statusOfError(server.error);
        for (DatabaseResult& db : server.databases) {
            std::vector<Finding> kept;
            for (Finding& f : db.findings) {
                // Threshold findings are dropped and made anew below, so a second call on the same
                // result neither repeats them nor keeps stale ones.
                if (f.kind == Finding::Kind::LogWaits || f.kind == Finding::Kind::NotMeasured)
                    kept.push_back(std::move(f));
            }
            db.findings = std::move(kept);
            db.status = Status::Ok;
            for (const Finding& f : db.findings)
                if (f.kind == Finding::Kind::NotMeasured) db.status = Status::Unknown;
            if (db.sizeBytes) {
                const Verdict v =
                    statusOf(t.warningSize, t.criticalSize, static_cast<double>(*db.sizeBytes));
                if (v.status != Status::Ok)
                    db.findings.push_back({Finding::Kind::SizeOver, v.status, 0, v.range});
                db.status = worse(db.status, v.status);
            }
            if (db.usedRatio) {
                // The ratio becomes a percentage to match the units of the used-share ranges.
                const Verdict v = statusOf(t.warningUsed, t.criticalUsed, *db.usedRatio * 100.0);
                if (v.status != Status::Ok)
                    db.findings.push_back({Finding::Kind::UsedOver, v.status, 0, v.range});
                db.status = worse(db.status, v.status);
            }
            if (db.daysUntilFull) {
                const Verdict v = statusOf(t.warningDays, t.criticalDays, *db.daysUntilFull);
                // A forecast that diskFullSoon accepts is listed even while the days ranges stay
                // quiet; its status is then Ok, so it adds a line without raising the database's
                // status.
                if (v.status != Status::Ok || diskFullSoon(db.daysUntilFull))
                    db.findings.push_back(
                        {Finding::Kind::DiskFullSoon, v.status, *db.daysUntilFull, v.range});
                db.status = worse(db.status, v.status);
            }
            // The cleanup can only raise the status.
            if (db.cleanup) db.status = worse(db.status, cleanupStatus(*db.cleanup));
            server.status = worse(server.status, db.status);
        }
        result.status = worse(result.status, server.status);
    }
}
