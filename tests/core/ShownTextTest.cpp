// Server texts as the program shows them and writes them to its files.
#include <gtest/gtest.h>

#include <string>

#include "core/ShownText.h"

namespace {

struct ShownCase {
    const char* label;
    std::string text;
    std::string shown;
};

class ShownText : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, MarksEachControlCharacterAndKeepsTheRest) {
    EXPECT_EQ(shownText(GetParam().text), GetParam().shown);
}

// The lambda names each instance after its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownText,
    ::testing::Values(
        ShownCase{"Plain", "Shop", "Shop"},
        ShownCase{"Empty", "", ""},
        ShownCase{"Gbk", "销售库", "销售库"},
        // Trail bytes that look like ASCII letters, "\\" or "|" stay whole.
        ShownCase{"GbkTrailBytes", "\x81\x40\x95\x5C\xFE\x7C", "\x81\x40\x95\x5C\xFE\x7C"},
        ShownCase{"ForgedLine", "A\r\n2026年12月13日5时30分  Shop清理完毕，共释放了1.5GB",
                  "A??2026年12月13日5时30分  Shop清理完毕，共释放了1.5GB"},
        ShownCase{"LoneLineFeed", "a\nb", "a?b"},
        ShownCase{"Tab", "a\tb", "a?b"},
        ShownCase{"Nul", std::string("a\0b", 3), "a?b"},
        ShownCase{"Escape", "\x1B[31mred", "?[31mred"},
        ShownCase{"Delete", "a\x7F", "a?"},
        ShownCase{"EveryControl", std::string("\x01\x08\x0B\x0C\x1F", 5), "?????"},
        ShownCase{"Punctuation", "=1+2 @x -y", "=1+2 @x -y"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
