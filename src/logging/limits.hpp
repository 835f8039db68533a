#pragma once
// Bounds on what one record may put into the log: a value of any size taken from outside costs a few hundred bytes
// in a line, and a line a few kilobytes, so neither the files nor the tail kept for crash reports can be blown up.
#include <cstddef>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::size_t kLoggedValueChars = 200;
inline constexpr std::size_t kLogMessageBytes = 16 * 1024;

// The text itself when it has at most max_chars characters; otherwise its first max_chars characters, an ellipsis
// and the original length: "abc…(10485760 bytes)". Characters are counted as UTF-8 sequences, never split.
std::string cap_logged_value(std::string_view text, std::size_t max_chars = kLoggedValueChars);

// The message itself when it fits max_bytes; otherwise cut on a character boundary and marked the same way, the
// mark included in the budget.
std::string cap_log_message(std::string message, std::size_t max_bytes = kLogMessageBytes);

}  // namespace larkspurnote
