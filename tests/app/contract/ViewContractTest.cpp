// The View contract, one suite for both toolkits: what the operations do and
// the rules by which events reach the handlers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ViewBackend.h"
#include "app/ControlTable.h"
#include "app/Waiter.h"
#include "platform/Gbk.h"

namespace {

// The View API takes and returns GBK bytes, so UTF-8 literals are converted first.
std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

// One recorded event. arg holds the control, tray code or timer. A row double-click stores list *
// 1000 + row, and endRequested stores its bool as 0 or 1.
struct Received {
    enum What {
        Created,
        CloseRequested,
        Tray,
        Menu,
        Clicked,
        ItemSelected,
        MousePressed,
        Tick,
        EndRequested,
        RowDoubleClicked
    };
    What what;
    int arg;
    bool operator==(const Received&) const = default;
};

// Records each event in arrival order. The optional hooks run after the recording, so a test can
// call back into the view from inside a handler.
class Sink : public EventSink {
public:
    std::vector<Received> events;
    // Defaults to false, so the close button is refused until a test allows it.
    bool allowClose = false;
    std::function<void(Control)> onClicked;
    std::function<void()> onTick;
    std::function<void()> onItemSelected;
    std::function<void()> onPressed;

    int count(Received::What what) const {
        int n = 0;
        for (const Received& r : events) n += r.what == what;
        return n;
    }
    void created() override { events.push_back({Received::Created, 0}); }
    bool closeRequested() override {
        events.push_back({Received::CloseRequested, 0});
        return allowClose;
    }
    void trayEvent(int action) override { events.push_back({Received::Tray, action}); }
    void menuSelected(Control item) override { events.push_back({Received::Menu, item}); }
    void clicked(Control c) override {
        events.push_back({Received::Clicked, c});
        if (onClicked) onClicked(c);
    }
    void itemSelected(Control c) override {
        events.push_back({Received::ItemSelected, c});
        if (onItemSelected) onItemSelected();
    }
    void mousePressed(Control c) override {
        events.push_back({Received::MousePressed, c});
        if (onPressed) onPressed();
    }
    void rowDoubleClicked(Control list, int row) override {
        // Tests decode the row by subtracting 超级列表框1 * 1000, which holds only for rows below 1000.
        events.push_back({Received::RowDoubleClicked, list * 1000 + row});
    }
    void tick(Control timer) override {
        events.push_back({Received::Tick, timer});
        if (onTick) onTick();
    }
    void endRequested(bool now) override { events.push_back({Received::EndRequested, now}); }
};

class ViewContract : public ::testing::Test {
protected:
    // Each test gets a fresh backend with the main window shown. Its pending events are delivered
    // and then dropped, so the record starts empty, without the Created event.
    void SetUp() override {
        backend = makeBackend();
        backend->start(sink);
        v().setVisible(Window::Main, true);
        backend->processEvents();
        sink.events.clear();
    }
    // Frees the view while the sink it reports to is still alive.
    void TearDown() override { backend.reset(); }
    View& v() { return backend->view(); }

    Sink sink;
    std::unique_ptr<ViewBackend> backend;
};

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed on the steady clock, which wall-clock changes do not affect.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A second backend with its own sink shows that start reports Created exactly once and loads only
// the main window.
TEST_F(ViewContract, TheMainWindowIsCreatedOnceWithItsCreatedEvent) {
    Sink fresh;
    auto other = makeBackend();
    other->start(fresh);
    EXPECT_EQ(fresh.events, (std::vector<Received>{{Received::Created, 0}}));
    EXPECT_TRUE(other->windowExists(Window::Main));
    EXPECT_FALSE(other->windowExists(Window::Chooser));
}

// Changes made by the program never call a handler. For example, setChecked raises no Clicked and
// selectByText raises no ItemSelected. Each operation is followed by a delivery, so queued
// notifications would show up too.
TEST_F(ViewContract, NoOperationRaisesAWiredEvent) {
    const std::vector<std::pair<const char*, std::function<void(View&)>>> operations = {
        {"setChecked",
         [](View& v) {
             for (Control c : {选择框_每月, 选择框_每周, 选择框_每天, 选择框1, 选择框_开机自启})
                 v.setChecked(c, true);
         }},
        {"addItem and selectByText",
         [](View& v) {
             v.setEnabled(组合框_库名, true);
             v.addItem(组合框_库名, "master");
             v.addItem(组合框_库名, "model");
             v.selectByText(组合框_库名, "mo");
             v.selectByText(组合框_库名, "ma");
         }},
        {"clearItems", [](View& v) { v.clearItems(组合框_库名); }},
        {"setText",
         [](View& v) {
             for (Control c : {编辑框_IP, 编辑框_日, 按钮_连接, 透明标签_loading, 组合框_星期})
                 v.setText(c, "12");
         }},
        {"appendText", [](View& v) { v.appendText(编辑框_log, "x\r\n"); }},
        {"setVisible and setEnabled",
         [](View& v) {
             v.setVisible(按钮_确定, true);
             v.setEnabled(透明标签_log状态, true);
             v.setEnabled(按钮_一键清理, true);
             v.setVisible(透明标签_loading, true);
         }},
        {"rows, position, timer stopped",
         [](View& v) {
             const int row = v.insertRow(超级列表框1);
             v.setCellText(超级列表框1, row, 1, "1MB");
             v.clearRows(超级列表框1);
             v.setPosition(进度条1, 50);
             v.setPeriod(时钟1, 0);
         }},
    };
    // The record is cleared after each operation, so a failure names only that operation.
    for (const auto& [name, operation] : operations) {
        operation(v());
        backend->processEvents();
        EXPECT_TRUE(sink.events.empty()) << name;
        sink.events.clear();
    }
    // The operations did take effect, although no event came.
    EXPECT_TRUE(v().isChecked(选择框_每月));
}

TEST_F(ViewContract, ACheckBoxHasToggledBeforeItsClickArrives) {
    std::vector<bool> seen;
    // The handler reads the new state: true after the first click, false after the second.
    sink.onClicked = [&](Control c) { seen.push_back(v().isChecked(c)); };
    backend->click(选择框_每周);
    backend->click(选择框_每周);
    EXPECT_EQ(sink.events, (std::vector<Received>{{Received::Clicked, 选择框_每周},
                                                  {Received::Clicked, 选择框_每周}}));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// Each enabled, shown control gives exactly one Clicked.
TEST_F(ViewContract, ButtonsAndCheckBoxesClickOnlyWhileEnabledAndShown) {
    for (Control c : {按钮_连接, 按钮_获取本机ip, 选择框_开机自启, 选择框_每月, 选择框_每天}) {
        sink.events.clear();
        backend->click(c);
        EXPECT_EQ(sink.events, (std::vector<Received>{{Received::Clicked, c}})) << spec(c).name;
    }
    sink.events.clear();
    backend->click(按钮_一键清理);  // disabled at start
    backend->click(选择框1);        // disabled at start
    // A disabled control gives no event, and 选择框1 is not toggled by a click that was dropped.
    v().setEnabled(按钮_连接, false);
    backend->click(按钮_连接);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_FALSE(v().isChecked(选择框1));

    // Once enabled, the same button clicks.
    v().setEnabled(按钮_一键清理, true);
    backend->click(按钮_一键清理);
    EXPECT_EQ(sink.count(Received::Clicked), 1);
}

TEST_F(ViewContract, TheListClickAreaReportsLeftPressesWhileEnabled) {
    // The disabled area drops the press; after enabling it is reported. 透明标签2 takes presses but
    // reports nothing.
    backend->press(透明标签_log状态);  // disabled at start
    EXPECT_TRUE(sink.events.empty());
    v().setEnabled(透明标签_log状态, true);
    backend->press(透明标签_log状态);
    backend->press(透明标签2);  // takes presses, reports none
    EXPECT_EQ(sink.events, (std::vector<Received>{{Received::MousePressed, 透明标签_log状态}}));
}

TEST_F(ViewContract, AUserChoiceInTheDatabaseBoxArrivesOnceWithTheNewSelection) {
    v().setEnabled(组合框_库名, true);
    for (const char* name : {"master", "model", "msdb"}) v().addItem(组合框_库名, name);
    v().selectByText(组合框_库名, "master");
    std::vector<int> seen;
    sink.onItemSelected = [&] { seen.push_back(v().currentIndex(组合框_库名)); };
    // Down moves the selection from master at index 0 to index 1. The handler already sees index
    // 1, and a single event arrives.
    backend->chooseNext(组合框_库名);
    backend->processEvents();
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_EQ(sink.events, (std::vector<Received>{{Received::ItemSelected, 组合框_库名}}));
}

// Taken from the open list, as with the mouse or the keys: the list sends
// several notifications for one choice, and the choice arrives once.
TEST_F(ViewContract, AChoiceFromTheOpenListArrivesOnceEachTime) {
    // Starting from master, two steps down take msdb at index 2. One more step from there takes
    // tempdb at index 3.
    v().setEnabled(组合框_库名, true);
    for (const char* name : {"master", "model", "msdb", "tempdb"}) v().addItem(组合框_库名, name);
    v().selectByText(组合框_库名, "master");
    std::vector<int> seen;
    sink.onItemSelected = [&] { seen.push_back(v().currentIndex(组合框_库名)); };
    backend->pickFromList(组合框_库名, 2);
    backend->processEvents();
    EXPECT_EQ(seen, (std::vector<int>{2}));
    backend->pickFromList(组合框_库名, 1);
    backend->processEvents();
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(sink.events, (std::vector<Received>{{Received::ItemSelected, 组合框_库名},
                                                  {Received::ItemSelected, 组合框_库名}}));
}

TEST_F(ViewContract, ComboBoxItemsAndSelection) {
    // An empty box has index -1, and itemText(-1) is "".
    EXPECT_EQ(v().currentIndex(组合框_库名), -1);
    EXPECT_EQ(v().itemText(组合框_库名, v().currentIndex(组合框_库名)), "");
    EXPECT_EQ(v().addItem(组合框_库名, "Master"), 0);
    EXPECT_EQ(v().addItem(组合框_库名, "model"), 1);
    EXPECT_EQ(v().addItem(组合框_库名, gbk("销售库")), 2);
    EXPECT_EQ(v().currentIndex(组合框_库名), -1) << "adding selects nothing";

    struct Case {
        const char* prefix;
        int result;
        int selected;
    };
    // selectByText matches a prefix without regard to case. It returns -1 and keeps the selection
    // when nothing matches, when the prefix is empty, or when the prefix is longer than any item,
    // as "master2" is.
    for (const Case& c : {Case{"ma", 0, 0}, Case{"x", -1, 0}, Case{"MO", 1, 1}, Case{"", -1, 1},
                          Case{"销售", 2, 2}, Case{"master2", -1, 2}}) {
        EXPECT_EQ(v().selectByText(组合框_库名, gbk(c.prefix)), c.result) << c.prefix;
        EXPECT_EQ(v().currentIndex(组合框_库名), c.selected) << c.prefix;
    }
    EXPECT_EQ(v().itemText(组合框_库名, 2), gbk("销售库"));
    // itemText out of range, above or below, returns "".
    EXPECT_EQ(v().itemText(组合框_库名, 3), "");
    EXPECT_EQ(v().itemText(组合框_库名, -1), "");
    v().clearItems(组合框_库名);
    EXPECT_EQ(v().currentIndex(组合框_库名), -1);
    EXPECT_EQ(v().itemText(组合框_库名, 0), "");
}

TEST_F(ViewContract, TheWeekdayBoxStartsWithSevenDaysAndNoSelection) {
    // The box is filled with the seven days at load, with nothing selected, so its text is empty.
    EXPECT_EQ(v().currentIndex(组合框_星期), -1);
    EXPECT_EQ(v().getText(组合框_星期), "");
    const char* days[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(v().itemText(组合框_星期, i), gbk(days[i]));
    EXPECT_EQ(v().itemText(组合框_星期, 7), "");
}

TEST_F(ViewContract, TextsRoundTripAsGbkBytes) {
    // The same GBK bytes come back from edits, a button and a label.
    for (Control c : {编辑框_IP, 编辑框_用户名, 编辑框_密码, 按钮_连接, 透明标签_loading}) {
        v().setText(c, gbk("数据库 ab1"));
        EXPECT_EQ(v().getText(c), gbk("数据库 ab1")) << spec(c).name;
    }
    // Set texts are taken as they are: no filter, no length limit.
    v().setText(编辑框_时, "abc");
    // Typing into 编辑框_时 is filtered, but setText stores "abc" as given.
    EXPECT_EQ(v().getText(编辑框_时), "abc");
    EXPECT_EQ(v().getText(按钮_一键清理), gbk("一键清理"));
}

TEST_F(ViewContract, TheActivityLogKeepsTheExactBytesAppended) {
    // A "\r" and a "\n" appended apart join into "\r\n", and a lone "\n" stays as it is: no
    // line-ending conversion.
    v().setText(编辑框_log, "a\r\n");
    v().appendText(编辑框_log, gbk("销售库\r"));
    v().appendText(编辑框_log, "\nb\n");
    EXPECT_EQ(v().getText(编辑框_log), gbk("a\r\n销售库\r\nb\n"));
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(ViewContract, TypedCharactersFollowTheInputRules) {
    struct Case {
        Control box;
        const char* typed;
        const char* text;   // after typing
        const char* after;  // after the focus left
    };
    // For 编辑框_日, "07" keeps its zero while typing and shows "7" after leaving, while a lone "-" or
    // "0" becomes empty. 编辑框_秒 keeps "07", and 编辑框_IP takes anything.
    for (const Case& c : {Case{编辑框_时, "a1b-7", "1-", "1-"}, Case{编辑框_日, "07", "07", "7"},
                          Case{编辑框_日, "-", "-", ""}, Case{编辑框_日, "0", "0", ""},
                          Case{编辑框_日, "-5", "-5", "-5"}, Case{编辑框_秒, "07", "07", "07"},
                          Case{编辑框_IP, "a-1.x", "a-1.x", "a-1.x"}}) {
        // Each case starts from an empty, shown box.
        v().setText(c.box, "");
        v().setVisible(c.box, true);
        backend->type(c.box, c.typed);
        EXPECT_EQ(v().getText(c.box), c.text) << spec(c.box).name << " " << c.typed;
        backend->leave(c.box);
        EXPECT_EQ(v().getText(c.box), c.after) << spec(c.box).name << " " << c.typed;
    }
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(ViewContract, ThePasswordBoxMasksWhatIsTyped) {
    backend->type(编辑框_密码, "s3cr");
    // getText returns the real text, while the box shows one * per character.
    EXPECT_EQ(v().getText(编辑框_密码), "s3cr");
    EXPECT_EQ(backend->shownText(编辑框_密码), "****");
}

TEST_F(ViewContract, TheProgressBarAndTheListKeepToTheirRanges) {
    // The position is clamped to 0..100: -3 gives 0, 150 gives 100.
    for (auto [set, got] : {std::pair{50, 50}, std::pair{-3, 0}, std::pair{150, 100}}) {
        v().setPosition(进度条1, set);
        EXPECT_EQ(v().getPosition(进度条1), got);
    }
    // insertRow returns the new row's index. After clearRows, numbering starts again at 0.
    EXPECT_EQ(v().insertRow(超级列表框1), 0);
    EXPECT_EQ(v().insertRow(超级列表框1), 1);
    v().setCellText(超级列表框1, 5, 0, "x");  // ignored
    v().setCellText(超级列表框1, 0, 2, "x");  // ignored
    v().clearRows(超级列表框1);
    EXPECT_EQ(v().insertRow(超级列表框1), 0);
}

// Work on another thread (a call to the server): the window's events are
// delivered meanwhile, and the other thread's wake ends the wait, also when
// nothing else happens.
TEST_F(ViewContract, AWaitForAnotherThreadDeliversEventsAndEndsAtItsWake) {
    // The waiting interface comes from the view object itself. The test stops if the backend's
    // view lacks it.
    auto* waiter = dynamic_cast<Waiter*>(&v());
    ASSERT_NE(waiter, nullptr);
    // The worker sets done before wake, so the check that the wake triggers sees it. waitUntil
    // keeps delivering events until the predicate holds.
    const auto waitFor = [waiter](int ms) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            done.store(true);
            waiter->wake();
        });
        waiter->waitUntil([&] { return done.load(); });
        // Joined before the captured done goes out of scope.
        worker.join();
    };
    v().setPeriod(时钟1, 100);
    // The queued click and the 100 ms ticks are delivered inside the wait.
    backend->postClick(按钮_连接);
    auto start = Clock::now();
    waitFor(350);
    EXPECT_GE(msSince(start), 350);
    EXPECT_EQ(sink.count(Received::Clicked), 1);
    EXPECT_GE(sink.count(Received::Tick), 1);
    v().setPeriod(时钟1, 0);

    backend->processEvents();
    start = Clock::now();
    waitFor(200);  // no timer, no input: only the wake
    // A loose bound. It shows that the wake alone ends the wait when no other event arrives.
    EXPECT_LT(msSince(start), 1500);
}

TEST_F(ViewContract, AWaitLastsItsTimeAndDeliversClicksAndTicks) {
    v().setPeriod(时钟1, 100);
    backend->postClick(按钮_连接);
    const auto start = Clock::now();
    // The wait lasts its full 350 ms even though events arrive during it.
    v().waitProcessingEvents(350);
    EXPECT_GE(msSince(start), 350);
    EXPECT_EQ(sink.count(Received::Clicked), 1);
    EXPECT_GE(sink.count(Received::Tick), 1);
    v().setPeriod(时钟1, 0);

    const auto nothing = Clock::now();
    // Waits of zero or negative length return at once.
    v().waitProcessingEvents(0);
    v().waitProcessingEvents(-5);
    EXPECT_LT(msSince(nothing), 100);
}

// Nothing holds it up here, so the request reaches the handler, once, and
// from inside the wait: the handler, not the view, decides when to end.
TEST_F(ViewContract, TheSystemsRequestToEndReachesTheHandlerInsideAWait) {
    // The end request is delivered inside the wait, exactly once. The window stays, since the
    // handler does not destroy it.
    backend->postEndRequest();
    v().waitProcessingEvents(300);
    EXPECT_EQ(sink.count(Received::EndRequested), 1);
    EXPECT_TRUE(backend->windowExists(Window::Main));
    v().waitProcessingEvents(100);
    EXPECT_EQ(sink.count(Received::EndRequested), 1);
}

TEST_F(ViewContract, TheSamePeriodDoesNotRestartTheTimer) {
    // 250 + 300 = 550 ms in all. Without a restart the tick falls due at 400 ms; after a restart
    // it would not come before 650 ms, and the test would see none.
    v().setPeriod(时钟1, 400);
    v().waitProcessingEvents(250);
    v().setPeriod(时钟1, 400);  // a restart would put the first tick at 650 ms
    v().waitProcessingEvents(300);
    EXPECT_GE(sink.count(Received::Tick), 1);
    v().setPeriod(时钟1, -1);
    sink.events.clear();
    v().waitProcessingEvents(500);
    EXPECT_EQ(sink.count(Received::Tick), 0) << "a negative period stops it";
}

// Started a hair before a second boundary, as the unattended box may be
// clicked, the one-second timer still gives each wall-clock second one tick,
// about its middle.
TEST_F(ViewContract, TheOneSecondTimerTicksOncePerWallClockSecond) {
    using Wall = std::chrono::system_clock;
    const auto wallMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Wall::now().time_since_epoch())
            .count();
    };
    std::vector<long long> ticks;
    sink.onTick = [&] { ticks.push_back(wallMs()); };
    // Busy-waits until within 3 ms of a wall-clock second boundary, the worst moment to start a
    // one-second timer.
    while (wallMs() % 1000 < 997) {
    }
    v().setPeriod(时钟1, 1000);
    v().waitProcessingEvents(4700);
    v().setPeriod(时钟1, 0);
    ASSERT_GE(ticks.size(), 4u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        // Each tick falls between 300 and 900 ms into its second, and consecutive ticks fall in
        // consecutive seconds, so none is skipped or doubled.
        EXPECT_GE(ticks[i] % 1000, 300);
        EXPECT_LE(ticks[i] % 1000, 900);
        if (i > 0) {
            EXPECT_EQ(ticks[i] / 1000, ticks[i - 1] / 1000 + 1);
        }
    }
}

TEST_F(ViewContract, TicksDoNotPileUpBehindABusyHandler) {
    int ticks = 0;
    // The first tick busies the handler for 500 ms, ten periods of 50 ms, without delivering
    // anything.
    sink.onTick = [&] {
        if (++ticks == 1) {
            // Busy for ten periods without delivering anything.
            const auto start = Clock::now();
            while (msSince(start) < 500) {
            }
        }
    };
    v().setPeriod(时钟1, 50);
    // Of the 580 ms, only about 80 remain after the busy tick, room for one or two more besides
    // the one held over.
    v().waitProcessingEvents(580);
    v().setPeriod(时钟1, 0);
    // Ten periods fell due during the busy tick; at most one waited for it.
    EXPECT_LE(ticks, 4);
    EXPECT_GE(ticks, 1);
}

TEST_F(ViewContract, DestroyingWaitsForTheNextDeliveryAndAWaitRunsToItsEnd) {
    // The destroy is deferred: the window still exists right after it.
    v().destroyWindow(Window::Main);
    EXPECT_TRUE(backend->windowExists(Window::Main));
    const auto start = Clock::now();
    v().waitProcessingEvents(200);
    // The wait runs its full 200 ms although the window goes during it.
    EXPECT_GE(msSince(start), 200);
    EXPECT_FALSE(backend->windowExists(Window::Main));
    EXPECT_EQ(sink.count(Received::CloseRequested), 0);
}

// The exit: a handler of the main window destroys it, and events flow before
// the handler ends. The window goes while the handler still runs, but what
// the toolkit holds of it is freed only once the handler has returned, and
// nothing more is delivered.
TEST_F(ViewContract, AWindowDestroyedInItsOwnHandlerIsFreedAfterItAndHearsNoMore) {
    // Taken before the destroy, so it can observe the toolkit's object after the view has
    // forgotten it.
    const std::function<bool()> nativeAlive = backend->watchWindow(Window::Main);
    bool aliveInside = false;
    bool existsInside = true;
    bool returned = false;
    // The handler starts the timer, destroys the window and queues a click, then waits. The
    // destroy is carried out inside the wait, but the toolkit's object survives until the handler
    // returns. Neither the ticks nor the queued click reach the window that went.
    sink.onClicked = [&](Control c) {
        if (c != 按钮_连接) return;
        v().setPeriod(时钟1, 20);
        v().destroyWindow(Window::Main);
        backend->postClick(按钮_获取本机ip);
        v().waitProcessingEvents(300);  // the destroy is delivered meanwhile
        existsInside = backend->windowExists(Window::Main);
        aliveInside = nativeAlive();
        // Operations on the window that went are harmless.
        v().setText(编辑框_IP, "x");
        v().setEnabled(按钮_连接, false);
        // A non-empty text would mean the control still answered, so it counts as the window
        // existing.
        existsInside = existsInside || !v().getText(编辑框_IP).empty();
        returned = true;
    };
    backend->click(按钮_连接);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(existsInside);
    EXPECT_TRUE(aliveInside) << "freed under its own handler";
    // A few rounds of delivery and short waits let the deferred free happen.
    for (int i = 0; i < 5; ++i) {
        backend->processEvents();
        v().waitProcessingEvents(20);
    }
    EXPECT_FALSE(nativeAlive());
    EXPECT_FALSE(backend->windowExists(Window::Main));
    // Only the click that started it all was recorded: no ticks and no second click.
    EXPECT_EQ(sink.events, (std::vector<Received>{{Received::Clicked, 按钮_连接}}));
}

TEST_F(ViewContract, TheCloseButtonAsksTheHandler) {
    // The close button asks the handler, which refuses by default, so the window stays.
    backend->closeButton(Window::Main);
    backend->processEvents();
    EXPECT_EQ(sink.count(Received::CloseRequested), 1);
    EXPECT_TRUE(backend->windowExists(Window::Main));
    sink.allowClose = true;
    backend->closeButton(Window::Main);
    backend->processEvents();
    EXPECT_FALSE(backend->windowExists(Window::Main));
}

TEST_F(ViewContract, TheChooserIsModalUntilDestroyed) {
    bool enabledInside = true;
    sink.onClicked = [&](Control c) {
        if (c == 按钮_获取本机ip) {
            // Loading the chooser here blocks inside the handler and delivers events while the
            // chooser is open.
            v().loadWindow(Window::Chooser, true);  // returns once it is destroyed
        } else if (c == 按钮_IP) {
            enabledInside = backend->windowEnabled(Window::Main);
            v().setText(编辑框_IP, "127.0.0.1");
            v().destroyWindow(Window::Chooser);
        }
    };
    // The click looks up its widget when it is delivered, so it finds 按钮_IP on the chooser once
    // loadWindow has it up.
    backend->postClick(按钮_IP);  // waits in the queue until the chooser is up
    backend->click(按钮_获取本机ip);
    // The main window was disabled while the chooser was open.
    EXPECT_FALSE(enabledInside);
    EXPECT_FALSE(backend->windowExists(Window::Chooser));
    EXPECT_TRUE(backend->windowEnabled(Window::Main));
    EXPECT_EQ(v().getText(编辑框_IP), "127.0.0.1");
}

TEST_F(ViewContract, MessageBoxesHaveTheirTitleAndDefaultButtonAndLetEventsFlow) {
    struct Case {
        int buttons;
        std::optional<std::string> title;
        const char* shownTitle;
        int shownButtons;
        MessageResult result;
    };
    // With no title, an OK box shows "信息：" with one button and returns MR_OK. A Yes/No box shows
    // its title with two buttons, and its default Yes returns MR_YES.
    for (const Case& c : {Case{MB_OK, std::nullopt, "信息：", 1, MR_OK},
                          Case{MB_YESNO, gbk("提示:"), "提示:", 2, MR_YES}}) {
        ViewBackend::SeenBox seen;
        // Armed before showMessage blocks; seen receives the title as UTF-8.
        backend->pressDefaultOfNextBox(seen);
        sink.events.clear();
        v().setPeriod(时钟1, 50);
        // The 50 ms timer runs while the box is open and is stopped again after each case.
        EXPECT_EQ(v().showMessage(gbk("是否退出程序?"), c.buttons, c.title), c.result);
        v().setPeriod(时钟1, 0);
        EXPECT_EQ(seen.title, c.shownTitle);
        EXPECT_EQ(seen.buttons, c.shownButtons);
        EXPECT_GE(sink.count(Received::Tick), 1) << "the timer ticks while a box is open";
    }
}

TEST_F(ViewContract, TheTrayIconIsOneIconWithItsTipCutOnACharacterBoundary) {
    const IconData icon = v().windowIcon(Window::Main);
    // The main window has an icon and the chooser has none.
    ASSERT_FALSE(icon.empty());
    EXPECT_TRUE(v().windowIcon(Window::Chooser).empty());
    v().setTrayIcon(Window::Main, icon, "Karvath");
    EXPECT_TRUE(backend->trayShown());
    EXPECT_EQ(backend->trayTip(), "Karvath");
    // 61 ASCII bytes and then a two-byte character: the character goes.
    const std::string tip = std::string(61, 'x') + gbk("库") + "y";
    // 61 + 2 bytes pass the 62-byte limit, so the whole character goes along with the "y".
    v().setTrayIcon(Window::Main, icon, tip);
    EXPECT_EQ(backend->trayTip(), std::string(61, 'x'));
    // 60 + 2 = 62 bytes fit, so the first character stays and the second, up to 64, is dropped.
    // trayTip returns UTF-8, hence the plain literal.
    v().setTrayIcon(Window::Main, icon, std::string(60, 'x') + gbk("库库"));
    EXPECT_EQ(backend->trayTip(), std::string(60, 'x') + "库");
    // An empty icon removes the tray icon.
    v().setTrayIcon(Window::Main, {}, "Karvath");
    EXPECT_FALSE(backend->trayShown());
}

TEST_F(ViewContract, TrayMouseActionsArriveAsTheirCodes) {
    v().setTrayIcon(Window::Main, v().windowIcon(Window::Main), "Karvath");
    // Only the first three codes are compared, since a backend may report more after the
    // double-click.
    for (int action : {1, 3, 2}) backend->trayMouse(action);
    backend->processEvents();
    std::vector<int> codes;
    for (const Received& r : sink.events)
        if (r.what == Received::Tray) codes.push_back(r.arg);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 3), (std::vector<int>{1, 3, 2}));
}

TEST_F(ViewContract, ABalloonAtTheTrayIconShowsTheTextAndChangesNothingElse) {
    const std::string text = gbk("2026年12月5日9时2分3秒  销售库检测失败：无法连接数据库");
    // Without a tray icon the balloon is dropped.
    v().showTrayBalloon(Window::Main, text);
    EXPECT_EQ(backend->lastBalloon(), "") << "no tray icon, no balloon";

    v().setTrayIcon(Window::Main, v().windowIcon(Window::Main), "Karvath");
    // The text goes in as GBK and comes back as UTF-8.
    v().showTrayBalloon(Window::Main, text);
    backend->processEvents();
    EXPECT_EQ(backend->lastBalloon(), "2026年12月5日9时2分3秒  销售库检测失败：无法连接数据库");
    EXPECT_TRUE(backend->trayShown());
    EXPECT_EQ(backend->trayTip(), "Karvath");
    EXPECT_TRUE(sink.events.empty()) << "showing a balloon raises no event";

    v().showTrayBalloon(Window::Main, gbk("第二条"));
    // A second balloon replaces the first.
    EXPECT_EQ(backend->lastBalloon(), "第二条");
}

TEST_F(ViewContract, ADoubleClickOnAListRowNamesTheRowAfterItsPresses) {
    // Three rows, each with text in column 0.
    for (int i = 0; i < 3; ++i) v().setCellText(超级列表框1, v().insertRow(超级列表框1), 0, "db");
    // While the click area is disabled, the double-click over the row gives neither presses nor a
    // row event.
    backend->doubleClickListRow(1);
    backend->processEvents();
    EXPECT_EQ(sink.count(Received::RowDoubleClicked), 0) << "the click area is disabled";
    EXPECT_EQ(sink.count(Received::MousePressed), 0);

    v().setEnabled(透明标签_log状态, true);
    backend->doubleClickListRow(1);
    backend->processEvents();
    ASSERT_EQ(sink.count(Received::RowDoubleClicked), 1);
    // The row event comes last, after the presses, and names row 1.
    EXPECT_EQ(sink.events.back(), (Received{Received::RowDoubleClicked, 超级列表框1 * 1000 + 1}));
    // Both presses still reach the click area, before the double-click.
    EXPECT_EQ(sink.count(Received::MousePressed), 2);

    backend->doubleClickListRow(2);
    backend->processEvents();
    // The second double-click names its own row.
    EXPECT_EQ(sink.events.back(), (Received{Received::RowDoubleClicked, 超级列表框1 * 1000 + 2}));
}

TEST_F(ViewContract, ADoubleClickNamesTheRowUnderItsFirstPressThoughThatPressEmptiedTheList) {
    // As the list label's handler does: a press clears the list and fills it
    // again after a wait, and a press during that wait does nothing.
    const auto fill = [this] {
        for (int i = 0; i < 3; ++i) v().setCellText(超级列表框1, v().insertRow(超级列表框1), 0, "db");
    };
    fill();
    v().setEnabled(透明标签_log状态, true);
    bool redrawing = false;
    // As the list label's handler does, a press clears the list, waits 600 ms and fills it again.
    // A press that arrives during that wait returns at once.
    sink.onPressed = [&] {
        if (redrawing) return;
        redrawing = true;
        v().clearRows(超级列表框1);
        v().waitProcessingEvents(600);
        fill();
        redrawing = false;
    };
    const auto doubleClicks = [this] {
        std::vector<int> rows;
        for (const Received& r : sink.events) {
            if (r.what == Received::RowDoubleClicked) rows.push_back(r.arg - 超级列表框1 * 1000);
        }
        return rows;
    };

    // Each part delivered as it comes, once the handler of the one before has
    // returned.
    backend->doubleClickListRow(1);
    backend->processEvents();
    // Delivered part by part, the first press's handler runs to its end before the rest arrives,
    // so row 1 is named.
    EXPECT_EQ(doubleClicks(), std::vector<int>{1});
    // Both presses are reported, the second during no wait.
    EXPECT_EQ(sink.count(Received::MousePressed), 2);

    // From the queue, as the mouse makes it: the rest of the double-click
    // arrives inside the wait of the handler its first press started.
    sink.events.clear();
    // Posted events all arrive together. The first press starts the clearing handler, and the rest
    // of the double-click comes inside its wait, while the list is empty.
    backend->queueDoubleClickListRow(2);
    const auto start = Clock::now();
    while (doubleClicks().empty() && msSince(start) < 20000) backend->processEvents();
    // The row under the first press, 2, is named although the list was empty when the double-click
    // came.
    EXPECT_EQ(doubleClicks(), std::vector<int>{2});
    EXPECT_EQ(sink.count(Received::MousePressed), 2);
    EXPECT_EQ(sink.events.back(), (Received{Received::RowDoubleClicked, 超级列表框1 * 1000 + 2}));
    // The list was refilled once to three rows, so the next row is 3.
    EXPECT_EQ(v().insertRow(超级列表框1), 3) << "the single press still redrew the list";
}

}  // namespace
