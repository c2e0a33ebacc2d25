#pragma once

#include <string>
#include <string_view>

// The GBK boundary: the logic's texts are GBK bytes, Win32's wide texts UTF-16.
std::wstring fromGbk(std::string_view gbk);
std::string toGbk(std::wstring_view text);
std::wstring fromUtf8(std::string_view utf8);  // the control table's texts

// Texts as an EDIT control shows them: every line end ("\r\n", a lone "\r" or
// a lone "\n") becomes "\r\n". `after` is what the box held before, so that a
// "\r" and a "\n" arriving in two pieces still make one line break.
std::wstring displayText(std::string_view bytes, std::string_view after = {});

// The integer rewrite of a day box when the focus leaves it: leading blanks
// and one sign, digits up to the first other character, clamped to 32 bits;
// 0 (or no digits) becomes the empty text.
std::wstring normalizedInteger(std::wstring_view text);

// Whether text begins with prefix, ASCII letters compared without regard to case.
bool startsWithIgnoringAsciiCase(std::wstring_view text, std::wstring_view prefix);

// The typeface of the program's own fonts (the chart's, the controls' with a
// height of their own): it holds Latin letters and Chinese, whatever the
// system's code page.
inline constexpr wchar_t kLatinAndChineseFace[] = L"Microsoft YaHei";
