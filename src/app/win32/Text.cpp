/*
 * Converts texts between the logic's GBK bytes and Win32's UTF-16 wide strings, and shapes them
 * for controls: line ends made ready for an EDIT box, typed integers normalized, prefixes matched
 * without ASCII case. The Platform conversions produce char16_t strings, which are copied into
 * wstrings unit by unit.
 */
#include "app/win32/Text.h"

#include <algorithm>
#include <limits>

#include "platform/Gbk.h"

// With equal sizes, the unit-by-unit copies between u16string and wstring lose nothing.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide texts are UTF-16");

std::wstring fromGbk(std::string_view gbk) {
    const std::u16string text = gbkToUtf16(gbk);
    return std::wstring(text.begin(), text.end());
}

std::string toGbk(std::wstring_view text) {
    const std::u16string utf16(text.begin(), text.end());
    return utf16ToGbk(utf16);
}

std::wstring fromUtf8(std::string_view utf8) {
    const std::u16string text = utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::wstring displayText(std::string_view bytes, std::string_view after) {
    // A "\r" ending the box already shows as "\r\n", so a "\n" opening the next piece is dropped.
    // For example, with after "a\r", bytes "\nb" show as "b".
    if (!after.empty() && after.back() == '\r' && !bytes.empty() && bytes.front() == '\n') {
        bytes.remove_prefix(1);
    }
    const std::wstring text = fromGbk(bytes);
    std::wstring shown;
    // Leaves room for inserted units, guessing about one line end per eight characters.
    shown.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
            // Consumes a "\r\n" pair as one break so it is not doubled.
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            shown += L"\r\n";
        } else {
            shown += text[i];
        }
    }
    return shown;
}

std::wstring normalizedInteger(std::wstring_view text) {
    std::size_t i = 0;
    auto isBlank = [](wchar_t c) {
        return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
    };
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) {
        negative = text[i] == L'-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    long long value = 0;
    // One past INT_MAX, so "-2147483648" negates to INT_MIN while "+2147483648" clamps to INT_MAX.
    // The cap also keeps value * 10 within 64 bits.
    constexpr long long cap = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
        value = std::min(cap, value * 10 + (text[i] - L'0'));
        ++i;
    }
    if (negative) value = -value;
    value = std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max());
    // "-0x5" stops at 'x' with value 0, so it gives the empty text.
    return value == 0 ? std::wstring() : std::to_wstring(value);
}

bool startsWithIgnoringAsciiCase(std::wstring_view text, std::wstring_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        wchar_t a = text[i];
        wchar_t b = prefix[i];
        // Only A to Z are folded; every other character must match exactly.
        if (a >= L'A' && a <= L'Z') a = static_cast<wchar_t>(a - L'A' + L'a');
        if (b >= L'A' && b <= L'Z') b = static_cast<wchar_t>(b - L'A' + L'a');
        if (a != b) return false;
    }
    return true;
}
