#pragma once
// minisign signatures, checked with OpenSSL: the key and the signature in their file forms, Ed25519 over the data
// ("Ed") or over its BLAKE2b-512 hash ("ED"), and the global signature that binds the trusted comment.
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// Strict Base64 (with padding); none for any other text.
std::optional<std::string> decode_base64(std::string_view text);

// Whether `key_file` (the text of a public-key file) holds an Ed25519 minisign key.
bool is_minisign_public_key(std::string_view key_file);

// Why `signature_file` (the text of a signature file) does not vouch for `data` under `key_file`; none when it does.
std::optional<std::string> minisign_mismatch(std::string_view key_file, std::string_view signature_file,
                                             std::string_view data);

}  // namespace fw
