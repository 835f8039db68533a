/*
 * Shortens over-long text for the log and ends it with a mark giving its original byte count.
 */
#include "logging/limits.hpp"

#include "base/text.hpp"

#include <fmt/format.h>

namespace larkspurnote {
namespace {

// UTF-8 continuation bytes look like 10xxxxxx; any other byte begins a character.
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

std::string cut_mark(std::size_t original_bytes) { return fmt::format("\u2026({} bytes)", original_bytes); }

}  // namespace

std::string cap_logged_value(std::string_view text, std::size_t max_chars) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_character(text[i])) continue;
        if (characters == max_chars) return std::string(text.substr(0, i)) + cut_mark(text.size());
        ++characters;
    }
    return std::string(text);
}

std::string cap_log_message(std::string message, std::size_t max_bytes) {
    if (message.size() <= max_bytes) return message;
    const std::string mark = cut_mark(message.size());
    // With the 16384-byte budget, a 20000-byte message gets a 16-byte mark and keeps up to 16368
    // bytes. The comparison stops the unsigned subtraction from wrapping.
    const std::size_t keep = max_bytes > mark.size() ? max_bytes - mark.size() : 0;
    return truncate_utf8(std::move(message), keep) + mark;
}

}  // namespace larkspurnote
