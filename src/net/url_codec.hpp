#pragma once
// The two URL encodings the service clients need: percent-encoding of a text for a URL, and the decoding of a
// form-encoded query.
#include <map>
#include <string>
#include <string_view>

namespace larkspurnote {

// Every byte but A-Z, a-z, 0-9 and "-._~" as "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

// A form-encoded query ("a=1&b=x+y"): "+" is a blank, percent escapes are decoded (a malformed one stays as written),
// the result is UTF-8 with each invalid sequence replaced by U+FFFD; a key without "=" has the empty value, empty
// pieces are skipped, and a key given twice keeps its last value.
std::map<std::string, std::string> decode_form(std::string_view query);

}  // namespace larkspurnote
