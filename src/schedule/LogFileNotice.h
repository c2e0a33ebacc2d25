#pragma once

#include <string>

#include "core/Karvath.h"

// The activity box's notice that log.txt cannot be written. It is for the
// person at the box: it never goes into log.txt, whose lines are the size
// lines and the cleanup's reports.

// "无法写入 log.txt：" and the reason, on one line of its own.
std::string logFileNotice(const std::string& reason);

// The box's text as log.txt receives it: without the notices, this one and
// every other file's (core/FileNotice.h).
std::string withoutLogFileNotices(const std::string& boxText);

// Appends the notice to the box unless one stands there for the failure
// already (AppState::logFileUnwritable); a write that works ends the failure.
void noteLogFileUnwritable(Karvath& k, const std::string& reason);
