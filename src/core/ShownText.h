#pragma once

#include <string>
#include <string_view>

// A text that came from a server (a database name, a file path, a word of the
// catalogue) as the program shows it and writes it to its files: the activity
// log, log.txt, the tray balloon, the system log, the history of log sizes,
// the log status list. Each control character (CR, LF, tab, every byte below
// 32, and DEL) becomes a visible "?", so that no such text can begin a line of
// its own or hide part of one. GBK holds no bidirectional controls (U+202A to
// U+202E, U+2066 to U+2069): the session receives them as "?" already, and
// marks the text as one it could not hold. Statements use the exact text.
std::string shownText(std::string_view text);
