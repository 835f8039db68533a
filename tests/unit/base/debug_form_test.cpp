/*
 * Pins the text form of optional strings and string lists, including quoting and escapes.
 */
#include "base/debug_form.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

using namespace std::string_literals;

TEST(DebugForm, OptionalTextsAndListsQuoteAndEscape) {
    EXPECT_EQ(debug_form(std::optional<std::string>("access_denied")), R"(Some("access_denied"))");
    EXPECT_EQ(debug_form(std::optional<std::string>()), "None");
    // The s suffix keeps the embedded NUL; a plain literal would end there and lose the last two
    // characters.
    EXPECT_EQ(debug_form(std::optional<std::string>("a\"b\\c\nd\te\0f\x1b"s)), R"(Some("a\"b\\c\nd\te\0f\u{1b}"))");
    EXPECT_EQ(debug_form(std::optional<std::string>("\xC3\xA9")), "Some(\"\xC3\xA9\")");
    EXPECT_EQ(debug_form(std::vector<std::string>{"state", "error"}), R"(["state", "error"])");
    EXPECT_EQ(debug_form(std::vector<std::string>{}), "[]");
}

}  // namespace
}  // namespace larkspurnote
