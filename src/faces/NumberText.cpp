/*
 * Prints a double for the output faces, with whole values shown without any fraction.
 */
#include "faces/NumberText.h"

#include <charconv>
#include <cmath>

std::string numberText(double value) {
    char buffer[64];
    // Only whole values below 1e15 take the integer path, so 3.0 gives "3" while 2.5 takes the
    // double form.
    if (std::nearbyint(value) == value && std::fabs(value) < 1e15) {
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        return ec == std::errc() ? std::string(buffer, end) : std::string("0");
    }
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}
