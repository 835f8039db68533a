/*
 * Escapes text for a URL byte by byte and takes form-encoded queries apart. A query is split at
 * "&" and "=" before its parts are decoded, so an escaped "%26" or "%3D" inside a value never acts
 * as a separator.
 */
#include "net/url_codec.hpp"

#include "base/text.hpp"

#include <optional>

namespace larkspurnote {

namespace {

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::string decode_form_part(std::string_view part) {
    std::string bytes;
    bytes.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '+') {
            bytes += ' ';
            continue;
        }
        // Both digits must lie within the part: in "%41" i is 0 and the size 3, so 4 * 16 + 1 = 65
        // gives "A". The short "%4" and the non-hexadecimal "%zz" fall through and keep their
        // percent sign.
        if (c == '%' && i + 2 < part.size()) {
            const auto high = hex_value(part[i + 1]);
            const auto low = hex_value(part[i + 2]);
            if (high && low) {
                bytes += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        bytes += c;
    }
    // UTF-8 is checked after all escapes are bytes, since one character can span several, as in
    // "%C3%A9".
    return decode_utf8_lossy(bytes);
}

}  // namespace

std::string percent_encode(std::string_view text) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        if (is_unreserved(c)) {
            encoded += c;
            continue;
        }
        // Where char is signed, 0xE9 would be negative and index outside kDigits; as an unsigned
        // byte it gives digits 14 and 9, "%E9".
        const auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += kDigits[byte >> 4];
        encoded += kDigits[byte & 0x0F];
    }
    return encoded;
}

std::map<std::string, std::string> decode_form(std::string_view query) {
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty()) continue;
        // The first "=" splits, so "a=b=c" gives a the value "b=c".
        const auto equals = piece.find('=');
        const auto key = piece.substr(0, equals);
        const auto value = equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
        values.insert_or_assign(decode_form_part(key), decode_form_part(value));
    }
    return values;
}

}  // namespace larkspurnote
