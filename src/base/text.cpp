#include "base/text.hpp"

#include <glib.h>

#include <memory>

namespace larkspurnote {
namespace {

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool is_unicode_space(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

}  // namespace

std::string_view trim(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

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

bool is_valid_utf8(std::string_view bytes) { return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr); }

std::string repair_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    const std::unique_ptr<gchar, decltype(&g_free)> repaired(
        g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
    return repaired.get();
}

std::string decode_utf8_lossy(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += bytes[i++];
            continue;
        }
        // The length of the sequence the lead byte opens and the range its second byte must fall in.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        std::size_t end = i + 1;
        bool complete = length > 0;
        for (std::size_t k = 1; k < length; ++k, ++end) {
            const auto next = end < bytes.size() ? static_cast<unsigned char>(bytes[end]) : 0;
            if (end >= bytes.size() || next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                complete = false;
                break;
            }
        }
        if (complete) {
            text.append(bytes.substr(i, length));
        } else {
            text += kReplacement;
        }
        i = complete ? i + length : end;
    }
    return text;
}

std::string truncate_utf8(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    while (cut > 0 && is_continuation_byte(text[cut])) --cut;
    text.resize(cut);
    return text;
}

}  // namespace larkspurnote
