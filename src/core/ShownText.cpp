#include "core/ShownText.h"

std::string shownText(std::string_view text) {
    // A GBK trail byte is 40 or above, so a byte below 32 or DEL is always a
    // character of its own.
    std::string out(text);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return out;
}
