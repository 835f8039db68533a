#include "base/text_sanitize.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <utility>

namespace larkspurnote {

namespace {

std::string replace_controls(std::string_view text, bool keep_line_feeds, std::size_t max_bytes) {
    // Text that is not UTF-8 could not be cut at character boundaries nor written into JSON, so it is repaired first.
    const std::string valid = repair_utf8(text);
    std::string out;
    out.reserve(std::min(valid.size(), max_bytes + 4));
    for (std::size_t i = 0; i < valid.size() && out.size() <= max_bytes; ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte == '\n' && keep_line_feeds) {
            out += '\n';
        } else if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            // U+0080..U+009F: the C1 controls, two bytes in UTF-8.
            out += ' ';
            ++i;
        } else {
            out += valid[i];
        }
    }
    return truncate_utf8(std::move(out), max_bytes);
}

}  // namespace

std::string sanitize_single_line(std::string_view text, std::size_t max_bytes) {
    return replace_controls(text, false, max_bytes);
}

std::string sanitize_multi_line(std::string_view text, std::size_t max_bytes) {
    return replace_controls(text, true, max_bytes);
}

}  // namespace larkspurnote
