#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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

// Every read that decides a write, every append and every rewrite (the
// header, a torn line cut, a thinning) happens under the history's lock,
// with the window's bound on the wait.
TEST_F(HistoryLogTest, EveryWriteHoldsTheLockBesideTheFile) {
    os.files[kPath] = historyHeader() + historyLineText(at(-60, 1)) + "2026-12-13 07:5";
    ASSERT_TRUE(append({at(0, 2)}));
    ASSERT_TRUE(append({at(1, 3)}));
    // Past its bound with lines of a minute each, 100 days ago: thinned to one a day.
    std::string old;
    for (int i = 0; old.size() < kHistoryMaxBytes; ++i)
        old += historyLineText(at(-100 * 86400 + i * 10, 7));
    os.files[kPath] += old;
    HistoryMemory later;
    ASSERT_TRUE(appendHistory(os, kPath, later, {at(2, 4)}, clock.now()));
    EXPECT_LT(os.files[kPath].size(), 100u * 1024);  // it was thinned
    EXPECT_TRUE(os.writtenUnlocked.empty());
    EXPECT_TRUE(os.fileLocksHeld.empty());  // let go after each
    ASSERT_FALSE(os.fileLockWaits.empty());
    for (int wait : os.fileLockWaits) EXPECT_EQ(wait, kWindowLockWaitMs);
    EXPECT_EQ(historyLockPath(kPath), kPath + ".lock");
}

// Another writer keeps the lock through the wait, or none can be had: the
// lines wait in memory, the file is not touched, and the next write that
// gets the lock writes them once, in order.
TEST_F(HistoryLogTest, ALockNotHadKeepsTheLinesWaitingWithoutLossOrDoubles) {
    ASSERT_TRUE(append({at(0, 1)}));
    const std::string before = os.files[kPath];
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy);
        if (busy) os.fileLocksElsewhere.insert(historyLockPath(kPath));
        else os.fileLocksFail = true;
        os.fileError = busy ? "Resource temporarily unavailable" : "Permission denied";
        EXPECT_FALSE(append({at(busy ? 1 : 3, busy ? 2 : 4)}));
        EXPECT_FALSE(append({at(busy ? 2 : 4, busy ? 3 : 5)}));
        EXPECT_EQ(os.files[kPath], before);
        EXPECT_TRUE(memory.writeFailed);
        EXPECT_EQ(memory.failure, os.fileError);
        // The waiting lines count in the forecast's memory meanwhile.
        EXPECT_EQ(memory.series[seriesKey("127.0.0.1,14333", "Shop")].lastKb, busy ? 3 : 5);
        os.fileLocksElsewhere.clear();
        os.fileLocksFail = false;
    }
    ASSERT_TRUE(append({at(5, 6)}));
    EXPECT_EQ(os.files[kPath],
              historyFileText({at(0, 1), at(1, 2), at(2, 3), at(3, 4), at(4, 5), at(5, 6)}));
    EXPECT_FALSE(memory.writeFailed);
    EXPECT_TRUE(memory.pending.empty());
}

// The first read of a run that cannot have the lock reads nothing, and a
// forecast before it is made from nothing rather than from half a file.
TEST_F(HistoryLogTest, AFirstReadWithoutTheLockWaitsForIt) {
    os.files[kPath] = historyFileText({at(-60, 1)});
    os.fileLocksElsewhere.insert(historyLockPath(kPath));
    EXPECT_FALSE(loadHistory(os, kPath, memory));
    EXPECT_FALSE(refreshHistory(os, kPath, memory));
    EXPECT_FALSE(memory.loaded);
    os.fileLocksElsewhere.clear();
    EXPECT_TRUE(refreshHistory(os, kPath, memory));
    EXPECT_EQ(memory.series[seriesKey("127.0.0.1,14333", "Shop")].lastKb, 1);
}

// A platform whose appends stop part way, as on a full disk: the first
// `tornAfter` bytes reach the file, then the write fails.
class TornAppends : public FakePlatform {
public:
    using FakePlatform::FakePlatform;
    std::optional<std::size_t> tornAfter;
    bool appendFileNoFollow(const std::string& path, const std::string& bytes) override {
        if (!tornAfter) return FakePlatform::appendFileNoFollow(path, bytes);
        auto it = files.find(path);
        if (it == files.end()) return false;
        it->second += bytes.substr(0, std::min(*tornAfter, bytes.size()));
        return false;
    }
};

TEST_F(HistoryLogTest, AnAppendCutShortNeitherLosesNorDoublesALine) {
    const std::vector<HistoryLine> failed = {at(1, 2), at(2, 3), at(3, 4)};
    std::size_t pending = 0;
    for (const HistoryLine& l : failed) pending += historyLineText(l).size();
    for (std::size_t cut = 0; cut <= pending; ++cut) {
        SCOPED_TRACE(cut);
        TornAppends torn{clock};
        HistoryMemory m;
        ASSERT_TRUE(appendHistory(torn, kPath, m, {at(0, 1)}, clock.now()));
        torn.tornAfter = cut;
        EXPECT_FALSE(appendHistory(torn, kPath, m, failed, clock.now()));
        torn.tornAfter.reset();
        ASSERT_TRUE(appendHistory(torn, kPath, m, {at(4, 5)}, clock.now()));
        EXPECT_EQ(torn.files[kPath], historyFileText({at(0, 1), at(1, 2), at(2, 3), at(3, 4),
                                                      at(4, 5)}));
        EXPECT_EQ(m.fileBytes, torn.files[kPath].size());
        EXPECT_EQ(m.series[seriesKey("127.0.0.1,14333", "Shop")].window.size(), 5u);
    }
}

TEST_F(HistoryLogTest, WaitingLinesPastTheirBoundKeepTheNewest) {
    ASSERT_TRUE(append({at(0, 1)}));
    os.failingWrites.insert(kPath);
    const std::size_t lineBytes = historyLineText(at(1, 100000)).size();
    const int waiting = static_cast<int>(2 * 1024 * 1024 / lineBytes);
    for (int i = 1; i <= waiting;) {
        std::vector<HistoryLine> batch;
        for (; i <= waiting && batch.size() < 500; ++i) batch.push_back(at(i, 100000 + i));
        EXPECT_FALSE(append(batch));
    }
    EXPECT_LE(memory.pending.size(), 1024u * 1024u);
    EXPECT_TRUE(memory.droppedWaiting);
    os.failingWrites.clear();
    ASSERT_TRUE(append({at(waiting + 1, 1)}));
    const std::vector<HistoryLine> lines = onDisk();
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines.front(), at(0, 1));
    // The newest waiting lines, up to the last, all there and in order.
    EXPECT_EQ(lines[lines.size() - 2], at(waiting, 100000 + waiting));
    EXPECT_EQ(lines.back(), at(waiting + 1, 1));
    for (std::size_t i = 2; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].logKb, lines[i - 1].logKb + 1);
    EXPECT_GE((lines.size() - 2) * lineBytes, 1024u * 1024u - 2 * lineBytes);
}

// Whatever stands among its lines, the history read at the first listing and
// thinned at its bound keeps every measurement and every line it could not read.
TEST_F(HistoryLogTest, LinesItCannotReadNeverCostTheOthers) {
    std::string text = historyHeader();
    std::vector<HistoryLine> valid;
    for (int i = 0; i < 1000; ++i) {
        valid.push_back(at(-1000 + i, 10 + i));
        text += historyLineText(valid.back());
        if (i == 11) text += "2026-12-13 07:00:00,127.0.0.1,\"Shop,D:\\x,1,2,列表\r\n";
        if (i == 500) text += std::string("\x00\xFF\x01\"\r", 5) + "\r\n";
    }
    os.files[kPath] = text;
    ASSERT_TRUE(append({at(0, 5000)}));
    valid.push_back(at(0, 5000));
    EXPECT_TRUE(onDisk() == valid);
    EXPECT_EQ(os.files[kPath], text + historyLineText(valid.back()));
    // Past its bound, thinned: the line with the open quote stays as it was.
    HistoryMemory later;
    os.files[kPath] += std::string(kHistoryMaxBytes, 'z') + "\r\n";
    ASSERT_TRUE(appendHistory(os, kPath, later, {at(1, 5001)}, clock.now()));
    EXPECT_NE(os.files[kPath].find("\"Shop,D:\\x,1,2,列表\r\n"), std::string::npos);
    EXPECT_NE(os.files[kPath].find(std::string(kHistoryMaxBytes, 'z') + "\r\n"), std::string::npos);
    valid.push_back(at(1, 5001));
    EXPECT_TRUE(onDisk() == valid);
    // Not thinned again at every line for what it cannot shrink.
    const std::string thinned = os.files[kPath];
    ASSERT_TRUE(appendHistory(os, kPath, later, {at(2, 5002)}, clock.now()));
    EXPECT_EQ(os.files[kPath], thinned + historyLineText(at(2, 5002)));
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

std::vector<std::string> notices(FakeView& view) {
    std::vector<std::string> found;
    const std::string box = view.getText(编辑框_log);
    for (std::size_t from = 0; from < box.size();) {
        std::size_t end = box.find("\r\n", from);
        if (end == std::string::npos) end = box.size();
        found.push_back(box.substr(from, end - from));
        from = end + 2;
    }
    return found;
}

TEST_F(ListingRule, AHistoryThatCannotBeWrittenIsSaidOnceUntilAWriteWorks) {
    const std::string path = historyPath(k.runDirectory);
    os.fileError = "拒绝访问。";
    os.failingWrites.insert(path);
    list(100);
    list(101);
    recordMeasurement(k, LogMeasurement{"Shop", "D:\\l.ldf", 102, 9}, kFromCheck);
    EXPECT_EQ(notices(view), std::vector<std::string>{"无法写入 日志历史.csv：拒绝访问。"});
    EXPECT_FALSE(os.files.count(path));
    os.failingWrites.clear();
    list(103);
    EXPECT_EQ(lines(), 4u);  // the waiting ones too
    EXPECT_EQ(notices(view).size(), 1u);
    os.failingWrites.insert(path);
    list(104);
    list(105);
    EXPECT_EQ(notices(view), (std::vector<std::string>{"无法写入 日志历史.csv：拒绝访问。",
                                                      "无法写入 日志历史.csv：拒绝访问。"}));
}

TEST_F(ListingRule, WaitingLinesDroppedAreSaidOnce) {
    os.failingWrites.insert(historyPath(k.runDirectory));
    for (int i = 0; i < 100; ++i) {
        clock.advance(1000);
        std::vector<LogMeasurement> rows;
        for (int d = 0; d < 200; ++d)
            rows.push_back(LogMeasurement{"Db" + std::to_string(d), "D:\\l.ldf", 100 + i, 9});
        recordListing(k, rows);
    }
    const std::vector<std::string> said = notices(view);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "日志历史.csv 等待写入的记录超过1MB，最早的记录已丢弃");
}

// A link in the history's place: nothing is written through it, and the box says so.
TEST_F(ListingRule, AHistoryThatIsALinkIsNotWrittenThrough) {
    const std::string path = historyPath(k.runDirectory);
    os.files[path] = "the link's target\r\n";
    os.links.insert(path);
    os.fileError = "Too many levels of symbolic links";
    list(100);
    EXPECT_EQ(os.files[path], "the link's target\r\n");
    EXPECT_EQ(notices(view),
              std::vector<std::string>{"无法写入 日志历史.csv：Too many levels of symbolic links"});
    // A dangling one: nothing is made.
    os.files.erase(path);
    list(101);
    EXPECT_FALSE(os.files.count(path));
}

// Another program keeps the lock through the window's wait: the listing
// waits once, not again for its append; its lines wait, said once, and go
// with the next listing that has the lock, each once.
TEST_F(ListingRule, ALockKeptElsewhereCostsAListingOneWait) {
    const std::string path = historyPath(k.runDirectory);
    list(100);
    os.fileLocksElsewhere.insert(historyLockPath(path));
    os.fileError = "Resource temporarily unavailable";
    os.fileLockWaits.clear();
    clock.advance(60 * 1000);
    list(101);
    EXPECT_EQ(os.fileLockWaits, (std::vector<int>{kWindowLockWaitMs, 0}));
    EXPECT_EQ(notices(view),
              std::vector<std::string>{"无法写入 日志历史.csv：Resource temporarily unavailable"});
    EXPECT_EQ(lines(), 1u);
    os.fileLocksElsewhere.clear();
    os.fileLockWaits.clear();
    clock.advance(60 * 1000);
    list(101);  // nothing new of its own: the waiting line goes
    EXPECT_EQ(os.fileLockWaits, (std::vector<int>{kWindowLockWaitMs, kWindowLockWaitMs}));
    const std::vector<HistoryLine> written = parseHistory(os.files[path]).lines;
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].logKb, 101);
    EXPECT_EQ(notices(view).size(), 1u);
}

// The history the window reads at its first listing: a few hundred lines of
// another database, well past the bytes a later read compares.
class OtherWriters : public ListingRule {
protected:
    OtherWriters() { seedOld(); }
    void seedOld() {
        std::vector<HistoryLine> old;
        for (int i = 0; i < 300; ++i)
            old.push_back(line("Old", -86400 + i * 60, 500 + i, kFromCheck));
        os.files[path] = historyFileText(old);
    }
    HistoryLine line(const std::string& database, std::int64_t secondsFromNow, std::int64_t kb,
                     const char* source) {
        return HistoryLine{fromSeconds(toSeconds(clock.now()) + secondsFromNow),
                           state.serverAddress,
                           database,
                           "D:\\" + database + ".ldf",
                           kb,
                           10000,
                           source};
    }
    // The check's three measurements of Orders over a day, the last one now.
    std::string ordersChecked() {
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += historyLineText(line("Orders", (i - 2) * 43200, 1000 + i * 500, kFromCheck));
        return text;
    }
    std::size_t shopLines() {
        std::size_t n = 0;
        for (const HistoryLine& l : parseHistory(os.files[path]).lines) n += l.database == "Shop";
        return n;
    }
    void expectOrdersForecast() {
        const Forecast f = forecastOf(k, "Orders", 10000);
        ASSERT_TRUE(f.known);
        EXPECT_NEAR(f.kbPerDay, 1000, 1e-6);
        EXPECT_TRUE(f.daysLeft);
        EXPECT_EQ(lastFreeKb(k, "Orders"), 10000);
    }

    const std::string path = historyPath("/opt/karvath");
};

// Another program (karvath-check) appends to the history the window keeps in
// memory: the next listing reads only what was added, from just before where
// the window's last read ended, and its forecasts use those lines.
TEST_F(OtherWriters, TheListingReadsOnlyTheLinesAnotherWriterAppended) {
    list(100);
    ASSERT_EQ(os.readsFrom.size(), 2u);
    EXPECT_EQ(os.readsFrom[0].second, 0);  // the first read of the run, whole
    clock.advance(86400 * 1000);
    const std::size_t readTo = os.files[path].size();
    os.files[path] += ordersChecked();
    const std::size_t appended = os.files[path].size();
    os.readsFrom.clear();
    list(100);  // an hour has passed: Shop gets a line again
    ASSERT_EQ(os.readsFrom.size(), 2u);  // the listing's, and its append's
    EXPECT_EQ(os.readsFrom[0].second, static_cast<std::int64_t>(readTo - kHistoryTailBytes));
    EXPECT_EQ(os.readsFrom[1].second, static_cast<std::int64_t>(appended - kHistoryTailBytes));
    EXPECT_EQ(shopLines(), 2u);
    EXPECT_EQ(historyMemory(k).fileBytes, os.files[path].size());
    expectOrdersForecast();
    // Nothing added: the listing reads its few compared bytes, and nothing more is taken in.
    clock.advance(60 * 1000);
    list(100);
    EXPECT_EQ(shopLines(), 2u);
    expectOrdersForecast();
}

// Another program rewrote the file (thinned it): whether the new file is
// smaller or larger than what the window read, the window reads it again
// whole and knows only what it holds now.
TEST_F(OtherWriters, TheListingReadsAgainAFileAnotherWriterRewrote) {
    for (const bool larger : {false, true}) {
        SCOPED_TRACE(larger);
        list(100);
        const std::size_t readTo = os.files[path].size();
        // The rewrite drops Shop's line and half the old ones; padded with
        // other databases' lines past what was read when it is larger.
        std::vector<HistoryLine> kept = parseHistory(os.files[path]).lines;
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [](const HistoryLine& l) { return l.database == "Shop"; }),
                   kept.end());
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2));
        std::string text = historyFileText(kept);
        for (int i = 0; larger && text.size() < readTo + 2 * kHistoryTailBytes; ++i)
            text += historyLineText(line("Pad" + std::to_string(i), -3600, 7, kFromCheck));
        os.files[path] = text + ordersChecked();
        ASSERT_EQ(os.files[path].size() > readTo, larger);
        // A minute later, the same size: a window that had not noticed would
        // take Shop's line for still there and write none.
        clock.advance(60 * 1000);
        os.readsFrom.clear();
        list(100);
        EXPECT_EQ(shopLines(), 1u);
        // Read again whole, once.
        EXPECT_EQ(std::count(os.readsFrom.begin(), os.readsFrom.end(), std::make_pair(path, std::int64_t{0})), 1);
        EXPECT_EQ(historyMemory(k).fileBytes, os.files[path].size());
        expectOrdersForecast();
        EXPECT_TRUE(os.writtenUnlocked.empty());
        seedOld();
        clock.advance(60 * 1000);
    }
}

// A name a spreadsheet would run is written as text and read back as the
// same name: by the chart and by the forecast.
TEST_F(ListingRule, AFormulaNameComesBackAsItselfInTheChartAndTheForecast) {
    for (const std::string name : {"=1+2", "+cmd|' /C calc'!A0", "-2", "@SUM(A1)", "\tTab", "'=x"}) {
        SCOPED_TRACE(name);
        for (int day = 0; day < 4; ++day) {
            recordMeasurement(k, LogMeasurement{name, "D:\\l.ldf", 1000 + day * 100, 100000},
                              kFromCheck);
            clock.advance(86400 * 1000);
        }
        const std::string text = os.files[historyPath(k.runDirectory)];
        EXPECT_EQ(text.find("," + name + ","), std::string::npos);
        EXPECT_NE(text.find(",'" + name + ","), std::string::npos);
        // Read as the chart reads it, in a run of its own.
        const std::vector<HistoryLine> lines =
            readHistory(os, k.runDirectory, state.serverAddress, name);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0].database, name);
        EXPECT_TRUE(forecastGrowth(lines, clock.now(), 100000).known);
        // And as a later run's forecast reads it.
        k.history.reset();
        const Forecast f = forecastOf(k, name, 100000);
        EXPECT_TRUE(f.known);
        EXPECT_NEAR(f.kbPerDay, 100, 0.001);
    }
}

TEST_F(ListingRule, TheDailyWarningIsGivenOnceADayPerDatabase) {
    EXPECT_TRUE(takeDailyWarning(k, "Shop"));
    EXPECT_FALSE(takeDailyWarning(k, "Shop"));
    EXPECT_TRUE(takeDailyWarning(k, "HR"));
    clock.advance(16 * 3600 * 1000);  // past midnight
    EXPECT_TRUE(takeDailyWarning(k, "Shop"));
}

}  // namespace
