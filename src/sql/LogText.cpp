/*
 * Turns a log file's path and its measured size into the texts of the list's name and size cells.
 */
#include "sql/LogText.h"

#include <cmath>

#include "core/Format.h"
#include "core/ShownText.h"
#include "sql/GbkText.h"

std::string logNameText(std::string_view path) {
    return shownText(removeAll(lowerAscii(fileNamePart(path)), ".ldf"));
}

std::string localSizeText(std::int64_t bytes) {
    if (bytes < 0) return {};  // no size known
    const auto kb = static_cast<std::int64_t>(static_cast<double>(bytes) / 1024.0);
    if (kb < 1024) return toText(static_cast<int>(kb)) + " KB";
    // KB are truncated, then divided by 1000: 1,572,864 bytes are 1536 KB, shown as 1536/1000 MB.
    if (kb < 1048576) return toText(static_cast<double>(kb) / 1000) + " MB";
    return toText(static_cast<double>(kb) / 1000000) + " GB";
}

std::string remoteSizeText(double pages) {
    if (!std::isfinite(pages) || pages < 0 || pages > kMaxLogPages) return {};
    const auto x = static_cast<float>(pages / 124.0);
    // 124 pages give 1.0 MB, which is under 1.024, so the cell reads 1000 KB.
    const double mb = x;
    if (!atLeast(mb, 1.024)) return toText(roundDecimals(mb * 1000, 2)) + " KB";
    if (!atLeast(mb, 1048.576)) return toText(roundDecimals(mb, 2)) + " MB";
    return toText(roundDecimals(mb / 1000, 2)) + " GB";
}
