/*
 * Trims, checks, repairs and cuts UTF-8 text by two separate routes. Validation, repair and
 * Unicode trimming rely on GLib, while the lossy decoder and the fault finder share a hand-written
 * scanner that accepts NUL as an ordinary character. The scanner judges one sequence at a given
 * offset and tells its caller how far to move, at least one byte each time, so both loops end.
 */
#include "base/text.hpp"

#include <glib.h>

#include <memory>

namespace larkspurnote {
namespace {

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool is_unicode_space(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

// What the bytes at `at` hold: a well-formed sequence of `length` bytes, or a fault after the `consumed` bytes that
// form the maximal well-formed prefix (at least the lead byte).
struct SequenceScan {
    std::size_t length = 0;  // 0 when broken
    std::size_t consumed = 0;
    Utf8Fault::Kind fault = Utf8Fault::Kind::InvalidByte;
};

SequenceScan scan_sequence(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return {1, 1};
    // The length of the sequence the lead byte opens and the range its second byte must fall in.
    std::size_t length = 0;
    // Only the second byte's range ever narrows: E0 and F0 raise the lower bound to shut out
    // overlong forms, ED lowers the upper bound to shut out surrogates, and F4 lowers it to stay
    // within U+10FFFF.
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
    } else {
        return {0, 1, Utf8Fault::Kind::InvalidByte};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= bytes.size()) return {0, k, Utf8Fault::Kind::Incomplete};
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        // The offending byte is not consumed, so the caller scans it again as a possible lead
        // byte: E2 41 gives a one-byte fault and then the letter A.
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return {0, k, Utf8Fault::Kind::InvalidSequence};
        }
    }
    return {length, length};
}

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
    // GLib allocates the repaired copy, so it has to be released with g_free; the return copies it
    // into the string before that happens.
    const std::unique_ptr<gchar, decltype(&g_free)> repaired(
        g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
    return repaired.get();
}

std::string decode_utf8_lossy(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const SequenceScan scan = scan_sequence(bytes, i);
        if (scan.length > 0) {
            text.append(bytes.substr(i, scan.length));
        } else {
            text += kReplacement;
        }
        i += scan.consumed;
    }
    return text;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const SequenceScan scan = scan_sequence(bytes, i);
        if (scan.length == 0) return Utf8Fault{scan.fault, i, static_cast<unsigned char>(bytes[i])};
        i += scan.length;
    }
    return std::nullopt;
}

std::string truncate_utf8(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // The text is longer than max_bytes here, so text[cut] exists and is the first byte to be
    // dropped. With 61 C3 A9 and a budget of 2, A9 is a continuation byte, the cut moves to 1 and
    // only 61 stays.
    std::size_t cut = max_bytes;
    while (cut > 0 && is_continuation_byte(text[cut])) --cut;
    text.resize(cut);
    return text;
}

}  // namespace larkspurnote
