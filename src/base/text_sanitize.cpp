#include "base/text_sanitize.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace larkspurnote {

namespace {

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Text that is not UTF-8 could not be cut at character boundaries nor written into JSON, so it is repaired first.
std::string valid_utf8(std::string_view text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
    std::unique_ptr<gchar, decltype(&g_free)> repaired(
        g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), &g_free);
    return repaired.get();
}

std::string replace_controls(std::string_view text, bool keep_line_feeds, std::size_t max_bytes) {
    const std::string valid = valid_utf8(text);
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

bool is_unicode_space(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && is_unicode_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !is_unicode_space(g_utf8_get_char(last))) break;
        end = last;
    }
    return {begin, static_cast<size_t>(end - begin)};
}

std::string truncate_utf8(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    while (cut > 0 && is_continuation_byte(text[cut])) --cut;
    text.resize(cut);
    return text;
}

std::string sanitize_single_line(std::string_view text, std::size_t max_bytes) {
    return replace_controls(text, false, max_bytes);
}

std::string sanitize_multi_line(std::string_view text, std::size_t max_bytes) {
    return replace_controls(text, true, max_bytes);
}

}  // namespace larkspurnote
