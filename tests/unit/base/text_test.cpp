/*
 * Table tests for the byte-level text helpers: trimming by a given set of bytes or by Unicode
 * white space, checking and repairing UTF-8, and cutting it to a byte limit. Two repair routes are
 * covered, and they differ: one replaces every bad byte and also NUL, the other replaces each
 * broken sequence once and leaves NUL alone.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace larkspurnote {
namespace {

using namespace std::string_literals;

// The blanks are a set of single bytes, so a no-break space stays under kAsciiSpace. With only
// space and tab in the set, a carriage return at the front stops the trimming at once and shields
// the blank behind it.
TEST(Trim, TakesTheGivenBytesOffBothEndsOnly) {
    const struct {
        std::string_view text;
        std::string_view blanks;
        std::string_view trimmed;
    } cases[] = {
        {" \t\n\v\f\ra b\r\n", kAsciiSpace, "a b"},
        {"  ", kAsciiSpace, ""},
        {"", kAsciiSpace, ""},
        {"\u00a0a\u00a0", kAsciiSpace, "\u00a0a\u00a0"},
        {"\r a \t\n", " \t", "\r a \t\n"},
        {" \ta\t ", " \t", "a"},
        {"\r\n a \r\n", " \t\r\n", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << c.text;
    // Without a second argument the form feed goes too, so the default set holds more than space
    // and tab.
    EXPECT_EQ(trim(" x\f"), "x");
}

TEST(Trim, UnicodeSpaceCountsEveryWhiteSpaceCharacter) {
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {" \t\r\n a b \n", "a b"},
        {"\u00a0\u2003a\u3000\u2029", "a"},
        {"\u0085a\u0085", "a"},
        {"\u200ba\u200b", "\u200ba\u200b"},  // a zero-width space is not white space
        {"\u00e9 ", "\u00e9"},
        {"\u3000", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
}

// The repair works byte by byte: the cut-off pair E2 82 gives two U+FFFD here, but a single one
// from decode_utf8_lossy. NUL counts as invalid in this pair of functions, although it is
// well-formed UTF-8.
TEST(Utf8, CheckAndRepairAgree) {
    const struct {
        std::string bytes;
        bool valid;
        std::string repaired;
    } cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"\u00e9\u20ac\U0001F600", true, "\u00e9\u20ac\U0001F600"},
        {"a\xff" "b", false, "a\uFFFDb"},
        {"\xe2\x82", false, "\uFFFD\uFFFD"},
        {"a\0b"s, false, "a\uFFFDb"},
        {"\xed\xa0\x80", false, "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate half
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(repair_utf8(c.bytes), c.repaired) << c.bytes;
        // Whatever the repair returns must pass the check, or a caller could not rely on repairing
        // once.
        EXPECT_TRUE(is_valid_utf8(repair_utf8(c.bytes))) << c.bytes;
    }
}

// The lossy decoder and the fault finder read sequences alike: each maximal broken prefix is one U+FFFD, and the
// first one is the fault, reported at its lead byte.
TEST(Utf8, BrokenSequencesAreFoundAndReplacedAlike) {
    using Kind = Utf8Fault::Kind;
    const struct {
        std::string bytes;
        std::string lossy;
        std::optional<Kind> fault;
        std::size_t offset;
    } cases[] = {
        {"a\0\u20ac\U0001F600"s, "a\0\u20ac\U0001F600"s, std::nullopt, 0},
        {"ab\xff", "ab\uFFFD", Kind::InvalidByte, 2},
        {"\xc0\x80", "\uFFFD\uFFFD", Kind::InvalidByte, 0},                 // an overlong lead
        {"x\xe2\x82", "x\uFFFD", Kind::Incomplete, 1},                       // cut off by the end: one replacement
        {"\xe2\x82z", "\uFFFDz", Kind::InvalidSequence, 0},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", Kind::InvalidSequence, 0},  // an encoded surrogate half
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", Kind::InvalidSequence, 0},  // past U+10FFFF
        {"\xf0\x9f\x98", "\uFFFD", Kind::Incomplete, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy) << ::testing::PrintToString(c.bytes);
        const auto fault = find_utf8_fault(c.bytes);
        // This has to be an ASSERT: the lines below dereference both optionals, and a mismatch
        // would leave one of them empty.
        ASSERT_EQ(fault.has_value(), c.fault.has_value()) << ::testing::PrintToString(c.bytes);
        if (!fault) continue;
        EXPECT_EQ(fault->kind, *c.fault) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(fault->offset, c.offset) << ::testing::PrintToString(c.bytes);
        // The reported byte is the lead of the broken sequence, not the byte that broke it: for E2
        // 82 followed by z it is E2.
        EXPECT_EQ(fault->byte, static_cast<unsigned char>(c.bytes[c.offset]));
    }
}

TEST(Utf8, TruncateNeverSplitsACharacter) {
    const struct {
        std::string text;
        std::size_t max_bytes;
        std::string cut;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"ab\u20ac", 4, "ab"},
        {"ab\u20ac", 5, "ab\u20ac"},
        {"\U0001F600", 3, ""},
        {"a", 0, ""},
    };
    // The result may be shorter than the limit: "ab" plus a three-byte sign is 5 bytes, so a limit
    // of 4 gives 2.
    for (const auto& c : cases) EXPECT_EQ(truncate_utf8(c.text, c.max_bytes), c.cut) << c.text << " " << c.max_bytes;
}

}  // namespace
}  // namespace larkspurnote
