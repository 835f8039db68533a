#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding). Decoding is strict: only the canonical text of some byte
// string is accepted, so one byte string has exactly one accepted text.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// what() is the text shown to the user, for example "Invalid padding".
class Base64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Throws Base64Error with one of: "Invalid symbol {byte}, offset {offset}.",
// "Invalid last symbol {byte}, offset {offset}.", "Invalid input length: {length}", "Invalid padding".
std::vector<std::uint8_t> base64_decode(std::string_view text);

}  // namespace larkspurnote
