#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "history/History.h"
#include "history/HistoryFile.h"

namespace {

DateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return fromSeconds(toSeconds(t));  // with its day of the week
}

HistoryLine line(const std::string& server, const std::string& database, const std::string& logFile,
                 std::int64_t kb, std::optional<std::int64_t> free, const std::string& source,
                 DateTime time = at(2026, 12, 13, 8, 5, 9)) {
    return HistoryLine{time, server, database, logFile, kb, free, source};
}

TEST(HistoryFile, HeaderIsTheColumnNamesInGbkWithCrLf) {
    EXPECT_EQ(historyHeader(), "时间,服务器,数据库,日志文件,日志大小KB,磁盘剩余KB,来源\r\n");
    // GBK bytes, as a Chinese Excel reads a CSV: 时 is CA B1.
    EXPECT_EQ(historyHeader().substr(0, 2), "\xCA\xB1");
}

struct LineCase {
    const char* what;
    HistoryLine line;
    std::string text;
};

class HistoryLineText : public testing::TestWithParam<LineCase> {};

TEST_P(HistoryLineText, IsWrittenAndReadBack) {
    const LineCase& c = GetParam();
    EXPECT_EQ(historyLineText(c.line), c.text);
    const ParsedHistory parsed = parseHistory(historyFileText({c.line}));
    EXPECT_TRUE(parsed.header);
    ASSERT_EQ(parsed.lines.size(), 1u);
    EXPECT_EQ(parsed.lines[0], c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryLineText,
    testing::Values(
        LineCase{"plain", line("db1", "Shop", "D:\\Data\\Shop_log.ldf", 2048, 1048576, "列表"),
                 "2026-12-13 08:05:09,db1,Shop,D:\\Data\\Shop_log.ldf,2048,1048576,列表\r\n"},
        LineCase{"server with a port", line("127.0.0.1,14333", "Shop", "L", 0, 7, "检测"),
                 "2026-12-13 08:05:09,\"127.0.0.1,14333\",Shop,L,0,7,检测\r\n"},
        LineCase{"free space unknown", line("s", "d", "f", 5, std::nullopt, "清理前"),
                 "2026-12-13 08:05:09,s,d,f,5,,清理前\r\n"},
        LineCase{"quotes in a name", line("s", "a\"b\"", "f", 5, 1, "清理后"),
                 "2026-12-13 08:05:09,s,\"a\"\"b\"\"\",f,5,1,清理后\r\n"},
        LineCase{"a comma and a newline", line("s", "x,y\r\nz\n", "C:\\a, b\\l.ldf", 1, 2, "列表"),
                 "2026-12-13 08:05:09,s,\"x,y\r\nz\n\",\"C:\\a, b\\l.ldf\",1,2,列表\r\n"},
        LineCase{
            "GBK names",
            line("服务器", "销售库", "D:\\数据\\销售库_log.ldf", 123456789012, 0, "检测"),
            "2026-12-13 08:05:09,服务器,销售库,D:\\数据\\销售库_log.ldf,123456789012,0,检测\r\n"},
        // 昱 is 95 5C: its second byte is a backslash, not a separator.
        LineCase{"a GBK byte that looks like ASCII", line("s", "\x95\x5C,", "f", 1, 1, "列表"),
                 "2026-12-13 08:05:09,s,\"\x95\x5C,\",f,1,1,列表\r\n"},
        LineCase{"an empty name and leading blanks", line(" s ", "", "", 1, 1, "列表"),
                 "2026-12-13 08:05:09, s ,,,1,1,列表\r\n"},
        LineCase{"midnight on a leap day", line("s", "d", "f", 1, 1, "列表", at(2028, 2, 29)),
                 "2028-02-29 00:00:00,s,d,f,1,1,列表\r\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::to_string(info.index); });

TEST(HistoryFile, ATornLastLineIsIgnoredWhereverTheCrashCutIt) {
    const std::vector<HistoryLine> lines = {
        line("127.0.0.1,14333", "a\"b", "D:\\x,y.ldf", 10, 20, "列表"),
        line("127.0.0.1,14333", "多行\r\n名", "D:\\数据\\l.ldf", 30, std::nullopt, "清理后"),
    };
    const std::string whole = historyFileText(lines);
    const std::size_t firstEnd = historyHeader().size() + historyLineText(lines[0]).size();
    for (std::size_t cut = firstEnd; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const ParsedHistory parsed = parseHistory(std::string_view(whole).substr(0, cut));
        if (cut == whole.size()) {
            EXPECT_EQ(parsed.lines, lines);
            EXPECT_EQ(parsed.wholeBytes, whole.size());
        } else {
            EXPECT_EQ(parsed.lines, std::vector<HistoryLine>{lines[0]});
            EXPECT_EQ(parsed.wholeBytes, firstEnd);
        }
    }
}

TEST(HistoryFile, LinesThatAreNoMeasurementAreSkipped) {
    const std::string good = historyLineText(line("s", "d", "f", 1, 2, "列表"));
    const std::string text = historyHeader() + "not,a,line\r\n" +
                             "2026-13-01 00:00:00,s,d,f,1,2,列表\r\n" +   // no month 13
                             "2026-02-30 00:00:00,s,d,f,1,2,列表\r\n" +   // no 30 February
                             "2026-12-13 08:05:09,s,d,f,-1,2,列表\r\n" +  // a size below 0
                             "2026-12-13 08:05:09,s,d,f,1x,2,列表\r\n" +
                             "2026-12-13 08:05:09,s,d,f,1,2,列表,extra\r\n" +
                             "2026-12-13 08:05:09,s,d,f,1,2,\r\n" + good;
    const ParsedHistory parsed = parseHistory(text);
    ASSERT_EQ(parsed.lines.size(), 1u);
    EXPECT_EQ(parsed.lines[0].logKb, 1);
    EXPECT_EQ(parsed.wholeBytes, text.size());
}

TEST(HistoryFile, ReadsAFileWithoutHeaderOrWithBareLineFeeds) {
    const ParsedHistory bare = parseHistory(
        "2026-12-13 08:05:09,s,d,f,1,2,列表\n"
        "2026-12-13 09:05:09,s,d,f,3,,检测\n");
    EXPECT_FALSE(bare.header);
    ASSERT_EQ(bare.lines.size(), 2u);
    EXPECT_EQ(bare.lines[1].logKb, 3);
    EXPECT_FALSE(bare.lines[1].freeKb.has_value());
    EXPECT_TRUE(parseHistory("").lines.empty());
    EXPECT_TRUE(parseHistory(historyHeader()).header);
}

TEST(HistoryFile, KeepsOnlyTheAskedServerAndDatabase) {
    const std::vector<HistoryLine> lines = {
        line("a,1", "Shop", "f", 1, 1, "列表"), line("a,1", "shop", "f", 2, 1, "列表"),
        line("a", "Shop", "f", 3, 1, "列表"), line("a,1", "Shop", "f", 4, 1, "检测")};
    const std::string server = "a,1", database = "Shop";
    const ParsedHistory parsed = parseHistory(historyFileText(lines), &server, &database);
    ASSERT_EQ(parsed.lines.size(), 2u);
    EXPECT_EQ(parsed.lines[0].logKb, 1);
    EXPECT_EQ(parsed.lines[1].logKb, 4);
}

TEST(HistoryFile, TimesCarryTheirDayOfTheWeek) {
    DateTime t;
    ASSERT_TRUE(parseHistoryTime("2026-12-13 23:59:59", t));
    EXPECT_EQ(t.dayOfWeek, 1);  // a Sunday
    EXPECT_EQ(historyTimeText(t), "2026-12-13 23:59:59");
    EXPECT_EQ(toSeconds(at(1970, 1, 1)), 0);
    EXPECT_EQ(fromSeconds(-1), at(1969, 12, 31, 23, 59, 59));
    for (const char* bad : {"2026-12-13 24:00:00", "2026-12-13T08:05:09", "26-12-13 08:05:09",
                            "2026-12-13 08:05:0x", "2026-00-13 08:05:09", ""})
        EXPECT_FALSE(parseHistoryTime(bad, t)) << bad;
}

// A year of hourly listings of 100 databases with the long paths of a default
// installation.
std::vector<HistoryLine> hourlyYear(int databases, const DateTime& end) {
    std::vector<HistoryLine> lines;
    const std::int64_t last = toSeconds(end);
    for (std::int64_t s = last - 365 * 86400 + 3600; s <= last; s += 3600) {
        for (int d = 0; d < databases; ++d) {
            const std::string name = "ERP_" + std::to_string(d);
            lines.push_back(line("192.168.100.200", name,
                                 "D:\\Program Files\\Microsoft SQL Server\\MSSQL16.MSSQLSERVER\\"
                                 "MSSQL\\DATA\\" +
                                     name + "_log.ldf",
                                 1000000 + s / 36, 500000000, "列表", fromSeconds(s)));
        }
    }
    return lines;
}

TEST(HistoryThinning, AYearOfHourlyListingsOfAHundredDatabasesFits) {
    const DateTime now = at(2026, 12, 13, 12);
    const std::vector<HistoryLine> year = hourlyYear(100, now);
    const std::vector<HistoryLine> kept = thinHistory(year, now, kHistoryCompactBytes);
    EXPECT_LE(historyFileText(kept).size(), kHistoryCompactBytes);
    // The whole year is still there, thinner as it gets older.
    EXPECT_LT(toSeconds(kept.front().time) - toSeconds(year.front().time), 86400);
    std::map<std::string, int> perDatabase;
    for (const HistoryLine& l : kept) ++perDatabase[l.database];
    ASSERT_EQ(perDatabase.size(), 100u);
    // 48 hourly lines of the last two days, four a day for 28 days, then one a
    // day, give or take the slots cut at the bands' edges.
    for (const auto& [name, count] : perDatabase) {
        EXPECT_GE(count, 48 + 28 * 4 + 334) << name;
        EXPECT_LE(count, 49 + 28 * 4 + 2 + 336) << name;
    }
    // Thinning again changes nothing.
    EXPECT_EQ(thinHistory(kept, now, kHistoryCompactBytes).size(), kept.size());
}

TEST(HistoryThinning, CleanupsStayAndTheOldestGoWhenStillTooLarge) {
    const DateTime now = at(2026, 12, 13);
    const std::int64_t s = toSeconds(now);
    std::vector<HistoryLine> lines;
    for (int h = 0; h < 24; ++h)  // 40 days ago, hourly, with a cleanup at noon
        lines.push_back(line("s", "d", "f", 100 + h, 1, h == 12 ? "清理后" : "列表",
                             fromSeconds(s - 40 * 86400 + h * 3600)));
    for (int h = 0; h < 24; ++h)  // yesterday, hourly
        lines.push_back(line("s", "d", "f", 200 + h, 1, "列表", fromSeconds(s - 86400 + h * 3600)));
    const std::vector<HistoryLine> thinned = thinHistory(lines, now, kHistoryMaxBytes);
    // Of the old day: the cleanup and the day's last line; yesterday whole.
    ASSERT_EQ(thinned.size(), 2u + 24u);
    EXPECT_EQ(thinned[0].source, "清理后");
    EXPECT_EQ(thinned[1].logKb, 123);
    EXPECT_EQ(thinned[2].logKb, 200);

    // A bound of ten lines keeps the ten newest.
    const std::size_t ten = historyHeader().size() + 10 * historyLineText(lines.back()).size();
    const std::vector<HistoryLine> bounded = thinHistory(lines, now, ten);
    ASSERT_EQ(bounded.size(), 10u);
    EXPECT_EQ(bounded.front().logKb, 214);
    EXPECT_EQ(bounded.back().logKb, 223);
}

}  // namespace
