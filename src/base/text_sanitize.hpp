#pragma once
// Cleaning of text that arrives from the pages before it is logged or stored in a crash report: control
// characters become blanks and the result is cut to a byte budget without splitting a UTF-8 character.
#include <cstddef>
#include <string>
#include <string_view>

namespace larkspurnote {

// U+0000..U+001F and U+007F..U+009F become blanks; invalid UTF-8 becomes U+FFFD. Then cut as truncate_utf8 cuts.
std::string sanitize_single_line(std::string_view text, std::size_t max_bytes);
// As sanitize_single_line, but line feeds are kept.
std::string sanitize_multi_line(std::string_view text, std::size_t max_bytes);

}  // namespace larkspurnote
