#include "history/HistoryFile.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>

const char* const kFromListing = "列表";
const char* const kFromCheck = "检测";
const char* const kBeforeCleanup = "清理前";
const char* const kAfterCleanup = "清理后";

namespace {

constexpr const char* kHeader = "时间,服务器,数据库,日志文件,日志大小KB,磁盘剩余KB,来源";
constexpr int kFields = 7;

// GBK's second bytes are 0x40 and above, so these bytes are always themselves.
bool needsQuotes(std::string_view field) {
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

void appendField(std::string& out, std::string_view field) {
    if (!needsQuotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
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

// The first comma, CR or LF from `from`; npos when there is none. A plain loop:
// the reader spends its time here.
std::size_t separatorFrom(std::string_view text, std::size_t from) {
    const char* p = text.data() + from;
    const char* end = text.data() + text.size();
    for (; p < end; ++p)
        if (*p == ',' || *p == '\r' || *p == '\n') return static_cast<std::size_t>(p - text.data());
    return std::string_view::npos;
}

// Splits one record off the front of `text`: its fields (quotes removed, in
// `fields`, views into the text or into `unquoted`) and the bytes it took,
// line end included. Returns false when the text ends before the record's line
// end: a torn last line.
class RecordReader {
public:
    explicit RecordReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    std::size_t position() const { return pos_; }

    // False at a torn record; fieldCount() may exceed kFields for a bad line.
    bool next() {
        count_ = 0;
        std::size_t i = pos_;
        for (;;) {
            std::string_view field;
            if (i < text_.size() && text_[i] == '"') {
                std::string& buffer = unquoted_[std::min(count_, kFields)];
                buffer.clear();
                ++i;
                for (;;) {
                    if (i >= text_.size()) return false;
                    const std::size_t quote = text_.find('"', i);
                    if (quote == std::string_view::npos) return false;
                    buffer.append(text_.substr(i, quote - i));
                    i = quote + 1;
                    if (i < text_.size() && text_[i] == '"') {
                        buffer += '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                field = buffer;
                // Bytes after a closing quote up to the separator belong to the field.
                const std::size_t stop = separatorFrom(text_, i);
                if (stop == std::string_view::npos) return false;
                if (stop > i) {
                    buffer.append(text_.substr(i, stop - i));
                    field = buffer;
                }
                i = stop;
            } else {
                const std::size_t stop = separatorFrom(text_, i);
                if (stop == std::string_view::npos) return false;
                field = text_.substr(i, stop - i);
                i = stop;
            }
            if (count_ < kFields) fields_[count_] = field;
            ++count_;
            if (text_[i] == ',') {
                ++i;
                continue;
            }
            // A line end: CR LF, or a lone LF as an editor may leave it.
            if (text_[i] == '\r') {
                if (i + 1 >= text_.size()) return false;  // torn between CR and LF
                if (text_[i + 1] != '\n') {
                    // A stray CR inside an unquoted field: not a line this
                    // program wrote. Skip past it as part of a bad line.
                    count_ = kFields + 1;
                    const std::size_t lf = text_.find('\n', i);
                    if (lf == std::string_view::npos) return false;
                    pos_ = lf + 1;
                    return true;
                }
                pos_ = i + 2;
            } else {
                pos_ = i + 1;
            }
            return true;
        }
    }

    int fieldCount() const { return count_; }
    std::string_view field(int i) const { return fields_[i]; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int count_ = 0;
    std::string_view fields_[kFields];
    std::string unquoted_[kFields + 1];
};

bool toLine(const RecordReader& r, HistoryLine& line) {
    if (r.fieldCount() != kFields) return false;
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
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return false;
    DateTime t;
    if (!readDigits(text.substr(0, 4), t.year) || !readDigits(text.substr(5, 2), t.month) ||
        !readDigits(text.substr(8, 2), t.day) || !readDigits(text.substr(11, 2), t.hour) ||
        !readDigits(text.substr(14, 2), t.minute) || !readDigits(text.substr(17, 2), t.second))
        return false;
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
    RecordReader reader(bytes);
    bool first = true;
    while (!reader.atEnd()) {
        if (!reader.next()) break;  // a torn last line
        parsed.wholeBytes = reader.position();
        if (first) {
            first = false;
            if (reader.fieldCount() == kFields && reader.field(0) == "时间" &&
                reader.field(6) == "来源") {
                parsed.header = true;
                continue;
            }
        }
        if (reader.fieldCount() != kFields) continue;
        if (server && reader.field(1) != *server) continue;
        if (database && reader.field(2) != *database) continue;
        HistoryLine line;
        if (toLine(reader, line)) parsed.lines.push_back(std::move(line));
    }
    return parsed;
}

std::vector<HistoryLine> thinHistory(const std::vector<HistoryLine>& lines, const DateTime& now,
                                     std::size_t maxBytes) {
    constexpr std::int64_t kAllFor = 2 * 86400;
    constexpr std::int64_t kSixHoursFor = 30 * 86400;
    const std::int64_t current = toSeconds(now);
    // From the newest back: a line stays when it is the last of its database's
    // slot, so the slots' newest lines are the ones kept.
    std::vector<bool> keep(lines.size(), false);
    std::set<std::tuple<std::string_view, std::string_view, int, std::int64_t>> slots;
    for (std::size_t i = lines.size(); i-- > 0;) {
        const HistoryLine& line = lines[i];
        const std::int64_t at = toSeconds(line.time);
        const std::int64_t age = current - at;
        if (age <= kAllFor || isCleanup(line)) {
            keep[i] = true;
            continue;
        }
        const int kind = age <= kSixHoursFor ? 0 : 1;
        const std::int64_t slot = kind == 0 ? at / (6 * 3600) : at / 86400;
        keep[i] = slots.emplace(line.server, line.database, kind, slot).second;
    }
    std::vector<std::size_t> sizes(lines.size(), 0);
    std::size_t total = historyHeader().size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!keep[i]) continue;
        sizes[i] = historyLineText(lines[i]).size();
        total += sizes[i];
    }
    // Over the bound still: the oldest go first, whatever they are.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (keep[i]) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return toSeconds(lines[a].time) < toSeconds(lines[b].time);
    });
    for (std::size_t i = 0; i < order.size() && total > maxBytes; ++i) {
        keep[order[i]] = false;
        total -= sizes[order[i]];
    }
    std::vector<HistoryLine> kept;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (keep[i]) kept.push_back(lines[i]);
    return kept;
}
