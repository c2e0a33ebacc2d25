#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of a GBK text cut to at most maxBytes without splitting a
// double-byte character (lead bytes 0x81..0xFE start one).
inline std::string cutGbk(std::string_view gbk, std::size_t maxBytes) {
    std::size_t i = 0;
    while (i < gbk.size()) {
        const unsigned char lead = static_cast<unsigned char>(gbk[i]);
        const std::size_t width = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
        if (i + width > maxBytes || i + width > gbk.size()) break;
        i += width;
    }
    return std::string(gbk.substr(0, i));
}

// The tray shows at most this many bytes of its tip.
inline constexpr std::size_t kTrayTipBytes = 62;
