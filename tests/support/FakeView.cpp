/*
 * A scripted window layer for tests: it keeps each control's and window's state in maps, lets a
 * test raise user actions that reach the sink only when the control is visible and enabled and its
 * window usable, and runs a virtual event loop that delivers timer ticks and scheduled actions in
 * time order against the VirtualClock. Destroying a window is deferred: destroyWindow and a
 * granted close only mark it, and the mark is applied once the outermost user action or a delivery
 * step returns. Message boxes and modal windows answer from queued answers and one-shot actions
 * the test sets beforehand.
 */
#include "FakeView.h"

#include <algorithm>
#include <cctype>

namespace {

// Check boxes flip their checked state before the click reaches the sink, so the handler reads the
// new state.
bool isCheckBox(Control c) {
    return c == 选择框1 || c == 选择框_开机自启 || c == 选择框_每月 || c == 选择框_每周 ||
           c == 选择框_每天;
}

// These buttons sit on the chooser window, so canRaise checks that window instead of the main one.
bool onChooser(Control c) { return c == 按钮_主机名 || c == 按钮_IP; }

// Only the prefix's length is compared, e.g. "Master" matches "mas"; the unsigned char casts keep
// bytes above 127 in the range tolower accepts.
bool startsWithIgnoringAsciiCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        auto a = static_cast<unsigned char>(text[i]);
        auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

}  // namespace

// Every control gets a default state first, so later controls_.at lookups always find an entry;
// the start-up states below then override it.
FakeView::FakeView(VirtualClock& clock) : clock_(clock) {
    for (int i = 0; i < ControlCount; ++i) controls_[static_cast<Control>(i)] = ControlState{};
    // Start states of the main window's controls.
    for (Control c : {选择框1, 组合框_库名, 按钮_一键清理, 透明标签_log状态}) controls_[c].enabled = false;
    for (Control c : {组合框_星期, 编辑框_日, 标签_日, 编辑框_时, 标签_时, 编辑框_分, 标签_分,
                      编辑框_秒, 标签_秒, 按钮_确定, 透明标签_loading})
        controls_[c].visible = false;
    // Weekdays starting from Monday, so index 0 is Monday and index 6 is Sunday.
    controls_[组合框_星期].items = {"星期一", "星期二", "星期三", "星期四",
                                    "星期五", "星期六", "星期日"};
    controls_[按钮_获取本机ip].text = "本机";
    controls_[按钮_连接].text = "连接";
    controls_[按钮_一键清理].text = "一键清理";
    controls_[按钮_确定].text = "确定";
    controls_[透明标签_loading].text = "Loading";
    controls_[按钮_主机名].text = "主机名";
    controls_[按钮_IP].text = "本机IP";
    windows_[Window::Main] = WindowState{};
    windows_[Window::Chooser] = WindowState{};
}

std::vector<std::string> FakeView::messageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : messages_) texts.push_back(m.text);
    return texts;
}

// Answers queue in order; each showMessage takes the front one.
void FakeView::answerMessages(std::vector<MessageResult> answers) {
    answers_.insert(answers_.end(), answers.begin(), answers.end());
}
// One-shot: showMessage and loadWindow clear the action before running it, so it fires only once.
void FakeView::duringNextMessage(std::function<void()> action) { duringMessage_ = std::move(action); }
void FakeView::duringNextModal(std::function<void()> action) { duringModal_ = std::move(action); }
// ms is an absolute virtual time, not a delay; deliverUntil runs the action once the clock reaches
// it.
void FakeView::at(std::int64_t ms, std::function<void()> action) {
    scheduled_.push_back({ms, std::move(action)});
}
// Consumed by the next popupTrayMenu call.
void FakeView::chooseInNextTrayMenu(Control item) { trayChoice_ = item; }

// The window must exist, be enabled (a modal chooser disables the main one) and not await
// destruction.
bool FakeView::canRaise(Control c) const {
    const ControlState& s = controls_.at(c);
    if (!s.visible || !s.enabled) return false;
    const WindowState& w = windows_.at(onChooser(c) ? Window::Chooser : Window::Main);
    return w.exists && w.enabled && !w.destroyPending;
}

// depth_ counts nested user actions, so only the outermost one applies pending destroys and a
// window closed inside a handler stays usable until that handler returns.
template <typename F>
void FakeView::asUser(F&& raise) {
    ++depth_;
    raise();
    --depth_;
    if (depth_ == 0) applyPendingDestroys();
}

void FakeView::click(Control c) {
    if (!sink_ || !canRaise(c)) return;
    if (isCheckBox(c)) controls_[c].checked = !controls_[c].checked;
    asUser([&] { sink_->clicked(c); });
}

void FakeView::choose(Control combo, int index) {
    if (!sink_ || !canRaise(combo)) return;
    ControlState& s = controls_[combo];
    if (index < 0 || index >= static_cast<int>(s.items.size())) return;
    s.selected = index;
    s.text = s.items[index];
    asUser([&] { sink_->itemSelected(combo); });
}

// Typing raises no event and needs no sink; the program reads the text later through getText.
void FakeView::type(Control edit, const std::string& text) {
    if (!canRaise(edit)) return;
    controls_[edit].text = text;
}

void FakeView::press(Control label) {
    if (!sink_ || !canRaise(label)) return;
    asUser([&] { sink_->mousePressed(label); });
}

// Tray events need the icon that setTrayIcon installed.
void FakeView::tray(int action) {
    if (!sink_ || !windows_[Window::Main].exists || !trayIcon_) return;
    asUser([&] { sink_->trayEvent(action); });
}

void FakeView::requestClose() {
    if (!sink_ || !windows_[Window::Main].exists) return;
    asUser([&] {
        lastCloseAnswer_ = sink_->closeRequested();
        if (lastCloseAnswer_) windows_[Window::Main].destroyPending = true;
    });
}

// Sent whether or not any window exists.
void FakeView::requestEnd(bool now) {
    if (!sink_) return;
    asUser([&] { sink_->endRequested(now); });
}

// Raising depth_ stops user actions raised by scheduled callbacks from applying destroys
// themselves; deliverUntil applies them between its steps.
void FakeView::runFor(std::int64_t ms) {
    ++depth_;
    deliverUntil(clock_.ms() + ms);
    --depth_;
    applyPendingDestroys();
    clock_.advanceTo(clock_.ms() + 0);
}

// Each round picks the earliest event at or before endMs; a scheduled action must be strictly
// earlier to beat a tick, so with a tick and an action both due at 1000 the tick runs first and
// the action next round. The loop stops early once finished_ is set.
void FakeView::deliverUntil(std::int64_t endMs) {
    applyPendingDestroys();
    while (!finished_) {
        std::int64_t next = endMs + 1;
        bool tick = false;
        if (controls_[时钟1].period > 0 && nextTick_ >= 0 && nextTick_ <= endMs) {
            next = nextTick_;
            tick = true;
        }
        auto sched = std::min_element(scheduled_.begin(), scheduled_.end(),
                                      [](const Scheduled& a, const Scheduled& b) { return a.at < b.at; });
        if (sched != scheduled_.end() && sched->at <= endMs && sched->at < next) {
            next = sched->at;
            tick = false;
        }
        if (next > endMs) break;
        clock_.advanceTo(next);
        if (tick) {
            // The next tick counts from this tick, so period 500 starting at 1000 gives 1500, 2000
            // and so on.
            nextTick_ = next + controls_[时钟1].period;
            if (sink_) sink_->tick(时钟1);
        } else {
            // The action is moved out and erased before it runs, so it can schedule more through
            // at() without invalidating sched.
            auto action = std::move(sched->action);
            scheduled_.erase(sched);
            action();
        }
        applyPendingDestroys();
    }
    // The clock ends at endMs even when the loop stopped early.
    clock_.advanceTo(endMs);
}

// Destroying the main window drops the tray icon and ends the event loop only if the chooser is
// gone too.
void FakeView::applyPendingDestroys() {
    for (auto& [w, s] : windows_) {
        if (!s.destroyPending) continue;
        s.destroyPending = false;
        s.exists = false;
        s.visible = false;
        if (w == Window::Main) {
            trayIcon_.reset();
            finished_ = !windows_[Window::Chooser].exists;
        }
    }
}

void FakeView::setVisible(Control c, bool visible) { controls_[c].visible = visible; }
// A window that does not exist ignores visibility changes.
void FakeView::setVisible(Window w, bool visible) {
    if (windows_[w].exists) windows_[w].visible = visible;
}
void FakeView::setEnabled(Control c, bool enabled) { controls_[c].enabled = enabled; }
std::string FakeView::getText(Control c) { return controls_[c].text; }
void FakeView::setText(Control c, const std::string& text) { controls_[c].text = text; }
void FakeView::appendText(Control c, const std::string& text) { controls_[c].text += text; }
bool FakeView::isChecked(Control c) { return controls_[c].checked; }
void FakeView::setChecked(Control c, bool checked) { controls_[c].checked = checked; }

int FakeView::currentIndex(Control c) { return controls_[c].selected; }
std::string FakeView::itemText(Control c, int index) {
    const auto& items = controls_[c].items;
    if (index < 0 || index >= static_cast<int>(items.size())) return {};
    return items[index];
}
// Only the database combo also loses its edit text.
void FakeView::clearItems(Control c) {
    controls_[c].items.clear();
    controls_[c].selected = -1;
    if (c == 组合框_库名) controls_[c].text.clear();
}
int FakeView::addItem(Control c, const std::string& text) {
    controls_[c].items.push_back(text);
    return static_cast<int>(controls_[c].items.size()) - 1;
}
// The first item whose start matches wins, e.g. items {"master","Model"} with "MO" select index 1;
// an empty prefix selects nothing.
int FakeView::selectByText(Control c, const std::string& prefix) {
    ControlState& s = controls_[c];
    if (prefix.empty()) return -1;
    for (size_t i = 0; i < s.items.size(); ++i) {
        if (startsWithIgnoringAsciiCase(s.items[i], prefix)) {
            s.selected = static_cast<int>(i);
            s.text = s.items[i];
            return s.selected;
        }
    }
    return -1;
}

void FakeView::clearRows(Control c) {
    controls_[c].rows.clear();
    controls_[c].rowTips.clear();
}
// rows and rowTips grow together so their indices stay aligned.
int FakeView::insertRow(Control c) {
    controls_[c].rows.push_back({});
    controls_[c].rowTips.emplace_back();
    return static_cast<int>(controls_[c].rows.size()) - 1;
}
void FakeView::setRowToolTip(Control c, int row, const std::string& text) {
    auto& tips = controls_[c].rowTips;
    if (row < 0 || row >= static_cast<int>(tips.size())) return;
    tips[row] = text;
}
void FakeView::setCellText(Control c, int row, int column, const std::string& text) {
    auto& rows = controls_[c].rows;
    // Only columns 0 and 1 exist; any other cell is ignored.
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 || column > 1) return;
    rows[row][column] = text;
}

int FakeView::getPosition(Control c) { return controls_[c].position; }
// Clamped to 0..100, e.g. 130 becomes 100, and every value set is recorded in order.
void FakeView::setPosition(Control c, int position) {
    controls_[c].position = std::clamp(position, 0, 100);
    positions_.push_back(controls_[c].position);
}

// A negative period counts as 0, which stops the timer; an unchanged period keeps the current
// schedule, while a new one restarts the countdown from now.
void FakeView::setPeriod(Control timer, int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    ControlState& s = controls_[timer];
    if (milliseconds == s.period) return;
    s.period = milliseconds;
    nextTick_ = milliseconds > 0 ? clock_.ms() + milliseconds : -1;
}

void FakeView::setNormalState(Window w) { windows_[w].normalStateCalls++; }
IconData FakeView::windowIcon(Window w) { return w == Window::Main ? IconData("ICON") : IconData(); }
void FakeView::setTrayIcon(Window, const IconData& icon, const std::string& tip) {
    if (icon.empty()) {
        trayIcon_.reset();
        return;
    }
    // The tip keeps only its first 62 bytes.
    trayIcon_ = std::make_pair(icon, tip.substr(0, 62));
}
void FakeView::showTrayBalloon(Window, const std::string& text) {
    // Balloons show only while a tray icon exists.
    if (trayIcon_) balloons_.push_back(text);
}

void FakeView::showGrowthChart(const GrowthChartData& data) {
    charts_.push_back(data);
    shownChart_ = data;
}

// The pointer refers to shownChart_ and points at new data after the next show or update.
const GrowthChartData* FakeView::shownGrowthChart() {
    return shownChart_ ? &*shownChart_ : nullptr;
}

void FakeView::updateGrowthChart(const GrowthChartData& data) {
    // Updates before any chart is shown are dropped.
    if (!shownChart_) return;
    chartUpdates_.push_back(data);
    shownChart_ = data;
}

// The label press is delivered first; the row double-click follows only for a row that exists.
void FakeView::doubleClickRow(int row) {
    if (!sink_ || !canRaise(透明标签_log状态)) return;
    asUser([&] { sink_->mousePressed(透明标签_log状态); });
    if (row < 0 || row >= static_cast<int>(controls_[超级列表框1].rows.size())) return;
    asUser([&] { sink_->rowDoubleClicked(超级列表框1, row); });
}

void FakeView::popupTrayMenu(Window, Control) {
    ++trayMenuPopups_;
    // The chosen item is delivered during the popup and cleared first, so later popups choose
    // nothing unless set again.
    if (trayChoice_ && sink_) {
        Control item = *trayChoice_;
        trayChoice_.reset();
        sink_->menuSelected(item);
    }
}

// The one-shot action runs while the box is up, before the answer; with no queued answer a yes/no
// box answers No and any other answers OK.
MessageResult FakeView::showMessage(const std::string& text, int buttons,
                                    const std::optional<std::string>& title) {
    messages_.push_back({text, buttons, title.value_or("信息：")});
    if (duringMessage_) {
        auto action = std::move(duringMessage_);
        duringMessage_ = nullptr;
        action();
    }
    if (!answers_.empty()) {
        MessageResult r = answers_.front();
        answers_.erase(answers_.begin());
        return r;
    }
    return buttons == MB_YESNO ? MR_NO : MR_OK;
}

// Loading resets the window's state; the main window's created() runs nested so destroys requested
// during it wait until loading returns.
void FakeView::loadWindow(Window w, bool modal) {
    WindowState& s = windows_[w];
    s = WindowState{};
    s.exists = true;
    if (w == Window::Main) {
        if (sink_) {
            ++depth_;
            sink_->created();
            --depth_;
        }
        if (depth_ == 0) applyPendingDestroys();
        return;
    }
    // The chooser: shown at once; modal disables the main window until it is gone.
    controls_[按钮_主机名] = ControlState{};
    controls_[按钮_主机名].text = "主机名";
    controls_[按钮_IP] = ControlState{};
    controls_[按钮_IP].text = "本机IP";
    s.visible = true;
    if (!modal) return;
    windows_[Window::Main].enabled = false;
    // For a modal chooser the one-shot action plays the user while it is open; afterwards pending
    // destroys are applied, a chooser still open is closed as if by its close button, and the main
    // window is enabled again.
    if (duringModal_) {
        auto action = std::move(duringModal_);
        duringModal_ = nullptr;
        action();
    }
    applyPendingDestroys();
    if (windows_[Window::Chooser].exists) {  // closed with its close button
        windows_[Window::Chooser].exists = false;
        windows_[Window::Chooser].visible = false;
    }
    windows_[Window::Main].enabled = true;
}

void FakeView::destroyWindow(Window w) {
    // Only marked here; applyPendingDestroys removes it later.
    if (windows_[w].exists) windows_[w].destroyPending = true;
}

void FakeView::waitUntil(const std::function<bool()>& done) {
    // An hour of virtual time at most: a condition that never comes true
    // ends the wait rather than the test run.
    const std::int64_t start = clock_.ms();
    // deliverUntil(start) runs whatever is already due without moving the clock.
    if (!finished_ && !done()) deliverUntil(start);  // an answer due at once
    while (!done() && clock_.ms() - start < 3600000) {
        if (!finished_) {
            deliverUntil(clock_.ms() + 1);
            continue;
        }
        // The window is gone: only the scheduled actions (answers) still come.
        clock_.advance(1);
        // After each action the scan restarts from the beginning, since the action may have added
        // or removed entries.
        for (auto it = scheduled_.begin(); it != scheduled_.end();) {
            if (it->at > clock_.ms()) {
                ++it;
                continue;
            }
            auto action = std::move(it->action);
            it = scheduled_.erase(it);
            action();
            it = scheduled_.begin();
        }
    }
    // Virtual time spent waiting accumulates across calls.
    waitedUntil_ += clock_.ms() - start;
}

void FakeView::waitProcessingEvents(int milliseconds) {
    // Every wait is recorded, even one of zero or negative length that delivers nothing.
    waits_.push_back(milliseconds);
    if (milliseconds <= 0) return;
    deliverUntil(clock_.ms() + milliseconds);
}
