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
        LineCase{"a comma", line("s", "x,y", "C:\\a, b\\l.ldf", 1, 2, "列表"),
                 "2026-12-13 08:05:09,s,\"x,y\",\"C:\\a, b\\l.ldf\",1,2,列表\r\n"},
        LineCase{"formulas a spreadsheet would run", line("=1+2", "+x", "-x", 1, 2, "@x"),
                 "2026-12-13 08:05:09,'=1+2,'+x,'-x,1,2,'@x\r\n"},
        LineCase{"a tab first, and a formula with a comma",
                 line("s", "\tcmd", "=HYPERLINK(\"x\",\"y\")", 1, 2, "列表"),
                 "2026-12-13 08:05:09,s,'\tcmd,\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",1,2,列表\r\n"},
        LineCase{"apostrophes that the reader would take off", line("'=x", "''", "'", 1, 2, "'a"),
                 "2026-12-13 08:05:09,''=x,''',',1,2,'a\r\n"},
        LineCase{"a formula sign inside a name", line("s", "a=b-c", "f", 1, 2, "列表"),
                 "2026-12-13 08:05:09,s,a=b-c,f,1,2,列表\r\n"},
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
        line("127.0.0.1,14333", "多,行\"名", "D:\\数据\\l.ldf", 30, std::nullopt, "清理后"),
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

TEST(HistoryFile, ALineBreakInANameIsWrittenAsAMarkAndNeverStartsALine) {
    // A name that would otherwise end the line and start a forged one.
    const HistoryLine forged =
        line("s", "A\r\n2026-12-13 05:30:00,s,Shop,f,1,2,列表", "f", 1, 2, "列表");
    const std::string text = historyLineText(forged);
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    const ParsedHistory parsed = parseHistory(historyFileText({forged}));
    ASSERT_EQ(parsed.lines.size(), 1u);
    EXPECT_EQ(parsed.lines[0].database, "A??2026-12-13 05:30:00,s,Shop,f,1,2,列表");
}

// A file opened and saved again by a spreadsheet in a Chinese locale: the
// times as it shows them, the fields it does not need to quote unquoted.
TEST(HistoryFile, ReadsTimesAsASpreadsheetSavesThem) {
    const ParsedHistory parsed = parseHistory(
        "时间,服务器,数据库,日志文件,日志大小KB,磁盘剩余KB,来源\r\n"
        "2025/12/13 4:03,db1,Shop,D:\\l.ldf,100,5000,列表\r\n"
        "2025/12/13 14:03:07,db1,Shop,D:\\l.ldf,101,,检测\r\n"
        "2026/1/5 0:00,db1,'=1+2,D:\\l.ldf,102,5000,列表\r\n");
    ASSERT_EQ(parsed.lines.size(), 3u);
    EXPECT_EQ(historyTimeText(parsed.lines[0].time), "2025-12-13 04:03:00");
    EXPECT_EQ(historyTimeText(parsed.lines[1].time), "2025-12-13 14:03:07");
    EXPECT_EQ(historyTimeText(parsed.lines[2].time), "2026-01-05 00:00:00");
    EXPECT_EQ(parsed.lines[2].database, "=1+2");
    DateTime t;
    for (const char* bad : {"2025/12/13 4:3", "2025/12-13 4:03", "2025-12-13 4:03:00",
                            "2025-12-13 04:03", "2025/12/13 4:03:7", "2025/13/1 0:00",
                            "2025/2/29 0:00", "2025/12/13 24:00", "2025/12/13 4:03:00 ",
                            "2025/012/13 4:03"})
        EXPECT_FALSE(parseHistoryTime(bad, t)) << bad;
}

// Lines that are no measurement, among measurements: each is passed over on
// its own, whatever it holds, and the reader holds no more than a line.
std::string hostileFile(std::size_t hugeLine, std::vector<HistoryLine>& valid) {
    std::string text = historyHeader();
    for (int i = 0; i < 20; ++i) {
        valid.push_back(line("s", "d" + std::to_string(i % 3), "f", 100 + i, 7, "列表",
                             at(2026, 12, 1 + i / 2, i % 2 * 12)));
        text += historyLineText(valid.back());
        switch (i) {
            case 3:  // a quote left open
                text += "2026-12-02 00:00:00,s,\"Shop,f,1,2,列表\r\n";
                break;
            case 6:  // binary, with a lone CR and a NUL in it
                text += std::string("\x00\x01\x02\xFF\r\x7F,,,,,,\"", 14) + "\r\n";
                break;
            case 9:  // not GBK: a lead byte without its second byte
                text += "2026-12-02 00:00:00,s,\x81,f,1,2,\x80\xFF\r\n";
                break;
            case 12:  // far longer than any measurement
                text += std::string(hugeLine, 'x') + "\"\r\n";
                break;
            case 15:  // a quote left open in the last field, a bare LF after it
                text += "2026-12-02 00:00:00,s,d,f,1,2,\"列表\n";
                break;
        }
    }
    return text;
}

TEST(HistoryFile, AStrayQuoteBinaryBadGbkOrAHugeLineCostsOnlyItself) {
    std::vector<HistoryLine> valid;
    const std::string text = hostileFile(100 * 1024 * 1024, valid);
    std::vector<HistoryLine> read;
    std::size_t unread = 0;
    HistoryReader reader([&](std::string_view raw, const HistoryLine* line) {
        if (line) read.push_back(*line);
        else ++unread;
        EXPECT_LE(raw.size(), 64u * 1024 + 2);
    });
    // In pieces, as a file is read.
    for (std::size_t at = 0; at < text.size(); at += 1 << 20)
        reader.feed(std::string_view(text).substr(at, 1 << 20));
    // The not-GBK line reads as a measurement of its own; the others as none.
    EXPECT_EQ(unread, 4u);
    ASSERT_EQ(read.size(), valid.size() + 1);
    EXPECT_EQ(read[10].database, "\x81");
    read.erase(read.begin() + 10);
    EXPECT_TRUE(read == valid);
    EXPECT_EQ(reader.wholeBytes(), text.size());
    // Byte by byte, the same.
    std::vector<HistoryLine> small;
    const std::string modest = hostileFile(100000, valid);
    HistoryReader bytewise([&](std::string_view, const HistoryLine* line) {
        if (line) small.push_back(*line);
    });
    for (char c : modest) bytewise.feed(std::string_view(&c, 1));
    EXPECT_TRUE(small == parseHistory(modest).lines);
    EXPECT_EQ(small.size(), 21u);
}

TEST(HistoryFile, OnlyTheBytesAfterTheLastLineEndAreATornLine) {
    const std::string whole = historyFileText({line("s", "d", "f", 1, 2, "列表")});
    // A quote opened in the torn rest reaches nothing before it.
    const ParsedHistory parsed = parseHistory(whole + "2026-12-13 09:00:00,s,\"d");
    EXPECT_EQ(parsed.lines.size(), 1u);
    EXPECT_EQ(parsed.wholeBytes, whole.size());
}

// Thinning rewrites the file from what it read: a line it could not read
// stays as it was, where it was, and does not count towards the bound.
TEST(HistoryThinning, LinesItCannotReadStayInTheirPlace) {
    const DateTime now = at(2026, 12, 13);
    const std::int64_t s = toSeconds(now);
    std::string text = historyHeader();
    std::vector<std::string> bad = {"hand-written note\r\n", "2026/99/99 0:00,\"open\r\n",
                                    std::string(100000, 'y') + "\n"};
    for (int h = 0; h < 72; ++h) {
        if (h % 24 == 5) text += bad[static_cast<std::size_t>(h / 24)];
        text += historyLineText(
            line("s", "d", "f", 100 + h, 1, "列表", fromSeconds(s - 5 * 86400 + h * 3600)));
    }
    const auto thin = [&](std::size_t bound) {
        HistoryThinner thinner(now, bound);
        HistoryReader reader(
            [&](std::string_view raw, const HistoryLine* l) { thinner.add(raw, l); }, true);
        reader.feed(text);
        return thinner.finish();
    };
    const std::string thinned = thin(kHistoryMaxBytes);
    // Of each six hours its last line; every line that was not understood.
    const std::vector<HistoryLine> kept = parseHistory(thinned).lines;
    ASSERT_EQ(kept.size(), 12u);
    EXPECT_EQ(kept[0].logKb, 105);
    EXPECT_EQ(kept[11].logKb, 171);
    std::size_t from = 0;
    for (const std::string& b : bad) {
        const std::size_t found = thinned.find(b, from);
        ASSERT_NE(found, std::string::npos) << b.substr(0, 20);
        from = found + b.size();
    }
    EXPECT_LT(thinned.find(bad[0]), thinned.find(historyLineText(kept[0])));
    EXPECT_GT(thinned.find(bad[2]), thinned.find(historyLineText(kept[7])));
    EXPECT_LT(thinned.find(bad[2]), thinned.find(historyLineText(kept[8])));
    // A bound of one line: the lines not understood still all stay.
    const std::string one = thin(historyHeader().size() + historyLineText(kept[11]).size());
    EXPECT_TRUE(parseHistory(one).lines == std::vector<HistoryLine>{kept[11]});
    for (const std::string& b : bad) EXPECT_NE(one.find(b), std::string::npos);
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
