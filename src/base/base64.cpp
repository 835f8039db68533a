/*
 * Encodes through OpenSSL and decodes by hand, with no state between calls. The decoder splits the
 * text into a run of symbols and a rest that must be padding, then checks lengths and unused bits.
 * Conversion comes last, so its loop can rely on valid symbols.
 */
#include "base/base64.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

namespace larkspurnote {
namespace {

// OpenSSL's decoder skips whitespace and tolerates missing or extra bits, so decoding is done here.
int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes: 4 bytes need 8 + 1. The resize below drops the extra one.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    // A multiple of 3, so padding can appear only in the last chunk and the pieces join into one
    // valid text.
    const std::size_t chunk = 3 * (1u << 28);  // EVP_EncodeBlock takes an int length
    std::size_t written = 0;
    for (std::size_t done = 0; done < bytes.size(); done += chunk) {
        const std::size_t part = std::min(chunk, bytes.size() - done);
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                                                            bytes.data() + done, static_cast<int>(part)));
    }
    text.resize(written);
    return text;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
    const std::size_t length = text.size();
    std::size_t symbols = 0;
    while (symbols < length && symbol_value(static_cast<unsigned char>(text[symbols])) >= 0) {
        ++symbols;
    }
    for (std::size_t i = symbols; i < length; ++i) {
        if (text[i] != '=') {
            throw Base64Error(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
        }
    }
    const std::size_t padding = length - symbols;
    const std::size_t tail = symbols % 4;
    // One leftover symbol holds 6 bits, too few for a byte, so no amount of padding makes it
    // valid.
    if (tail == 1) {
        if (padding == 0) {
            throw Base64Error(fmt::format("Invalid input length: {}", length));
        }
        throw Base64Error("Invalid padding");
    }
    const std::size_t expected_padding = tail == 0 ? 0 : 4 - tail;
    if (padding != expected_padding) {
        throw Base64Error("Invalid padding");
    }
    if (tail != 0) {
        // The last symbol carries 4 (two-symbol tail) or 2 (three-symbol tail) bits beyond the last byte;
        // canonical text has them zero.
        const unsigned char last = static_cast<unsigned char>(text[symbols - 1]);
        const int unused_bits_mask = tail == 2 ? 0x0f : 0x03;
        // QQ== passes, as Q is 16 and its low four bits are zero; QR== fails, as R is 17.
        if ((symbol_value(last) & unused_bits_mask) != 0) {
            throw Base64Error(fmt::format("Invalid last symbol {}, offset {}.", last, symbols - 1));
        }
    }

    std::vector<std::uint8_t> bytes;
    bytes.reserve(symbols / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        // Old high bits may fall off the shift, since at most 12 are ever pending. For QQ==, 16
        // and 16 make 1040; shifted right by 4 that is 65, and the 4 zero bits left are dropped.
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xff));
        }
    }
    return bytes;
}

}  // namespace larkspurnote
