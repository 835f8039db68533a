/*
 * Builds quoted text one byte at a time; both debug_form overloads pass their strings through
 * quoted_debug_text, so they share one set of escapes.
 */
#include "base/debug_form.hpp"

#include <fmt/format.h>

namespace larkspurnote {

std::string quoted_debug_text(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            case '\0': quoted += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    quoted += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    // Bytes from 0x80 up arrive here unchanged, which keeps UTF-8 sequences whole.
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

std::string debug_form(const std::optional<std::string>& value) {
    return value ? "Some(" + quoted_debug_text(*value) + ")" : "None";
}

std::string debug_form(const std::vector<std::string>& values) {
    std::string listed = "[";
    // Only the opening bracket alone has size 1; even an empty text adds two quotes, so the comma
    // test holds.
    for (const auto& value : values) listed += (listed.size() > 1 ? ", " : "") + quoted_debug_text(value);
    return listed + "]";
}

}  // namespace larkspurnote
