#include "platform/LocalPath.h"

#include <string>

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A part named like a DOS device, whatever follows its first dot; trailing
// blanks and dots do not count, as Windows drops them.
bool isDeviceName(std::string_view part) {
    std::size_t end = part.find('.');
    if (end == std::string_view::npos) end = part.size();
    while (end > 0 && part[end - 1] == ' ') --end;
    std::string stem;
    for (std::size_t i = 0; i < end; ++i) stem += upper(part[i]);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$")
        return true;
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
        return stem[3] >= '0' && stem[3] <= '9';
    }
    // COM¹ and its like, the superscript digits in UTF-8.
    if (stem.size() == 5 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
        stem[3] == '\xC2')
        return stem[4] == '\xB9' || stem[4] == '\xB2' || stem[4] == '\xB3';
    return false;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "X:\" and what follows it.
bool isDrivePath(std::string_view path) {
    if (path.size() < 3 || !isLetter(path[0]) || path[1] != ':' || !isSeparator(path[2]))
        return false;
    std::size_t start = 3;
    for (std::size_t i = 3; i <= path.size(); ++i) {
        if (i < path.size()) {
            const auto c = static_cast<unsigned char>(path[i]);
            if (c < 0x20 || c == 0x7F || c == ':') return false;
            if (!isSeparator(path[i])) continue;
        }
        if (isDeviceName(path.substr(start, i - start))) return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

bool isLocalWindowsPath(std::string_view path) {
    // "\\?\D:\..." is a drive path the system takes literally; every other
    // path starting with a separator is a share, a device or the current
    // drive's root.
    if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
        (path[2] == '?' || path[2] == '.') && isSeparator(path[3])) {
        if (path[2] != '?') return false;
        return isDrivePath(path.substr(4));
    }
    return isDrivePath(path);
}

bool isLocalPosixPath(std::string_view path) {
    return !path.empty() && path[0] == '/' && path.find('\0') == std::string_view::npos;
}
