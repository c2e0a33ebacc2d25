// GBK <-> UTF-16 on Windows: code page 936 named explicitly, never the
// system's ANSI code page, so the program converts the same on a Chinese
// Windows and on any other. Same results as the iconv version: a byte sequence
// that is not a character becomes U+FFFD, a character GBK cannot hold "?".
#include <windows.h>

#include "platform/Gbk.h"

namespace {

constexpr UINT kGbk = 936;
constexpr char16_t kReplacement = u'\uFFFD';

bool isLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool isTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Converts bytes that must all be characters; false when any is not.
bool decodeStrict(const char* bytes, int size, std::u16string& out) {
    if (size == 0) return true;
    const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (n <= 0) return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    if (MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, size,
                            reinterpret_cast<wchar_t*>(out.data() + at), n) != n) {
        out.resize(at);
        return false;
    }
    return true;
}

// Characters GBK lacks become "?" (no best-fit look-alikes).
void encodeBmp(const char16_t* text, int size, std::string& out) {
    if (size == 0) return;
    const auto* wide = reinterpret_cast<const wchar_t*>(text);
    const int n =
        WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, size, nullptr, 0, "?", nullptr);
    if (n <= 0) {
        out.append(static_cast<std::size_t>(size), '?');
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, size, out.data() + at, n, "?", nullptr);
}

}  // namespace

std::u16string gbkToUtf16(std::string_view gbk) {
    std::u16string out;
    out.reserve(gbk.size());
    const int size = static_cast<int>(gbk.size());
    if (gbk.size() <= 0x7FFFFFFF && decodeStrict(gbk.data(), size, out)) return out;
    // Character by character: a lead byte with a proper trail byte is one
    // character (or one U+FFFD when unmapped); any other bad byte goes alone,
    // so the ASCII byte after it survives.
    out.clear();
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        const bool pair =
            isLead(b) && i + 1 < gbk.size() && isTrail(static_cast<unsigned char>(gbk[i + 1]));
        const int length = pair ? 2 : 1;
        if (!decodeStrict(gbk.data() + i, length, out)) out += kReplacement;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

std::string utf16ToGbk(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t run = 0;  // start of the pending run of BMP characters
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isSurrogate(text[i])) continue;
        encodeBmp(text.data() + run, static_cast<int>(i - run), out);
        // GBK holds nothing outside the BMP: one "?" for a pair, one for a lone half.
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) ++i;
        out += '?';
        run = i + 1;
    }
    encodeBmp(text.data() + run, static_cast<int>(text.size() - run), out);
    return out;
}
