#pragma once

#include <string>

#include "core/Karvath.h"

// The activity box's notices that a file beside the program cannot be read or
// written. They are for the person at the box: they never go into log.txt,
// whose lines are the size lines and the cleanup's reports (each of which
// begins with the time).

// "无法写入 " and the file's name, "：" and the reason, on one line of its own.
std::string fileNotice(const std::string& fileName, const std::string& reason);

// The box's text as log.txt receives it: without the notices ("无法写入 …",
// "无法读取 …").
std::string withoutFileNotices(const std::string& boxText);

// Appends the notice to the box unless one stands there for the failure going
// on (`saying`); the caller clears `saying` after a write that works, so a new
// failure is said again.
void noteFileUnwritable(Karvath& k, bool& saying, const std::string& fileName,
                        const std::string& reason);
