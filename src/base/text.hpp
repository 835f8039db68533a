#pragma once
// Small helpers on text: trimming, UTF-8 checks and repair, and cutting UTF-8 to a byte budget.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// The C locale's white space: blank, tab, line feed, vertical tab, form feed and carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// Without the bytes listed in `blanks` at either end.
std::string_view trim(std::string_view text, std::string_view blanks = kAsciiSpace);

// Without the Unicode white space at either end of valid UTF-8 (U+0085 counted as white space too).
std::string_view trim_unicode_space(std::string_view text);

// Whether the bytes are UTF-8 throughout; a NUL byte counts as invalid.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each invalid sequence (and each NUL byte) replaced by U+FFFD; valid text comes back unchanged.
std::string repair_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal invalid subsequence replaced by one U+FFFD (the Unicode practice that the web's
// decoders follow); NUL bytes are kept.
std::string decode_utf8_lossy(std::string_view bytes);

// Where well-formed UTF-8 stops: a byte that opens no sequence, a sequence cut off by the end, or a sequence with a
// byte out of range (overlong forms, surrogates and values past U+10FFFF are not UTF-8).
struct Utf8Fault {
    enum class Kind { InvalidByte, Incomplete, InvalidSequence };
    Kind kind;
    std::size_t offset;  // of the sequence's first byte
    unsigned char byte;  // that first byte
};

// The first fault in the bytes; none when they are UTF-8 throughout. NUL is a character like any other here.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// Cuts to at most max_bytes, moving the cut back to the start of the character it would split.
std::string truncate_utf8(std::string text, std::size_t max_bytes);

}  // namespace larkspurnote
