#pragma once
// SHA-256 written as 64 lower-case hexadecimal digits, the form every stored fingerprint uses.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace larkspurnote {

// Incremental hashing for fingerprints built from several pieces (a kind prefix, then the payload).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    Sha256& update(std::span<const std::uint8_t> bytes);
    Sha256& update(std::string_view text);
    // Ends the hash; the object must not be updated afterwards.
    std::string hex_digest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

}  // namespace larkspurnote
