/*
 * Checks the two cuts that keep log lines short: one limits a value by its number of characters,
 * the other limits a whole message by its bytes. Both append an ellipsis and the original length
 * in bytes, but only the message cut counts that suffix within its limit.
 */
#include "logging/limits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace larkspurnote {
namespace {

TEST(LoggedValue, LongTextsAreCutToTheirFirstCharactersWithTheirLength) {
    const std::string e_acute = "\u00e9";
    // Two bytes but one character: three of them fit a limit of 3, and adding "x" makes four
    // characters, reported as 7 bytes.
    const struct {
        std::string text;
        std::size_t max_chars;
        std::string want;
    } cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc\u2026(4 bytes)"},
        {e_acute + e_acute + e_acute, 3, e_acute + e_acute + e_acute},
        {e_acute + e_acute + e_acute + "x", 3, e_acute + e_acute + e_acute + "\u2026(7 bytes)"},
        {"ab" + e_acute, 2, "ab\u2026(4 bytes)"},
        {std::string(10 * 1024 * 1024, 'k'), kLoggedValueChars,
         std::string(kLoggedValueChars, 'k') + "\u2026(10485760 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(cap_logged_value(c.text, c.max_chars), c.want) << c.text.substr(0, 20);
}

TEST(LogMessage, AMessageOverItsBudgetIsCutWithinItOnACharacterBoundary) {
    std::string accents;  // two bytes each
    for (int i = 0; i < 100; ++i) accents += "\u00e9";
    const auto repeat = [](const std::string& unit, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += unit;
        return text;
    };
    // The suffix comes out of the budget: the ellipsis takes 3 bytes and "(1000 bytes)" 12, so 64
    // leaves room for 49 letters.
    const struct {
        std::string message;
        std::size_t budget;
        std::string want;
    } cases[] = {
        {"short", 64, "short"},
        {std::string(64, 'm'), 64, std::string(64, 'm')},
        {std::string(1000, 'm'), 64, std::string(64 - 15, 'm') + "\u2026(1000 bytes)"},
        // 65 - 14 leaves 51 bytes, which would split the 26th character: 25 are kept.
        {accents, 65, repeat("\u00e9", 25) + "\u2026(200 bytes)"},
    };
    for (const auto& c : cases) {
        const std::string cut = cap_log_message(c.message, c.budget);
        EXPECT_EQ(cut, c.want) << c.message.size() << " bytes";
        EXPECT_LE(cut.size(), c.budget);
    }
}

}  // namespace
}  // namespace larkspurnote
