// The state file: an INI-like text of [login], [database], [file] and [faults] sections.
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "Text.h"
#include "standin/Model.h"
#include "standin/Server.h"

namespace karvath::standin {

namespace {

// Turns the text of a state file into a State and, when asked, fills a Faults record from its
// [faults] section. parseState reads line by line, tracking the current section, a pointer to the
// database being defined and a pending [file] or [login] that is only added once the next header
// or the end of the text arrives. The small helpers trim and convert values (integers, booleans,
// page sizes, "head | pattern" pairs). loadStateFile reads a whole file and passes it on. Any
// error ends parsing at once with an empty optional and, if an error string was given, the text
// "line N: reason".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// The whole string must be a number: "12x", an empty string or " 12" fail, so callers trim first.
// Negative values pass here and are ranged by the callers.
std::optional<std::int64_t> parseInt(std::string_view s) {
    std::int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Only the ASCII letters a to z change; every other byte is copied as it is.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The words are matched in any case, but the digits only as "1" and "0"; anything else gives no
// value so the caller can report the line.
std::optional<bool> parseBool(std::string_view s) {
    if (equalsNoCase(s, "true") || equalsNoCase(s, "yes") || s == "1") return true;
    if (equalsNoCase(s, "false") || equalsNoCase(s, "no") || s == "0") return false;
    return std::nullopt;
}

// "1024" (pages), "64KB", "1.5GB", "3000B": bytes round up to whole pages.
std::optional<std::int64_t> parsePages(std::string_view s) {
    // The number part is the leading run of digits and dots, so in "1.5GB" it is "1.5" and the
    // unit is "GB".
    std::size_t digits = 0;
    while (digits < s.size() && ((s[digits] >= '0' && s[digits] <= '9') || s[digits] == '.')) {
        ++digits;
    }
    // A value that does not start with a digit, such as "KB" or "-1", is rejected.
    if (digits == 0) return std::nullopt;
    double number = 0;
    try {
        number = std::stod(std::string(s.substr(0, digits)));
    } catch (...) {
        return std::nullopt;
    }
    // The unit is trimmed and lowercased, so "64 kb" and "64KB" mean the same.
    const std::string unit = lowerAscii(trim(s.substr(digits)));
    double bytes = 0;
    // A bare count is already in pages and its fraction is cut off: "2.7" gives 2 pages.
    if (unit.empty() || unit == "pages") return static_cast<std::int64_t>(number);
    if (unit == "b") {
        bytes = number;
    } else if (unit == "kb") {
        bytes = number * 1024;
    } else if (unit == "mb") {
        bytes = number * 1024 * 1024;
    } else if (unit == "gb") {
        bytes = number * 1024 * 1024 * 1024;
    } else {
        return std::nullopt;
    }
    // A partial page counts as a whole one; "0B" gives 0 pages.
    return static_cast<std::int64_t>(std::ceil(bytes / static_cast<double>(kPageBytes)));
}

// "2000 | DBCC SHRINKFILE" -> ("2000", "DBCC SHRINKFILE")
std::pair<std::string, std::string> splitBar(std::string_view v) {
    // Only the first bar splits, so a pattern may hold further bars: "2000 | a|b" gives ("2000",
    // "a|b"). Without a bar the head is empty and the whole value is the pattern.
    const auto bar = v.find('|');
    if (bar == std::string_view::npos) return {"", std::string(trim(v))};
    return {std::string(trim(v.substr(0, bar))), std::string(trim(v.substr(bar + 1)))};
}

// min and active stay empty unless their keys appear, so flushFile can tell an explicit value from
// one it must default.
struct PendingFile {
    DbFile file;
    std::optional<std::int64_t> min;
    std::optional<std::int64_t> active;
};

}  // namespace

std::optional<State> parseState(std::string_view text, Faults* faults, std::string* error) {
    // The system databases are always there; a [database] section may redefine one of them.
    State state = State::withSystemDatabases();
    // Any [login] section replaces all the default logins; the defaults are put back only when the
    // file defines none.
    const std::vector<Login> defaultLogins = std::move(state.logins);
    state.logins.clear();
    // Names defined by [database] sections of this file, compared without case to reject repeats.
    // System databases are not listed here, so each may be redefined once.
    std::vector<std::string> defined;
    Faults ignored;
    // With no Faults given, fault keys are still checked but land in a local record that is thrown
    // away.
    Faults& f = faults ? *faults : ignored;
    std::string section;
    Database* db = nullptr;
    // The first [file] of a database clears the files it already had; later ones add to them.
    bool dbHasOwnFiles = false;
    std::optional<PendingFile> file;
    std::optional<Login> login;
    int lineNo = 0;

    // Returning std::nullopt lets each check write "return fail(...)" from a function returning an
    // optional State.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    // Defaults: a log file's min is its size capped at 64 pages (size 1000 gives 64, size 10 gives
    // 10), a rows file's min is its size, and active falls back to min.
    auto flushFile = [&]() {
        if (!file) return;
        DbFile& d = file->file;
        const bool log = d.type == FileType::Log;
        d.minPages =
            file->min.value_or(log ? std::min<std::int64_t>(d.sizePages, 64) : d.sizePages);
        d.activePages = file->active.value_or(d.minPages);
        // A path is made from the logical name only when neither path nor real was given.
        if (d.physicalPath.empty() && d.realFile.empty()) {
            d.physicalPath = "/var/opt/mssql/data/" + d.logicalName + (log ? ".ldf" : ".mdf");
        }
        db->addFile(std::move(d));
        file.reset();
    };
    auto flushLogin = [&]() {
        if (login) state.logins.push_back(std::move(*login));
        login.reset();
    };

    // getline splits on newline; a trailing carriage return is removed by trim, so CRLF files read
    // the same.
    std::istringstream in{std::string(text)};
    std::string raw;
    while (std::getline(in, raw)) {
        ++lineNo;
        // A UTF-8 byte order mark is stripped, and only at the start of the first line.
        if (lineNo == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);  // BOM
        const std::string_view line = trim(raw);
        // Comments are whole lines only; a ';' or '#' later in a value stays part of it.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return fail("unclosed section header");
            // A [database] that never got its name key is caught at the next header or, for the
            // last section, after the loop.
            if (section == "database" && !db) return fail("database section without name");
            // Pending file and login are added before the section changes, so each belongs to the
            // section that held its keys.
            flushFile();
            flushLogin();
            // The section name is trimmed and lowercased, so "[ Database ]" is accepted.
            section = lowerAscii(trim(line.substr(1, line.size() - 2)));
            if (section == "database") {
                // A new [database] must begin with name; every other key fails until db is set.
                db = nullptr;
                dbHasOwnFiles = false;
            } else if (section == "file") {
                if (!db) return fail("[file] before any [database] with a name");
                if (!dbHasOwnFiles) db->files.clear();
                dbHasOwnFiles = true;
                file.emplace();
            } else if (section == "login") {
                login.emplace();
            } else if (section != "faults" && section != "volume") {
                return fail("unknown section [" + section + "]");
            }
            continue;
        }
        // Only the first '=' splits, so a value may contain '='.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return fail("expected key = value");
        const std::string key = lowerAscii(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));

        if (section == "login") {
            if (key == "user") {
                login->user = value;
            } else if (key == "password") {
                login->password = value;
            } else {
                return fail("unknown login key " + key);
            }
        } else if (section == "database") {
            if (key == "name") {
                // A second name inside the same [database] section is rejected.
                if (db) return fail("database name given twice");
                for (const std::string& d : defined) {
                    if (equalsNoCase(d, value))
                        return fail("duplicate database " + std::string(value));
                }
                defined.emplace_back(value);
                int id = 0;
                // Redefining a database already in the state keeps its id; a new name passes 0.
                if (const Database* existing = state.findDatabase(value)) {
                    id = existing->id;
                    state.removeDatabase(value);
                }
                db = &state.addDatabase(std::string(value), Recovery::Full, id);
            } else if (!db) {
                return fail("name must come first in [database]");
            } else if (key == "id") {
                const auto id = parseInt(value);
                if (!id || *id <= 0) return fail("bad id");
                Database moved = std::move(*db);
                state.removeDatabase(moved.name);
                for (const Database& other : state.databases) {
                    if (other.id == *id) return fail("duplicate database id");
                }
                db = &state.addDatabase(moved.name, moved.recovery, static_cast<int>(*id));
                // Takes the id addDatabase gave, since the moved copy still holds the old one.
                moved.id = db->id;
                *db = std::move(moved);
            } else if (key == "recovery") {
                const auto r = parseRecovery(value);
                if (!r) return fail("recovery must be FULL, BULK_LOGGED or SIMPLE");
                db->recovery = *r;
            } else if (key == "state") {
                if (value.empty()) return fail("state must not be empty");
                db->stateDesc = upperAscii(value);
            } else if (key == "read_only" || key == "log_shipping_primary") {
                const auto b = parseBool(value);
                if (!b) return fail("expected true or false");
                (key == "read_only" ? db->readOnly : db->logShippingPrimary) = *b;
            } else if (key == "snapshot_of") {
                // The source must already be in the state, from an earlier section or the system
                // databases, and not be this database; a snapshot is always marked read-only.
                const Database* source = state.findDatabase(value);
                if (!source || source == db) return fail("snapshot_of names no earlier database");
                db->sourceDatabaseId = source->id;
                db->readOnly = true;
            } else if (key == "availability_group") {
                const auto b = parseBool(value);
                if (!b) return fail("expected true or false");
                // True stores a fixed identifier, false clears it; the same holds for mirrored
                // below.
                db->replicaId = *b ? "8C5E3A42-0B6D-4F6A-9B1E-4B61A1C0FFEE" : "";
            } else if (key == "mirrored") {
                const auto b = parseBool(value);
                if (!b) return fail("expected true or false");
                db->mirroringGuid = *b ? "2F1D6C3B-7A44-4E2B-8D0C-6A1B5E9C0DAD" : "";
            } else if (key == "log_backups") {
                const auto n = parseInt(value);
                if (!n || *n < 0) return fail("log_backups must be a count");
                db->logBackups = static_cast<int>(*n);
            } else if (key == "log_reuse_wait") {
                if (value.empty()) return fail("log_reuse_wait must not be empty");
                db->logReuseWait = upperAscii(value);
            } else if (key == "volume_available_bytes") {
                const auto n = parseInt(value);
                if (!n || *n < 0) return fail("volume_available_bytes must be a byte count");
                db->volumeAvailableBytes = *n;
            } else {
                return fail("unknown database key " + key);
            }
        } else if (section == "file") {
            // file is engaged here, because the section is only set to "file" together with
            // file.emplace().
            DbFile& d = file->file;
            if (key == "type") {
                if (equalsNoCase(value, "ROWS")) {
                    d.type = FileType::Rows;
                } else if (equalsNoCase(value, "LOG")) {
                    d.type = FileType::Log;
                } else {
                    return fail("type must be ROWS or LOG");
                }
            } else if (key == "name") {
                d.logicalName = value;
            } else if (key == "path") {
                d.physicalPath = value;
            } else if (key == "real") {
                d.realFile = value;
            } else if (key == "id") {
                const auto id = parseInt(value);
                if (!id || *id <= 0) return fail("bad file id");
                d.fileId = static_cast<int>(*id);
            } else if (key == "size" || key == "min" || key == "active") {
                const auto pages = parsePages(value);
                if (!pages) return fail("bad size " + std::string(value));
                if (key == "size") d.sizePages = *pages;
                if (key == "min") file->min = *pages;
                if (key == "active") file->active = *pages;
            } else {
                return fail("unknown file key " + key);
            }
        } else if (section == "volume") {
            // Every [volume] value must be a non-negative integer; it is checked before the key,
            // so an unknown key with a bad number reports the number.
            const auto bytes = parseInt(value);
            if (!bytes || *bytes < 0) return fail("bad byte count " + std::string(value));
            if (key == "available_bytes") {
                state.volumeAvailableBytes = *bytes;
            } else if (key == "total_bytes") {
                state.volumeTotalBytes = *bytes;
            } else {
                return fail("unknown volume key " + key);
            }
        } else if (section == "faults") {
            const auto [head, pattern] = splitBar(value);
            StatementFault sf;
            sf.pattern = pattern;
            // A "_regex" suffix marks the pattern as a regular expression and is removed to find
            // the fault kind: "deny_regex" gives base "deny". Only the pattern faults use base;
            // the flag and number keys compare the full key.
            sf.regex = key.size() > 6 && key.ends_with("_regex");
            const std::string base = sf.regex ? key.substr(0, key.size() - 6) : key;
            if (key == "refuse_logins" || key == "drop_after_login" || key == "refuse_batches") {
                const auto b = parseBool(value);
                if (!b) return fail("expected true or false");
                (key == "refuse_logins"    ? f.refuseLogins
                 : key == "refuse_batches" ? f.refuseBatches
                                           : f.dropAfterLogin) = *b;
            } else if (key == "login_delay_ms" || key == "drop_after_statements") {
                const auto n = parseInt(value);
                // Any integer is accepted here, negatives included.
                if (!n) return fail("expected a number");
                (key == "login_delay_ms" ? f.loginDelayMs : f.dropAfterStatements) =
                    static_cast<int>(*n);
            } else if (base == "delay" || base == "deny") {
                // "2000 | DBCC SHRINKFILE" under delay waits 2000 ms before matching statements;
                // under deny the number is the error to return.
                const auto n = parseInt(head);
                if (!n || pattern.empty()) return fail("expected NUMBER | PATTERN");
                sf.action = base == "delay" ? StatementFault::Action::Delay
                                            : StatementFault::Action::PermissionError;
                (base == "delay" ? sf.delayMs : sf.errorNumber) = static_cast<int>(*n);
                f.statements.push_back(sf);
            } else if (base == "drop_connection") {
                if (pattern.empty()) return fail("expected a pattern");
                sf.action = StatementFault::Action::DropConnection;
                f.statements.push_back(sf);
            } else if (base == "drop_database") {
                // For drop_database the head is the database name rather than a number.
                if (head.empty() || pattern.empty()) return fail("expected DATABASE | PATTERN");
                sf.action = StatementFault::Action::DropDatabase;
                sf.database = head;
                f.statements.push_back(sf);
            } else {
                return fail("unknown fault " + key);
            }
        } else {
            // A key before any section header lands here, since section starts empty.
            return fail("key outside a section");
        }
    }
    if (section == "database" && !db) return fail("database section without name");
    flushFile();
    flushLogin();
    // The defaults return only when no [login] section was given at all.
    if (state.logins.empty()) state.logins = defaultLogins;
    for (const Login& l : state.logins) {
        if (l.user.empty()) return fail("a login without user");
    }
    // Every database is checked, system ones included, since a [file] section may have replaced
    // their files.
    for (const Database& d : state.databases) {
        for (const DbFile& df : d.files) {
            if (df.logicalName.empty()) return fail("a file without name in " + d.name);
        }
    }
    return state;
}

std::optional<State> loadStateFile(const std::string& path, Faults* faults, std::string* error) {
    // Binary mode hands the bytes over unchanged; line endings and the byte order mark are dealt
    // with in parseState.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseState(text.str(), faults, error);
}

}  // namespace karvath::standin
