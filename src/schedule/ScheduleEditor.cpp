/*
 * Drives the schedule editor's three mode boxes and their fields. Checking a box unchecks and
 * disables the other two and shows the fields for its mode. Unchecking re-enables the others, then
 * hides and unlocks those fields. Confirm validates the checked mode's fields, writes the mode and
 * its values to section 定时配置, caps numbers that are too large, and then disables the fields and
 * the confirm button. restoreSchedule reads the saved mode from the settings bytes and shows the
 * matching box and fields, using time texts the caller has already read.
 */
#include "schedule/ScheduleEditor.h"

#include <initializer_list>

#include "app/View.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"

namespace {

const char* const kSection = "定时配置";

void writeSchedule(Karvath& k, const std::string& key, const std::string& value) {
    saveSetting(k, kSection, key, value);
}

std::string readSchedule(const std::string& settings, const std::string& key) {
    return settingIn(settings, kSection, key);
}

void setVisible(View& v, std::initializer_list<Control> controls, bool visible) {
    for (Control c : controls) v.setVisible(c, visible);
}

void setEnabled(View& v, std::initializer_list<Control> controls, bool enabled) {
    for (Control c : controls) v.setEnabled(c, enabled);
}

// The two mode boxes other than `box`, in their window order.
std::pair<Control, Control> otherModes(Control box) {
    if (box == 选择框_每月) return {选择框_每周, 选择框_每天};
    if (box == 选择框_每周) return {选择框_每月, 选择框_每天};
    return {选择框_每月, 选择框_每周};
}

void showTimeFields(View& v) {
    setVisible(v, {标签_时, 编辑框_时, 标签_分, 编辑框_分, 标签_秒, 编辑框_秒, 按钮_确定}, true);
}

void hideTimeFields(View& v) {
    setVisible(v, {标签_时, 编辑框_时, 标签_分, 编辑框_分, 标签_秒, 编辑框_秒, 按钮_确定}, false);
}

// Only an empty text counts as missing, so a box holding spaces or letters passes here.
bool timeIncomplete(View& v) {
    return v.getText(编辑框_时).empty() || v.getText(编辑框_分).empty() ||
           v.getText(编辑框_秒).empty();
}

// Upper bounds only: zero, negative values and texts without digits pass as typed.
void saveField(Karvath& k, Control box, const std::string& key, int bound,
               const std::string& replacement) {
    std::string text = k.view.getText(box);
    // The bound is inclusive. An hour of "25" is saved and shown as "0", while "24" is saved
    // unchanged.
    if (textToInt(text) > bound) {
        writeSchedule(k, key, replacement);
        k.view.setText(box, replacement);
    } else {
        // The text is saved as typed rather than as the parsed number, so "07" stays "07".
        writeSchedule(k, key, text);
    }
}

// Hours are capped at 24, and minutes and seconds at 60, each replaced by "0".
void saveTime(Karvath& k) {
    saveField(k, 编辑框_时, "时", 24, "0");
    saveField(k, 编辑框_分, "分", 60, "0");
    saveField(k, 编辑框_秒, "秒", 60, "0");
}

void confirmMonthly(Karvath& k) {
    View& v = k.view;
    // The day is checked before the time. Either message returns before anything is written.
    if (v.getText(编辑框_日).empty()) {
        v.showMessage("日期不能为空");
        return;
    }
    if (timeIncomplete(v)) {
        v.showMessage("时间不能为空");
        return;
    }
    writeSchedule(k, "模式", "每月一次");
    // A day above 31 becomes "1" rather than "0".
    saveField(k, 编辑框_日, "日期", 31, "1");
    saveTime(k);
    setEnabled(v, {按钮_确定, 编辑框_日, 编辑框_时, 编辑框_分, 编辑框_秒}, false);
}

void confirmWeekly(Karvath& k) {
    View& v = k.view;
    // An index of -1 means no weekday is chosen. The item's text is saved, and restoreSchedule
    // later selects the weekday by that text.
    int weekday = v.currentIndex(组合框_星期);
    if (weekday == -1) {
        v.showMessage("请选择星期");
        return;
    }
    if (timeIncomplete(v)) {
        v.showMessage("时间不能为空");
        return;
    }
    writeSchedule(k, "模式", "每周一次");
    writeSchedule(k, "星期", v.itemText(组合框_星期, weekday));
    saveTime(k);
    setEnabled(v, {按钮_确定, 组合框_星期, 编辑框_时, 编辑框_分, 编辑框_秒}, false);
}

void confirmDaily(Karvath& k) {
    View& v = k.view;
    if (timeIncomplete(v)) {
        v.showMessage("时间不能为空");
        return;
    }
    writeSchedule(k, "模式", "每天一次");
    saveTime(k);
    setEnabled(v, {按钮_确定, 编辑框_时, 编辑框_分, 编辑框_秒}, false);
}

void showTime(View& v, const std::string& hour, const std::string& minute,
              const std::string& second) {
    setVisible(v, {标签_时, 编辑框_时}, true);
    v.setText(编辑框_时, hour);
    setVisible(v, {标签_分, 编辑框_分}, true);
    v.setText(编辑框_分, minute);
    setVisible(v, {标签_秒, 编辑框_秒}, true);
    v.setText(编辑框_秒, second);
}

}  // namespace

void onModeBoxClicked(Karvath& k, Control box) {
    View& v = k.view;
    auto [first, second] = otherModes(box);
    // The box has already toggled, so its state now says whether it was just checked or just
    // unchecked.
    if (v.isChecked(box)) {
        v.setChecked(first, false);
        v.setEnabled(first, false);
        v.setChecked(second, false);
        v.setEnabled(second, false);
        // Only monthly shows the day box and only weekly shows the weekday list, while daily gets
        // just the time fields.
        if (box == 选择框_每月) setVisible(v, {标签_日, 编辑框_日}, true);
        if (box == 选择框_每周) v.setVisible(组合框_星期, true);
        showTimeFields(v);
        return;
    }
    setEnabled(v, {first, second}, true);
    if (box == 选择框_每周) {
        v.setVisible(组合框_星期, false);
    } else {
        setVisible(v, {标签_日, 编辑框_日}, false);
    }
    hideTimeFields(v);
    // Undo whatever a confirm locked, so the mode can be edited again.
    v.setEnabled(按钮_确定, true);
    v.setEnabled(box == 选择框_每周 ? 组合框_星期 : 编辑框_日, true);
    setEnabled(v, {编辑框_时, 编辑框_分, 编辑框_秒}, true);
}

void onConfirmClicked(Karvath& k) {
    // The three tests are independent. With no box checked, nothing is validated or saved.
    if (k.view.isChecked(选择框_每月)) confirmMonthly(k);
    if (k.view.isChecked(选择框_每周)) confirmWeekly(k);
    if (k.view.isChecked(选择框_每天)) confirmDaily(k);
}

void restoreSchedule(Karvath& k, const std::string& hour, const std::string& minute,
                     const std::string& second) {
    std::string settings;
    // The read's result is not checked; whatever it leaves in settings is used.
    readSettingsFile(k.os, settingsPath(k.runDirectory), settings);
    restoreSchedule(k, settings, hour, minute, second);
}

void restoreSchedule(Karvath& k, const std::string& settings, const std::string& hour,
                     const std::string& minute, const std::string& second) {
    View& v = k.view;
    // The mode must equal one of the exact texts that confirm writes. Any other value, the empty
    // one included, leaves every box as it stands.
    if (readSchedule(settings, "模式") == "每月一次") {
        v.setChecked(选择框_每月, true);
        setEnabled(v, {选择框_每周, 选择框_每天}, false);
        setVisible(v, {标签_日, 编辑框_日}, true);
        // The saved day is shown as stored and is not checked against 31 again.
        v.setText(编辑框_日, readSchedule(settings, "日期"));
        showTime(v, hour, minute, second);
        v.setVisible(按钮_确定, true);
    }
    if (readSchedule(settings, "模式") == "每周一次") {
        v.setChecked(选择框_每周, true);
        setEnabled(v, {选择框_每月, 选择框_每天}, false);
        v.setVisible(组合框_星期, true);
        v.selectByText(组合框_星期, readSchedule(settings, "星期"));
        showTime(v, hour, minute, second);
        v.setVisible(按钮_确定, true);
    }
    if (readSchedule(settings, "模式") == "每天一次") {
        v.setChecked(选择框_每天, true);
        setEnabled(v, {选择框_每月, 选择框_每周}, false);
        showTime(v, hour, minute, second);
        v.setVisible(按钮_确定, true);
    }
}
