#pragma once
// End-to-end encryption of synchronised clip text: the key pair derived from the sync password, the envelope every
// encrypted value travels in, and the verification blob that tests a password against the service's copy.
#include "base/status.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace larkspurnote {

// The key pair of one account and password. Both keys are overwritten with zeros whenever a value is destroyed or
// overwritten, so no copy outlives its use in memory.
struct SyncKeys {
    using Key = std::array<std::uint8_t, 32>;
    Key enc_key{};   // AES-256-GCM key of every envelope
    Key hash_key{};  // HMAC-SHA256 key of the content hash of encrypted clips

    SyncKeys() = default;
    SyncKeys(const Key& enc, const Key& hash) : enc_key(enc), hash_key(hash) {}
    SyncKeys(const SyncKeys&) = default;
    SyncKeys& operator=(const SyncKeys& other);
    ~SyncKeys();

    bool operator==(const SyncKeys&) const = default;
};

inline constexpr unsigned kSyncKeyIterations = 600'000;

// PBKDF2-HMAC-SHA256 of the password's bytes as given; 32 bytes of output.
SyncKeys::Key pbkdf2_sha256(std::string_view password, std::string_view salt, unsigned iterations);

// The pair of `account_id` (the signed-in user's id): `enc_key` salted with the id, `hash_key` with the id and
// ":vqsk". Busy for two full derivations; callers run it off the event loop.
SyncKeys derive_sync_keys(std::string_view password, std::string_view account_id);

// Base64 of 0x01, a fresh 12-byte nonce, the ciphertext and the 16-byte tag. Fails only when no fresh nonce can be
// drawn or the text is past the cipher's limit.
Outcome<std::string> encrypt(const SyncKeys& keys, std::string_view plaintext);
// Checks the Base64, the length, the version, the tag and the UTF-8, in that order; each failure has its own text.
Outcome<std::string> decrypt(const SyncKeys& keys, std::string_view envelope);

// Lower-case hex of HMAC-SHA256 over the text's bytes under `hash_key`: the content hash an encrypted clip is sent
// with, equal on every device of the account for the same text and telling the service nothing of it.
std::string keyed_content_hash(const SyncKeys& keys, std::string_view text);

// The envelope of the fixed check text; every device of the account can open it with the same password.
Outcome<std::string> make_verification_blob(const SyncKeys& keys);
// True only when the blob opens under `keys` to exactly the check text.
bool check_verification_blob(const SyncKeys& keys, std::string_view blob);

// The check text that every blob carries; fixed for good, since blobs made by one build are checked by others.
inline constexpr std::string_view kVerificationCheckText = "larkspurnote-sync-v1";
static_assert(kVerificationCheckText.size() == 20);

}  // namespace larkspurnote
