#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The texts of the log status list.

// "Log_Name": the file name of the path, lowered, without ".ldf", its control
// characters shown as "?".
std::string logNameText(std::string_view path);

// The most pages a log's size can be: 2^31 pages of 8 KB, 16 TB. A catalogue
// that says more, less than none or something that is no number gives no size.
constexpr double kMaxLogPages = 2147483648.0;

// "Log_Size" of a log measured on this machine's disk, from its size in bytes
// (-1 when no size is known, which shows empty): " KB" below 1024 KB, then
// " MB" and " GB" by thousands.
std::string localSizeText(std::int64_t bytes);

// "Log_Size" of a log measured from the catalogue, from its size in 8-KB pages
// (divided by 124 and taken as MB), rounded to two decimals; empty for a size
// that cannot be one (see kMaxLogPages).
std::string remoteSizeText(double pages);

// x counts as at least t within the tolerance the program uses for its sizes.
inline bool atLeast(double x, double t) { return x - t >= -0.0000001; }
