/*
 * Runs one table of inputs through both sanitizers, the single-line and the multi-line one, each
 * with a limit in bytes. Every row holds the two expected texts, which differ only where the input
 * has a line feed.
 */
#include "base/text_sanitize.hpp"

#include <gtest/gtest.h>

#include <string>

namespace larkspurnote {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// The limit counts bytes of UTF-8, not characters. In the long row "aa" and 1364 euro signs make 2
// + 3 * 1364 = 4094 bytes; one more sign would make 4097, past 4096, so it is dropped whole.
struct SanitizeCase {
    const char* name;
    std::string input;
    std::size_t limit;
    std::string single_line;
    std::string multi_line;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }

class SanitizeTest : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTest, CleansAndCutsAtCharacterBoundaries) {
    const auto& c = GetParam();
    // Each control character becomes one blank here, while the multi-line form keeps the line
    // feed; a carriage return turns into a blank in both.
    EXPECT_EQ(sanitize_single_line(c.input, c.limit), c.single_line);
    EXPECT_EQ(sanitize_multi_line(c.input, c.limit), c.multi_line);
}

// "€" is three bytes (E2 82 AC), "😀" four (F0 9F 98 80).
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeTest,
    ::testing::Values(
        SanitizeCase{"controls", "a\tb\nc\rd\x1b" "e", 100, "a b c d e", "a b\nc d e"},
        SanitizeCase{"del_and_c1", "x\x7fy\u0085z\u009f!", 100, "x y z !", "x y z !"},
        SanitizeCase{"printable_non_ascii_kept", "\u00a0\u00e9\u20ac", 100, "\u00a0\u00e9\u20ac", "\u00a0\u00e9\u20ac"},
        SanitizeCase{"only_controls_become_blanks", "\t\n", 64, "  ", " \n"},
        SanitizeCase{"three_byte_char_straddles_limit", "ab\u20ac", 4, "ab", "ab"},
        SanitizeCase{"three_byte_char_ends_at_limit", "ab\u20ac", 5, "ab\u20ac", "ab\u20ac"},
        SanitizeCase{"four_byte_char_straddles_limit", "a\U0001F600", 4, "a", "a"},
        SanitizeCase{"four_byte_char_ends_at_limit", "a\U0001F600", 5, "a\U0001F600", "a\U0001F600"},
        SanitizeCase{"cut_inside_first_char", "\U0001F600", 3, "", ""},
        SanitizeCase{"ascii_target_cut_to_64", repeat("t", 100), 64, repeat("t", 64), repeat("t", 64)},
        SanitizeCase{"target_cut_drops_whole_three_byte_char", repeat("t", 62) + "\u20ac", 64, repeat("t", 62),
                     repeat("t", 62)},
        SanitizeCase{"long_message_cut_below_4096", "aa" + repeat("\u20ac", 1700), 4096,
                     "aa" + repeat("\u20ac", 1364), "aa" + repeat("\u20ac", 1364)},
        SanitizeCase{"invalid_utf8_repaired", "a\xff" "b", 100, "a\uFFFDb", "a\uFFFDb"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace larkspurnote
