#pragma once
// How a reply's status reads in error texts: its number, a blank and its standard reason phrase.
#include <string>
#include <string_view>

namespace larkspurnote {

// "Too Many Requests" for 429; "<unknown status code>" for a code without a standard phrase.
std::string_view reason_phrase(int status);

// "429 Too Many Requests".
std::string status_text(int status);

}  // namespace larkspurnote
