/*
 * Compares versions by their first three dot-separated numbers, so 1.10.0 ranks above 1.9.0, and
 * 1.4.0-rc1 equals 1.4.0.
 */
#include "updates/version3.hpp"

#include <charconv>

namespace larkspurnote {

std::array<std::uint64_t, 3> parse_version3(std::string_view text) {
    std::array<std::uint64_t, 3> parts{0, 0, 0};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        std::size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + digits, value);
        // A part without leading digits, or too large for 64 bits, counts as 0: "v1.2" gives 0, 2,
        // 0, the last because missing parts stay zero.
        parts[i] = (digits > 0 && error == std::errc()) ? value : 0;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

int cmp_version(std::string_view a, std::string_view b) {
    const auto left = parse_version3(a);
    const auto right = parse_version3(b);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace larkspurnote
