#pragma once
// The lenient three-part version reading the schedule uses to refuse a silent downgrade.
#include <array>
#include <cstdint>
#include <string_view>

namespace larkspurnote {

// The leading digits of each of the first three dot-separated parts; a missing part, a part without leading digits
// and a part too large for 64 bits read as 0. "1.2.3-beta" is 1, 2, 3; "V1.2.3" is 0, 2, 3.
std::array<std::uint64_t, 3> parse_version3(std::string_view text);

// Negative, zero or positive as `a` is lower, equal or higher than `b`, part by part.
int cmp_version(std::string_view a, std::string_view b);

}  // namespace larkspurnote
