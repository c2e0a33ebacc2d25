#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "FakeSession.h"
#include "FakeView.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "history/HistoryFile.h"
#include "history/HistoryLog.h"

namespace {

const std::string kPath =
    "/opt/karvath/" + std::string(reinterpret_cast<const char*>(u8"日志历史.csv"));

class HistoryLogTest : public testing::Test {
protected:
    HistoryLogTest() { clock.set(2026, 12, 13, 8, 0, 0); }

    HistoryLine at(std::int64_t secondsFromNow, std::int64_t kb, const char* source = "检测",
                   const std::string& database = "Shop") {
        return HistoryLine{fromSeconds(toSeconds(clock.now()) + secondsFromNow),
                           "127.0.0.1,14333",
                           database,
                           "D:\\Shop_log.ldf",
                           kb,
                           100,
                           source};
    }
    bool append(const std::vector<HistoryLine>& lines) {
        return appendHistory(os, kPath, memory, lines, clock.now());
    }
    std::vector<HistoryLine> onDisk() { return parseHistory(os.files[kPath]).lines; }

    VirtualClock clock;
    FakePlatform os{clock};
    HistoryMemory memory;
};

TEST_F(HistoryLogTest, CreatesTheFileWithItsHeaderThenAppends) {
    ASSERT_TRUE(append({at(0, 1)}));
    EXPECT_EQ(os.files[kPath], historyHeader() + historyLineText(at(0, 1)));
    ASSERT_TRUE(append({at(1, 2), at(2, 3)}));
    EXPECT_EQ(onDisk(), (std::vector<HistoryLine>{at(0, 1), at(1, 2), at(2, 3)}));
    EXPECT_EQ(memory.fileBytes, os.files[kPath].size());
}

TEST_F(HistoryLogTest, ATornLastLineIsCutBeforeTheNextLine) {
    const std::string whole = historyHeader() + historyLineText(at(-60, 1));
    const std::string torn = historyLineText(at(-30, 2));
    // Torn inside a quoted field: the next line must not end up inside it.
    os.files[kPath] = whole + torn.substr(0, 25);
    ASSERT_TRUE(append({at(0, 3)}));
    EXPECT_EQ(os.files[kPath], whole + historyLineText(at(0, 3)));
}

TEST_F(HistoryLogTest, AFileThatCannotBeReadIsLeftAloneAndTheLinesWait) {
    os.sizes[kPath] = 123;  // there, but unreadable
    EXPECT_FALSE(append({at(0, 1)}));
    EXPECT_FALSE(os.files.count(kPath));
    os.sizes.erase(kPath);
    os.files[kPath] = historyHeader();
    ASSERT_TRUE(append({at(1, 2)}));
    EXPECT_EQ(onDisk(), (std::vector<HistoryLine>{at(0, 1), at(1, 2)}));
}

TEST_F(HistoryLogTest, AFailedWriteIsTriedAgainWithoutLosingOrDoublingLines) {
    ASSERT_TRUE(append({at(0, 1)}));
    os.failingWrites.insert(kPath);
    EXPECT_FALSE(append({at(1, 2)}));
    EXPECT_FALSE(append({at(2, 3)}));
    os.failingWrites.clear();
    ASSERT_TRUE(append({at(3, 4)}));
    EXPECT_EQ(onDisk(), (std::vector<HistoryLine>{at(0, 1), at(1, 2), at(2, 3), at(3, 4)}));
    // The memory holds each once too: four sizes in the forecast's window.
    EXPECT_EQ(memory.series[seriesKey("127.0.0.1,14333", "Shop")].window.size(), 4u);
}

TEST_F(HistoryLogTest, AFileAtItsBoundIsThinnedAndKeepsTheNewLines) {
    // Hourly lines of 40 databases for a year, as a file near its bound.
    std::vector<HistoryLine> year;
    std::string text = historyHeader();
    for (std::int64_t h = 365 * 24; h > 0 && text.size() < kHistoryMaxBytes - 2000; --h)
        for (int d = 0; d < 40; ++d) {
            year.push_back(at(-h * 3600, 1000 + d, "列表", "Db" + std::to_string(d)));
            text += historyLineText(year.back());
        }
    os.files[kPath] = text;
    ASSERT_TRUE(append({at(0, 5),  at(0, 6),  at(0, 7),  at(0, 8),  at(0, 9),  at(0, 10), at(0, 11),
                        at(0, 12), at(0, 13), at(0, 14), at(0, 15), at(0, 16), at(0, 17), at(0, 18),
                        at(0, 19), at(0, 20), at(0, 21), at(0, 22), at(0, 23), at(0, 24)}));
    const std::string after = os.files[kPath];
    EXPECT_LE(after.size(), kHistoryCompactBytes);
    EXPECT_TRUE(after.ends_with(historyLineText(at(0, 24))));
    EXPECT_EQ(after.substr(0, historyHeader().size()), historyHeader());
    EXPECT_EQ(memory.fileBytes, after.size());
    // The next line is appended again.
    ASSERT_TRUE(append({at(1, 25)}));
    EXPECT_TRUE(os.files[kPath] == after + historyLineText(at(1, 25)));
}

TEST_F(HistoryLogTest, TheWindowStartsAfterADropAndReachesBack14Days) {
    ASSERT_TRUE(append({at(-20 * 86400, 1), at(-3 * 86400, 1000), at(-2 * 86400, 2000),
                        at(-86400, 500), at(-3600, 600), at(0, 700)}));
    const auto& window = memory.series[seriesKey("127.0.0.1,14333", "Shop")].window;
    ASSERT_EQ(window.size(), 3u);
    EXPECT_EQ(window.front().kb, 500);
    // Read from the file in a later run, the same.
    HistoryMemory later;
    ASSERT_TRUE(loadHistory(os, kPath, later));
    EXPECT_EQ(later.series[seriesKey("127.0.0.1,14333", "Shop")].window.size(), 3u);
}

class ListingRule : public testing::Test {
protected:
    ListingRule() {
        clock.set(2026, 12, 13, 8, 0, 0);
        state.serverAddress = "127.0.0.1,14333";
    }
    void list(std::int64_t kb) { recordListing(k, {LogMeasurement{"Shop", "D:\\l.ldf", kb, 9}}); }
    std::size_t lines() { return parseHistory(os.files[historyPath(k.runDirectory)]).lines.size(); }

    VirtualClock clock;
    FakePlatform os{clock};
    FakeView view{clock};
    FakeSession db;
    AppState state;
    Karvath k{state, view, os, db, "/opt/karvath", "karvath"};
};

TEST_F(ListingRule, ARowIsRecordedWhenItsSizeChangesOrAnHourHasPassed) {
    EXPECT_EQ(k.history, nullptr);  // nothing read or kept before the first listing
    struct Step {
        std::int64_t advanceSeconds;
        std::int64_t kb;
        std::size_t lines;
    };
    const Step steps[] = {
        {0, 100, 1},     // the first
        {60, 100, 1},    // same size, a minute later
        {60, 101, 2},    // grown
        {3540, 101, 2},  // 59 minutes after the last line
        {60, 101, 3},    // an hour after it
        {10, 101, 3},
    };
    for (const Step& s : steps) {
        clock.advance(s.advanceSeconds * 1000);
        list(s.kb);
        EXPECT_EQ(lines(), s.lines) << s.advanceSeconds << " " << s.kb;
    }
    // Set back a day, the clock no longer tells when the last line was.
    clock.set(2026, 12, 12, 8, 0, 0);
    list(101);
    EXPECT_EQ(lines(), 4u);
    const HistoryLine last = parseHistory(os.files[historyPath(k.runDirectory)]).lines.back();
    EXPECT_EQ(last.source, "列表");
    EXPECT_EQ(last.server, "127.0.0.1,14333");
    EXPECT_EQ(last.freeKb, 9);
}

TEST_F(ListingRule, ALineOfAnotherSourceCountsAsTheLastLine) {
    recordMeasurement(k, LogMeasurement{"Shop", "D:\\l.ldf", 100, 9}, kFromCheck);
    clock.advance(60 * 1000);
    list(100);
    EXPECT_EQ(lines(), 1u);
    // Another server's database of the same name is another history.
    state.serverAddress = "db2";
    list(100);
    EXPECT_EQ(lines(), 2u);
}

TEST_F(ListingRule, TheDailyWarningIsGivenOnceADayPerDatabase) {
    EXPECT_TRUE(takeDailyWarning(k, "Shop"));
    EXPECT_FALSE(takeDailyWarning(k, "Shop"));
    EXPECT_TRUE(takeDailyWarning(k, "HR"));
    clock.advance(16 * 3600 * 1000);  // past midnight
    EXPECT_TRUE(takeDailyWarning(k, "Shop"));
}

}  // namespace
