#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "history/History.h"

// 日志历史.csv: GBK, CR LF line ends, fields quoted as RFC 4180 does it (a
// field holding a comma or a quote is put in quotes, quotes doubled), so that
// a Chinese Excel opens it as it is. The first line is the header. A line is
// one measurement: CR and LF inside a field are written as '?'. A text field
// that a spreadsheet would take for a formula (starting with = + - @, a tab or
// CR), or that starts with an apostrophe followed by one of these or another
// apostrophe, is written with an apostrophe in front, which the reader takes
// off again.

// The header line with its line end.
std::string historyHeader();

// One line of the file, with its CR LF.
std::string historyLineText(const HistoryLine& line);

// The whole file for these lines: the header, then the lines in order.
std::string historyFileText(const std::vector<HistoryLine>& lines);

// What a reading of the file found.
struct ParsedHistory {
    std::vector<HistoryLine> lines;  // in file order
    // Bytes up to the end of the last whole line: less than the file's size
    // when a crash left a torn last line (one without its line end).
    std::size_t wholeBytes = 0;
    bool header = false;  // the file starts with the header line
};

// Reads the file line by line as it comes, piece by piece, holding no more
// than the line at hand. A line ends at its LF (CR LF as written, a bare LF as
// an editor may leave it); a quoted field ends at its line. For each whole
// line the sink is given its bytes (line end included) and the measurement it
// holds, or nullptr for a line that is none (hand-edited, torn by a crash and
// followed by later lines, binary): such a line is passed over, never taken
// with the lines after it. The header is not handed on. Bytes after the last
// LF are a torn last line, never handed on. With `server` and `database`
// given, the other databases' measurements are passed over silently.
class HistoryReader {
public:
    using Sink = std::function<void(std::string_view raw, const HistoryLine* line)>;
    // With `keepLongLines` false a line longer than any measurement is handed
    // on as an empty `raw` without being held; true holds it whole (to keep it
    // when the file is rewritten).
    explicit HistoryReader(Sink sink, bool keepLongLines = false,
                           const std::string* server = nullptr,
                           const std::string* database = nullptr);
    ~HistoryReader();
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    void feed(std::string_view piece);
    std::uint64_t bytes() const { return fed_; }        // fed so far
    std::uint64_t wholeBytes() const { return whole_; }  // up to the end of the last whole line
    bool header() const { return header_; }              // the first line was the header

private:
    struct Fields;
    void line(std::string_view raw);

    Sink sink_;
    bool keepLongLines_;
    const std::string* server_;
    const std::string* database_;
    std::unique_ptr<Fields> fields_;
    std::string carry_;  // the line read so far
    bool longLine_ = false;
    bool first_ = true;
    bool header_ = false;
    std::uint64_t fed_ = 0;
    std::uint64_t whole_ = 0;
    HistoryLine line_;
};

// Reads the file's text (see HistoryReader): the measurements, in file order.
ParsedHistory parseHistory(std::string_view bytes, const std::string* server = nullptr,
                           const std::string* database = nullptr);

// The file is kept to about this size.
constexpr std::size_t kHistoryMaxBytes = 10 * 1024 * 1024;
// A file that reaches kHistoryMaxBytes is thinned down to this, so that it is
// rewritten only after many more appends.
constexpr std::size_t kHistoryCompactBytes = 9 * 1024 * 1024;

// The lines that stay when the file is thinned as of `now`, in their order:
// every line of the last two days; of older ones up to 30 days the last of each
// database's six hours; of older ones still the last of each database's day;
// the cleanups' lines (清理前, 清理后) always. Then, while the file would hold
// more than `maxBytes`, the oldest lines go. A year of hourly listings of 100
// databases stays within kHistoryCompactBytes.
std::vector<HistoryLine> thinHistory(const std::vector<HistoryLine>& lines, const DateTime& now,
                                     std::size_t maxBytes);

// The same thinning line by line, as a file is read (HistoryReader's sink),
// holding only what stays. A line that is no measurement stays as it is, in
// its place, and does not count towards the bound. Of the measurements over
// the bound the first read go first.
class HistoryThinner {
public:
    HistoryThinner(const DateTime& now, std::size_t maxBytes);
    ~HistoryThinner();
    HistoryThinner(const HistoryThinner&) = delete;
    HistoryThinner& operator=(const HistoryThinner&) = delete;

    void add(std::string_view raw, const HistoryLine* line);
    // The file's new text: the header, then what stays.
    std::string finish();

private:
    struct Holder;
    struct Entry {
        std::string text;
        bool readable = true;
        Holder* holder = nullptr;  // set while this line is its slot's last
    };
    struct Holder {
        std::string key;
        int kind = 0;
        std::int64_t slot = 0;
        std::list<Entry>::iterator entry;
    };
    void drop(std::list<Entry>::iterator entry);

    std::int64_t now_;
    std::size_t maxBytes_;
    std::size_t bytes_;  // the header and the measurements kept
    std::list<Entry> kept_;
    std::unordered_map<std::string, Holder> holders_;  // by server, '\0', database
    std::list<Entry>::iterator cursor_;  // no measurement before it
    bool cursorValid_ = false;
};

// "YYYY-MM-DD HH:MM:SS", and back; read back too as a spreadsheet saves it,
// "YYYY/M/D H:MM" with or without ":SS" (false for any other text).
std::string historyTimeText(const DateTime& time);
bool parseHistoryTime(std::string_view text, DateTime& time);

// The history of one server and database, oldest first, for the growth chart:
// every whole line of the file that names them. Empty when the file is missing
// or cannot be read.
std::vector<HistoryLine> readHistory(Platform& os, const std::string& runDirectory,
                                     const std::string& server, const std::string& database);
