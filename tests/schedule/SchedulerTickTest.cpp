/*
 * Tests when scheduleTick runs monitorCheck: a daily, weekly or monthly mode is put in force by
 * clicking and typing in the view, and a run is detected as a new size line in the activity log.
 * The helpers set the virtual clock, tick once or many times, and count how many ticks produced a
 * line. Between table cases the mode box is clicked again to switch the mode off and the weekday
 * selection is cleared. Later tests drive ticks through the timer that 选择框1 starts on 时钟1, and
 * TimerCleanupTest has a 1 GB local log, whose check starts a cleanup while ticks keep arriving.
 */
#include "ScheduleFixture.h"

namespace {

class SchedulerTickTest : public ScheduleFixture {
protected:
    // Every test here starts connected to the remote "shop", so a run writes one KB line and
    // starts no cleanup.
    SchedulerTickTest() { connectRemote(); }

    // Puts a mode in force the way the user does, without confirming.
    void setMode(Control box, const std::string& day, int weekday, const std::string& h,
                 const std::string& m, const std::string& s) {
        // A click toggles the mode box, so the same click later switches the mode off.
        view.click(box);
        if (box == 选择框_每月) view.type(编辑框_日, day);
        if (weekday >= 0) view.choose(组合框_星期, weekday);
        view.type(编辑框_时, h);
        view.type(编辑框_分, m);
        view.type(编辑框_秒, s);
    }
    // Ticks once at the given second; true when monitorCheck ran.
    bool runsAt(int y, int mo, int d, int h, int mi, int s) {
        clock.set(y, mo, d, h, mi, s);
        // Compares counts before and after, because the log keeps lines from earlier calls in the
        // same test.
        const int before = sizeLines();
        scheduleTick(k);
        return sizeLines() > before;
    }
    // Ticks `count` times, `step` seconds apart, from the given second; how many ran.
    int runsOver(int y, int mo, int d, int h, int mi, int s, int count, int step) {
        clock.set(y, mo, d, h, mi, s);
        const int before = sizeLines();
        for (int i = 0; i < count; ++i) {
            scheduleTick(k);
            // Multiplied in 64 bits so that a step of over about 2.1 million seconds cannot
            // overflow int.
            clock.advance(static_cast<std::int64_t>(step) * 1000);
        }
        return sizeLines() - before;
    }
};

// Only the exact texts 星期日 to 星期六 map to 1 to 7, Sunday first; surrounding spaces, other spellings
// and 星期七 give 0.
TEST(WeekdayNumber, FollowsTheClocksSundayFirstNumbering) {
    const std::pair<std::string, int> table[] = {
        {"星期日", 1},  {"星期一", 2}, {"星期二", 3}, {"星期三", 4}, {"星期四", 5},
        {"星期五", 6},  {"星期六", 7}, {"", 0},       {"星期", 0},   {"星期日 ", 0},
        {" 星期一", 0}, {"Sunday", 0}, {"星期七", 0}, {"周三", 0},
    };
    for (const auto& [text, number] : table) EXPECT_EQ(weekdayNumber(text), number) << text;
}

// One schedule as typed into the boxes, one clock instant, and whether a tick at that instant
// should run the check.
struct TickCase {
    const char* name;
    Control mode;
    std::string day;
    int weekday;  // item index: 0 星期一 ... 6 星期日; -1 none
    std::string h, m, s;
    int y, mo, d, hh, mi, ss;
    bool runs;
};

TEST_F(SchedulerTickTest, MatchesOnlyTheScheduledSecond) {
    const TickCase cases[] = {
        {"daily at the second", 选择框_每天, "", -1, "8", "30", "0", 2021, 3, 15, 8, 30, 0, true},
        {"daily a second late", 选择框_每天, "", -1, "8", "30", "0", 2021, 3, 15, 8, 30, 1, false},
        {"daily a second early", 选择框_每天, "", -1, "8", "30", "0", 2021, 3, 15, 8, 29, 59,
         false},
        {"daily any date", 选择框_每天, "", -1, "8", "30", "0", 2024, 2, 29, 8, 30, 0, true},
        {"daily leading zeros", 选择框_每天, "", -1, "08", "030", "00", 2021, 3, 15, 8, 30, 0,
         true},
        {"daily in the evening", 选择框_每天, "", -1, "20", "30", "0", 2021, 3, 15, 8, 30, 0,
         false},
        {"weekly Wednesday", 选择框_每周, "", 2, "8", "30", "0", 2021, 3, 17, 8, 30, 0, true},
        {"weekly Wednesday on Thursday", 选择框_每周, "", 2, "8", "30", "0", 2021, 3, 18, 8, 30, 0,
         false},
        {"weekly Wednesday on Monday", 选择框_每周, "", 2, "8", "30", "0", 2021, 3, 15, 8, 30, 0,
         false},
        {"weekly Saturday", 选择框_每周, "", 5, "8", "30", "0", 2021, 3, 20, 8, 30, 0, true},
        {"weekly Sunday", 选择框_每周, "", 6, "8", "30", "0", 2021, 3, 21, 8, 30, 0, true},
        {"weekly Sunday on Saturday", 选择框_每周, "", 6, "8", "30", "0", 2021, 3, 20, 8, 30, 0,
         false},
        {"weekly Monday", 选择框_每周, "", 0, "8", "30", "0", 2021, 3, 15, 8, 30, 0, true},
        {"weekly wrong minute", 选择框_每周, "", 0, "8", "31", "0", 2021, 3, 15, 8, 30, 0, false},
        {"monthly on its day", 选择框_每月, "15", -1, "8", "30", "0", 2021, 3, 15, 8, 30, 0, true},
        {"monthly next day", 选择框_每月, "15", -1, "8", "30", "0", 2021, 3, 16, 8, 30, 0, false},
        {"monthly wrong second", 选择框_每月, "15", -1, "8", "30", "1", 2021, 3, 15, 8, 30, 0,
         false},
        {"monthly 31st", 选择框_每月, "31", -1, "0", "0", "0", 2021, 12, 31, 0, 0, 0, true},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        setMode(c.mode, c.day, c.weekday, c.h, c.m, c.s);
        EXPECT_EQ(runsAt(c.y, c.mo, c.d, c.hh, c.mi, c.ss), c.runs);
        // The second click switches the mode off, and the cleared weekday keeps one case's choice
        // out of the next.
        view.click(c.mode);  // back to no mode
        view.state(组合框_星期).selected = -1;
    }
}

TEST_F(SchedulerTickTest, DailyRunsOnceADay) {
    setMode(选择框_每天, "", -1, "8", "30", "0");
    // 86400 ticks one second apart from midnight cover the whole day; only 08:30:00 matches.
    EXPECT_EQ(runsOver(2021, 3, 15, 0, 0, 0, 86400, 1), 1);
    // rfind with position 0 only matches at the start, so this checks that the log begins with the
    // run's line.
    EXPECT_EQ(activityLog().rfind("2021年3月15日8时30分  shop检测到日志大小", 0), 0u)
        << activityLog();
    // Sixty ticks a day apart at 08:30:00 from 1 January cross two month ends, and every one runs.
    EXPECT_EQ(runsOver(2021, 1, 1, 8, 30, 0, 60, 86400), 60);
}

TEST_F(SchedulerTickTest, WeeklyRunsOnItsWeekdayOnly) {
    // 2021-03-15 is a Monday; item 2 is 星期三, item 5 星期六.
    for (int item : {2, 5}) {
        setMode(选择框_每周, "", item, "8", "30", "0");
        clock.set(2021, 3, 15, 8, 30, 0);
        for (int day = 0; day < 14; ++day) {
            const int dow = clock.now().dayOfWeek;
            const int before = sizeLines();
            scheduleTick(k);
            // Item index to clock numbering: item 2 (星期三) gives (2 + 1) % 7 + 1 = 4, and item 6
            // (星期日) gives 0 + 1 = 1, Sunday.
            EXPECT_EQ(sizeLines() > before, dow == (item + 1) % 7 + 1) << "dayOfWeek " << dow;
            clock.advance(86400 * 1000);
        }
        view.click(选择框_每周);
    }
}

TEST_F(SchedulerTickTest, WeeklyWithoutAWeekdayNeverRuns) {
    setMode(选择框_每周, "", -1, "8", "30", "0");
    EXPECT_EQ(runsOver(2021, 3, 15, 8, 30, 0, 7, 86400), 0);
    // Empty boxes count as 0, but no weekday number is 0.
    view.type(编辑框_时, "");
    view.type(编辑框_分, "");
    view.type(编辑框_秒, "");
    // With every time box empty the schedule is midnight, and two weeks of midnights from 14 March
    // still give no run.
    EXPECT_EQ(runsOver(2021, 3, 14, 0, 0, 0, 14, 86400), 0);
}

TEST_F(SchedulerTickTest, MonthlyOn31RunsOnlyInLongMonths) {
    setMode(选择框_每月, "31", -1, "8", "30", "0");
    // In 2021 the 31-day months are January, March, May, July, August, October and December: seven
    // runs over 365 daily ticks.
    EXPECT_EQ(runsOver(2021, 1, 1, 8, 30, 0, 365, 86400), 7);
}

TEST_F(SchedulerTickTest, ImpossibleMonthlySchedulesNeverRun) {
    struct Case {
        std::string day, h, m, s;
    };
    // Each case has one field out of range: day 0, -1 or 32, hour 24, minute 60 or second 60.
    const Case cases[] = {{"0", "8", "30", "0"},  {"-1", "8", "30", "0"},  {"15", "24", "30", "0"},
                          {"15", "8", "60", "0"}, {"15", "8", "30", "60"}, {"32", "8", "30", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day + " " + c.h + ":" + c.m + ":" + c.s);
        setMode(选择框_每月, c.day, -1, c.h, c.m, c.s);
        // Every second of the 15th and of the 16th.
        EXPECT_EQ(runsOver(2021, 3, 15, 0, 0, 0, 2 * 86400, 1), 0);
        view.click(选择框_每月);
    }
    // The same boxes hold a schedule that does run once set right.
    setMode(选择框_每月, "15", -1, "8", "30", "0");
    EXPECT_EQ(runsOver(2021, 3, 15, 0, 0, 0, 2 * 86400, 1), 1);
}

TEST_F(SchedulerTickTest, EmptyOrNonNumericBoxesCountAsZero) {
    // Each of these texts reads as 0 in all three time boxes, putting the daily run at 00:00:00;
    // from noon on the 14th the only match in 86400 seconds is midnight of the 15th.
    for (const std::string text : {"", "abc", "-", "- 5"}) {
        SCOPED_TRACE(text);
        setMode(选择框_每天, "", -1, text, text, text);
        const int before = sizeLines();
        EXPECT_EQ(runsOver(2021, 3, 14, 12, 0, 0, 86400, 1), 1);
        // The line of a midnight run has no time part.
        EXPECT_NE(activityLog().find("2021年3月15日  shop"), std::string::npos);
        EXPECT_EQ(sizeLines(), before + 1);
        view.click(选择框_每天);
    }
}

TEST_F(SchedulerTickTest, AnUnconfirmedEditIsInForceAtTheNextTick) {
    setMode(选择框_每天, "", -1, "8", "30", "0");
    // Confirming saves the minute in the settings section 定时配置.
    view.click(按钮_确定);
    ASSERT_EQ(schedule("分"), "30");
    // Locked boxes cannot be typed into; the user unlocks by switching the mode off and on.
    view.click(选择框_每天);
    view.click(选择框_每天);
    // Typed but not confirmed: the tick reads the boxes, not the saved settings, so 08:31 runs
    // while the settings still hold 30.
    view.type(编辑框_分, "31");
    EXPECT_FALSE(runsAt(2021, 3, 15, 8, 30, 0));
    EXPECT_TRUE(runsAt(2021, 3, 15, 8, 31, 0));
    EXPECT_EQ(schedule("分"), "30");
}

TEST_F(SchedulerTickTest, NoModeCheckedDoesNothing) {
    view.state(编辑框_日).text = "15";
    view.state(编辑框_时).text = "0";
    view.state(编辑框_分).text = "0";
    view.state(编辑框_秒).text = "0";
    // Every box is filled and a weekday chosen, but with no mode checked nothing runs and no log
    // file is written.
    view.state(组合框_星期).selected = 0;
    EXPECT_EQ(runsOver(2021, 3, 15, 0, 0, 0, 86400, 1), 0);
    EXPECT_TRUE(os.logWrites.empty());
}

// Two ticks 999 ms apart fall in the same second and both run; nothing limits a second to one run.
TEST_F(SchedulerTickTest, EveryTickInTheScheduledSecondRuns) {
    setMode(选择框_每天, "", -1, "8", "30", "0");
    clock.set(2021, 3, 15, 8, 30, 0);
    scheduleTick(k);
    clock.advance(999);
    scheduleTick(k);
    EXPECT_EQ(sizeLines(), 2);
}

// Monthly reads 日, 时, 分, 秒 in that order; weekly compares the chosen weekday without any getText
// and then reads the time boxes; daily starts at the hour. Reading stops at the first box that
// does not match.
TEST_F(SchedulerTickTest, BoxesAreReadOnlyUpToTheFirstMismatch) {
    struct Case {
        const char* name;
        Control mode;
        int weekday;
        int y, mo, d, h, mi, s;
        std::vector<Control> reads;
    };
    const Case cases[] = {
        {"monthly, wrong day", 选择框_每月, -1, 2021, 3, 16, 8, 30, 0, {编辑框_日}},
        {"monthly, wrong hour", 选择框_每月, -1, 2021, 3, 15, 9, 30, 0, {编辑框_日, 编辑框_时}},
        {"monthly, wrong minute",
         选择框_每月,
         -1,
         2021,
         3,
         15,
         8,
         31,
         0,
         {编辑框_日, 编辑框_时, 编辑框_分}},
        {"weekly, wrong weekday", 选择框_每周, 2, 2021, 3, 15, 8, 30, 0, {}},
        {"weekly, wrong second",
         选择框_每周,
         0,
         2021,
         3,
         15,
         8,
         30,
         1,
         {编辑框_时, 编辑框_分, 编辑框_秒}},
        {"daily, wrong hour", 选择框_每天, -1, 2021, 3, 15, 7, 30, 0, {编辑框_时}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The day "15" is typed only in monthly mode, since setMode ignores the day otherwise.
        setMode(c.mode, "15", c.weekday, "8", "30", "0");
        clock.set(c.y, c.mo, c.d, c.h, c.mi, c.s);
        view.reads.clear();
        scheduleTick(k);
        EXPECT_EQ(view.reads, c.reads);
        EXPECT_EQ(sizeLines(), 0);
        view.click(c.mode);
        view.state(组合框_星期).selected = -1;
    }
}

// The timer as the window runs it: switched on with 选择框1, ticking on virtual time.
TEST_F(SchedulerTickTest, TimerRunsTheCheckAtTheScheduledSecond) {
    setMode(选择框_每天, "", -1, "8", "30", "0");
    view.click(按钮_确定);
    // The box is enabled by hand so that its click is accepted; the click starts 时钟1 with a 1000
    // ms period.
    view.state(选择框1).enabled = true;
    clock.set(2021, 3, 15, 8, 29, 57);
    view.click(选择框1);
    ASSERT_EQ(view.state(时钟1).period, 1000);

    view.runFor(6000);  // ticks at 08:29:58 ... 08:30:03
    // The whole log is this single line, and the file at logFile holds the same text.
    EXPECT_EQ(activityLog(), "2021年3月15日8时30分  shop检测到日志大小500KB\r\n");
    EXPECT_EQ(os.files[logFile()], activityLog());

    // A day later the same schedule matches again, giving a second line dated the 16th.
    view.runFor(86400 * 1000);  // the next day's run
    EXPECT_EQ(sizeLines(), 2);
    EXPECT_NE(activityLog().find("2021年3月16日8时30分  shop"), std::string::npos);
}

TEST_F(SchedulerTickTest, StoppedTimerRunsNothing) {
    setMode(选择框_每天, "", -1, "8", "30", "0");
    view.state(选择框1).enabled = true;
    // The box starts checked, so this click switches the timer off and leaves its period at 0.
    view.state(选择框1).checked = true;
    clock.set(2021, 3, 15, 8, 29, 57);
    view.click(选择框1);  // off
    ASSERT_EQ(view.state(时钟1).period, 0);
    view.runFor(10000);
    EXPECT_EQ(sizeLines(), 0);
}

}  // namespace

namespace {

class TimerCleanupTest : public SchedulerTickTest {
protected:
    // A daily check at 08:30:00 of a 1 GB local log, unattended mode on at 08:29:59.
    void armAtOneGigabyte() {
        // 1073741824 bytes is 2^30; at this size one check writes two size lines, 1048.576MB and
        // 1.048576GB, so both tests below count 2 without a second check.
        connectLocal(1073741824);
        chooseShop();
        setMode(选择框_每天, "", -1, "8", "30", "0");
        view.click(按钮_确定);
        view.state(选择框1).enabled = true;
        clock.set(2021, 3, 15, 8, 29, 59);
        view.click(选择框1);
    }
};

TEST_F(TimerCleanupTest, TicksDuringTheCleanupRunWithTheirOwnTime) {
    armAtOneGigabyte();
    view.runFor(10000);
    const std::string log = activityLog();
    EXPECT_EQ(log.rfind("2021年3月15日8时30分  shop检测到日志大小1048.576MB\r\n"
                        "2021年3月15日8时30分  shop检测到日志大小1.048576GB\r\n",
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("shop清理完毕，共释放了"), std::string::npos);
    // The ticks that fell inside the cleanup's waits were later seconds: no second check.
    EXPECT_EQ(sizeLines(), 2);
    // The whole run makes one write of the log file, holding the final log text.
    ASSERT_EQ(os.logWrites.size(), 1u);
    EXPECT_EQ(os.logWrites[0].second, log);
}

TEST_F(TimerCleanupTest, SwitchingOffDuringTheCleanupStillSavesTheCheck) {
    armAtOneGigabyte();
    // 08:30:00 is 1000 ms on; the cleanup then waits 2500 ms.
    view.at(2200, [&] { view.click(选择框1); });
    view.runFor(10000);
    // Switching off stops the timer, disables the box and saves 是否挂机 as 否.
    EXPECT_EQ(view.state(时钟1).period, 0);
    EXPECT_FALSE(view.state(选择框1).enabled);
    EXPECT_EQ(setting("配置", "是否挂机"), "否");
    // Here the click closes the session at once, under the cleanup: its shrink
    // found no session, which is said, and is no cleanup done.
    EXPECT_NE(activityLog().find("shop日志收缩失败：无法连接数据库\r\n"), std::string::npos)
        << activityLog();
    EXPECT_EQ(activityLog().find("清理完毕"), std::string::npos) << activityLog();
    // The check's lines are still written to the log file, once, with the final text.
    ASSERT_EQ(os.logWrites.size(), 1u);
    EXPECT_EQ(os.logWrites[0].second, activityLog());
}

}  // namespace
