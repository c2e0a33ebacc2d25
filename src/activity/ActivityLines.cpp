/*
 * Builds activity log lines from the platform's time now, two spaces, the shown database name and
 * the text, and appends them to the log box.
 */
#include "activity/ActivityLines.h"

#include "app/View.h"
#include "core/Format.h"
#include "core/ShownText.h"
#include "platform/Platform.h"

std::string activityLine(Karvath& k, const std::string& database, const std::string& text) {
    return timeText(currentTime(k.os)) + "  " + shownText(database) + text;
}

void appendActivityLine(Karvath& k, const std::string& database, const std::string& text) {
    k.view.appendText(编辑框_log, activityLine(k, database, text));
}

void appendAlertLine(Karvath& k, const std::string& database, const std::string& text) {
    const std::string line = activityLine(k, database, text);
    k.view.appendText(编辑框_log, line);
    // The line is appended in every case; the balloon and system log entry come only while
    // unattended checks count above zero.
    if (k.unattendedChecks > 0) raiseAlert(k, line);
}

void raiseAlert(Karvath& k, std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    k.view.showTrayBalloon(Window::Main, line);
    k.os.writeSystemLog(line);
}
