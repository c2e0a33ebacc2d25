#include "history/HistoryFile.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/Platform.h"

const char* const kFromListing = "列表";
const char* const kFromCheck = "检测";
const char* const kBeforeCleanup = "清理前";
const char* const kAfterCleanup = "清理后";

namespace {

constexpr const char* kHeader = "时间,服务器,数据库,日志文件,日志大小KB,磁盘剩余KB,来源";
constexpr int kFields = 7;
// No line this program writes comes near this; a longer one is not read (it
// is kept as it is where the file is rewritten).
constexpr std::size_t kLongestLine = 64 * 1024;

// The first characters with which a spreadsheet takes a cell for a formula.
bool startsFormula(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// A text field that a spreadsheet would run, or that starts with the mark
// itself, gets an apostrophe in front: a spreadsheet shows the cell as text,
// and the reader takes the apostrophe off again (fieldText).
bool needsMark(std::string_view field) {
    if (field.empty()) return false;
    if (startsFormula(field[0])) return true;
    return field[0] == '\'' && field.size() > 1 && (startsFormula(field[1]) || field[1] == '\'');
}

// GBK's second bytes are 0x40 and above, so these bytes are always themselves.
bool needsQuotes(std::string_view field) {
    return field.find_first_of(",\"") != std::string_view::npos;
}

void appendField(std::string& out, std::string_view field) {
    // A line of the file is one measurement: a line break inside a field
    // would start a line of its own.
    std::string text(field);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = '?';
    if (needsMark(text)) text.insert(text.begin(), '\'');
    if (!needsQuotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendTwo(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

bool readInt(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool readDigits(std::string_view text, int& value) {
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// From `pos`, one number of `least` to `most` digits.
bool takeNumber(std::string_view text, std::size_t& pos, std::size_t least, std::size_t most,
                int& value) {
    std::size_t n = 0;
    while (pos + n < text.size() && n < most && text[pos + n] >= '0' && text[pos + n] <= '9') ++n;
    if (n < least || !readDigits(text.substr(pos, n), value)) return false;
    pos += n;
    return true;
}

bool take(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// The fields of one line (its line end taken off), quotes and the formula
// mark removed. A quoted field ends at its line: a quote left open makes the
// line unreadable, never swallows the lines after it. False for a line that is
// not seven fields.
class LineFields {
public:
    bool split(std::string_view line) {
        int count = 0;
        std::size_t i = 0;
        for (;;) {
            if (count == kFields) return false;
            std::string_view field;
            if (i < line.size() && line[i] == '"') {
                std::string& buffer = unquoted_[count];
                buffer.clear();
                ++i;
                for (;;) {
                    const std::size_t quote = line.find('"', i);
                    if (quote == std::string_view::npos) return false;
                    buffer.append(line.substr(i, quote - i));
                    i = quote + 1;
                    if (i < line.size() && line[i] == '"') {
                        buffer += '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                // Bytes after a closing quote up to the separator belong to the field.
                std::size_t stop = line.find(',', i);
                if (stop == std::string_view::npos) stop = line.size();
                buffer.append(line.substr(i, stop - i));
                field = buffer;
                i = stop;
            } else {
                std::size_t stop = line.find(',', i);
                if (stop == std::string_view::npos) stop = line.size();
                field = line.substr(i, stop - i);
                i = stop;
            }
            fields_[count++] = field;
            if (i >= line.size()) break;
            ++i;  // the comma
        }
        if (count != kFields) return false;
        for (int text : {1, 2, 3, 6}) {
            std::string_view& f = fields_[text];
            if (!f.empty() && f[0] == '\'' && f.size() > 1 && (startsFormula(f[1]) || f[1] == '\''))
                f.remove_prefix(1);
        }
        return true;
    }
    std::string_view field(int i) const { return fields_[i]; }

private:
    std::string_view fields_[kFields];
    std::string unquoted_[kFields];
};

bool toLine(const LineFields& r, HistoryLine& line) {
    if (!parseHistoryTime(r.field(0), line.time)) return false;
    if (!readInt(r.field(4), line.logKb) || line.logKb < 0) return false;
    const std::string_view free = r.field(5);
    if (free.empty()) {
        line.freeKb.reset();
    } else {
        std::int64_t kb = 0;
        if (!readInt(free, kb) || kb < 0) return false;
        line.freeKb = kb;
    }
    if (r.field(6).empty()) return false;
    line.server.assign(r.field(1));
    line.database.assign(r.field(2));
    line.logFile.assign(r.field(3));
    line.source.assign(r.field(6));
    return true;
}

bool isCleanup(const HistoryLine& line) {
    return line.source == kBeforeCleanup || line.source == kAfterCleanup;
}

}  // namespace

struct HistoryReader::Fields : LineFields {};

HistoryReader::HistoryReader(Sink sink, bool keepLongLines, const std::string* server,
                             const std::string* database)
    : sink_(std::move(sink)),
      keepLongLines_(keepLongLines),
      server_(server),
      database_(database),
      fields_(std::make_unique<Fields>()) {}

HistoryReader::~HistoryReader() = default;

void HistoryReader::feed(std::string_view piece) {
    fed_ += piece.size();
    while (!piece.empty()) {
        const std::size_t lf = piece.find('\n');
        const std::string_view part = piece.substr(0, lf == std::string_view::npos ? piece.size() : lf + 1);
        piece.remove_prefix(part.size());
        if (!longLine_) {
            if (!keepLongLines_ && carry_.size() + part.size() > kLongestLine) {
                // Too long to be a measurement: passed over without holding it.
                longLine_ = true;
                carry_.clear();
                carry_.shrink_to_fit();
            } else {
                carry_.append(part);
            }
        }
        if (lf == std::string_view::npos) break;
        whole_ = fed_ - piece.size();
        if (longLine_) {
            longLine_ = false;
            sink_(std::string_view(), nullptr);
        } else {
            line(carry_);
            carry_.clear();
            if (carry_.capacity() > kLongestLine) carry_.shrink_to_fit();
        }
        first_ = false;
    }
}

void HistoryReader::line(std::string_view raw) {
    std::string_view text = raw.substr(0, raw.size() - 1);  // without its LF
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    Fields& f = *fields_;
    const bool split = text.size() <= kLongestLine && f.split(text);
    if (first_ && split && f.field(0) == "时间" && f.field(6) == "来源") {
        header_ = true;
        return;
    }
    if (split && (!server_ || f.field(1) == *server_) && (!database_ || f.field(2) == *database_)) {
        if (toLine(f, line_)) {
            sink_(raw, &line_);
            return;
        }
    } else if (split) {
        // Another database's measurement.
        return;
    }
    sink_(raw, nullptr);
}

HistoryThinner::HistoryThinner(const DateTime& now, std::size_t maxBytes)
    : now_(toSeconds(now)), maxBytes_(maxBytes), bytes_(historyHeader().size()) {}

HistoryThinner::~HistoryThinner() = default;

void HistoryThinner::add(std::string_view raw, const HistoryLine* line) {
    if (!line) {
        // Not understood: kept as it is, in its place, whatever its size.
        std::string text(raw);
        if (text.empty() || text.back() != '\n') text += "\r\n";
        kept_.push_back(Entry{std::move(text), false, nullptr});
        return;
    }
    constexpr std::int64_t kAllFor = 2 * 86400;
    constexpr std::int64_t kSixHoursFor = 30 * 86400;
    std::string text = historyLineText(*line);
    const std::size_t size = text.size();
    const std::int64_t at = toSeconds(line->time);
    const std::int64_t age = now_ - at;
    Holder* holder = nullptr;
    if (age > kAllFor && !isCleanup(*line)) {
        // The last line of its database's slot stays: a later one of the same
        // slot takes the place of the one before.
        const int kind = age <= kSixHoursFor ? 0 : 1;
        const std::int64_t slot = kind == 0 ? at / (6 * 3600) : at / 86400;
        std::string key = line->server;
        key += '\0';
        key += line->database;
        auto [found, added] = holders_.try_emplace(key);
        holder = &found->second;
        if (added) holder->key = std::move(key);
        if (!added && holder->kind == kind && holder->slot == slot) {
            drop(holder->entry);
        } else if (!added) {
            holder->entry->holder = nullptr;
        }
        holder->kind = kind;
        holder->slot = slot;
    }
    kept_.push_back(Entry{std::move(text), true, holder});
    bytes_ += size;
    if (holder) holder->entry = std::prev(kept_.end());
    // Over the bound still: the oldest lines read go first.
    auto it = cursorValid_ ? cursor_ : kept_.begin();
    while (bytes_ > maxBytes_ && it != kept_.end()) {
        if (!it->readable) {
            ++it;
            continue;
        }
        const auto next = std::next(it);
        if (it->holder) {
            const std::string key = it->holder->key;  // not a reference into the node erased
            holders_.erase(key);
        }
        bytes_ -= it->text.size();
        kept_.erase(it);
        it = next;
    }
    // Every line before `it` is one that was not understood.
    cursorValid_ = it != kept_.end();
    if (cursorValid_) cursor_ = it;
}

void HistoryThinner::drop(std::list<Entry>::iterator entry) {
    if (cursorValid_ && cursor_ == entry) cursorValid_ = false;
    bytes_ -= entry->text.size();
    kept_.erase(entry);
}

std::string HistoryThinner::finish() {
    std::string out = historyHeader();
    std::size_t size = out.size();
    for (const Entry& e : kept_) size += e.text.size();
    out.reserve(size);
    for (const Entry& e : kept_) out += e.text;
    return out;
}

std::string historyHeader() { return std::string(kHeader) + "\r\n"; }

std::string historyTimeText(const DateTime& t) {
    std::string out;
    out.reserve(19);
    appendTwo(out, t.year / 100);
    appendTwo(out, t.year);
    out += '-';
    appendTwo(out, t.month);
    out += '-';
    appendTwo(out, t.day);
    out += ' ';
    appendTwo(out, t.hour);
    out += ':';
    appendTwo(out, t.minute);
    out += ':';
    appendTwo(out, t.second);
    return out;
}

bool parseHistoryTime(std::string_view text, DateTime& time) {
    // As written: "2026-12-13 04:03:09". As a spreadsheet saves it again, in a
    // Chinese locale: "2026/12/13 4:03", seconds dropped or kept.
    DateTime t;
    std::size_t pos = 0;
    if (!takeNumber(text, pos, 4, 4, t.year)) return false;
    if (pos >= text.size() || (text[pos] != '-' && text[pos] != '/')) return false;
    const char separator = text[pos++];
    const bool written = separator == '-';
    const std::size_t least = written ? 2 : 1;
    if (!takeNumber(text, pos, least, 2, t.month) || !take(text, pos, separator) ||
        !takeNumber(text, pos, least, 2, t.day) || !take(text, pos, ' ') ||
        !takeNumber(text, pos, least, 2, t.hour) || !take(text, pos, ':') ||
        !takeNumber(text, pos, 2, 2, t.minute))
        return false;
    t.second = 0;
    if (pos < text.size() || written) {
        if (!take(text, pos, ':') || !takeNumber(text, pos, 2, 2, t.second)) return false;
    }
    if (pos != text.size()) return false;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 59)
        return false;
    time = fromSeconds(toSeconds(t));  // also sets the day of the week
    return time.day == t.day;          // 31 February is no date
}

std::string historyLineText(const HistoryLine& line) {
    std::string out;
    out.reserve(64 + line.server.size() + line.database.size() + line.logFile.size());
    out += historyTimeText(line.time);
    out += ',';
    appendField(out, line.server);
    out += ',';
    appendField(out, line.database);
    out += ',';
    appendField(out, line.logFile);
    out += ',';
    out += std::to_string(line.logKb);
    out += ',';
    if (line.freeKb) out += std::to_string(*line.freeKb);
    out += ',';
    appendField(out, line.source);
    out += "\r\n";
    return out;
}

std::string historyFileText(const std::vector<HistoryLine>& lines) {
    std::string out = historyHeader();
    for (const HistoryLine& line : lines) out += historyLineText(line);
    return out;
}

ParsedHistory parseHistory(std::string_view bytes, const std::string* server,
                           const std::string* database) {
    ParsedHistory parsed;
    HistoryReader reader(
        [&](std::string_view, const HistoryLine* line) {
            if (line) parsed.lines.push_back(*line);
        },
        false, server, database);
    reader.feed(bytes);
    parsed.wholeBytes = static_cast<std::size_t>(reader.wholeBytes());
    parsed.header = reader.header();
    return parsed;
}

std::vector<HistoryLine> thinHistory(const std::vector<HistoryLine>& lines, const DateTime& now,
                                     std::size_t maxBytes) {
    HistoryThinner thinner(now, maxBytes);
    for (const HistoryLine& line : lines) thinner.add(historyLineText(line), &line);
    return parseHistory(thinner.finish()).lines;
}

std::vector<HistoryLine> readHistory(Platform& os, const std::string& runDirectory,
                                     const std::string& server, const std::string& database) {
    // Read as it comes, keeping this database's lines only.
    std::vector<HistoryLine> lines;
    HistoryReader reader(
        [&lines](std::string_view, const HistoryLine* line) {
            if (line) lines.push_back(*line);
        },
        false, &server, &database);
    if (!os.readFileFrom(historyPath(runDirectory), 0, [&reader](std::string_view piece) {
            reader.feed(piece);
            return true;
        }))
        return {};
    // Appended in time order, unless the clock was set back meanwhile.
    std::stable_sort(lines.begin(), lines.end(), [](const HistoryLine& a, const HistoryLine& b) {
        return toSeconds(a.time) < toSeconds(b.time);
    });
    return lines;
}
