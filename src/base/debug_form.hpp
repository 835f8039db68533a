#pragma once
// The debug form of an optional text, as the service clients' log lines and some error texts carry it:
// Some("text") with the text quoted and escaped, or None.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// The text in double quotes; quotes, backslashes and control characters escaped (\n, \r, \t, \0, \u{1b}).
std::string quoted_debug_text(std::string_view text);

// Some("…") or None.
std::string debug_form(const std::optional<std::string>& value);

// ["a", "b"]: each text quoted, separated by a comma and a blank.
std::string debug_form(const std::vector<std::string>& values);

}  // namespace larkspurnote
