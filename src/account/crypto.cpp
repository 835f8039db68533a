/*
 * Derives a key pair from the sync password, seals and opens text with one key and hashes text
 * with the other. Sealing and opening share one byte layout, version, nonce, body and tag, so a
 * change to it must be made in both and needs a new version number. The verification blob is an
 * ordinary envelope around a fixed text, so testing a password is simply trying to open it.
 * Envelope failures come back as an Outcome, while failed derivations and hashes throw.
 */
#include "account/crypto.hpp"

#include "base/base64.hpp"
#include "base/text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace larkspurnote {

namespace {

constexpr std::uint8_t kEnvelopeVersion = 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 1 + 12 + 16 = 29 bytes, so a text of 5 bytes makes an envelope of 34. An empty text makes one of
// exactly 29, the shortest that decrypt accepts.
constexpr std::size_t kEnvelopeOverhead = 1 + kNonceSize + kTagSize;
// GCM takes at most 2^39 - 256 bits of plaintext; the envelope keeps to 2^36 bytes.
constexpr std::uint64_t kMaxPlaintext = std::uint64_t{1} << 36;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The context can be null when memory runs out; encrypt and decrypt test it first in their chains
// of calls.
CipherContext new_context() { return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free}; }

std::string openssl_error_text() {
    // Takes the oldest queued error and drops the rest, so that a later failure does not report a
    // leftover from this one.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "cipher failure";
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

// Runs the cipher over `input` in pieces an int can count.
bool cipher_update(EVP_CIPHER_CTX* context, std::uint8_t* out, const std::uint8_t* in, std::size_t size) {
    // OpenSSL counts in int, whose largest value is 2^31 - 1, so pieces of 2^30 bytes fit. An
    // input of 2.5 GiB goes in as 1, 1 and 0.5 GiB; an empty one makes no call and succeeds.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    for (std::size_t done = 0; done < size; done += kPiece) {
        const int part = static_cast<int>(std::min(kPiece, size - done));
        int written = 0;
        // GCM writes as many bytes as it is given. The output offset relies on this, so a
        // different count is treated as a failure.
        if (EVP_CipherUpdate(context, out + done, &written, in + done, part) != 1 || written != part) return false;
    }
    return true;
}

// Gives the place of the fault and at most the one bad byte, so no more of the decrypted text
// reaches an error message.
std::string utf8_fault_text(const Utf8Fault& fault) {
    switch (fault.kind) {
        case Utf8Fault::Kind::InvalidByte:
            return fmt::format("invalid UTF-8 byte 0x{:02x} at offset {}", fault.byte, fault.offset);
        case Utf8Fault::Kind::Incomplete: return fmt::format("incomplete UTF-8 sequence at offset {}", fault.offset);
        case Utf8Fault::Kind::InvalidSequence: return fmt::format("invalid UTF-8 sequence at offset {}", fault.offset);
    }
    return "invalid UTF-8";
}

// A tag mismatch cannot tell a wrong key from altered bytes, so the two share one text.
constexpr std::string_view kDecryptionFailed = "decryption failed (wrong password or corrupted data)";

}  // namespace

SyncKeys& SyncKeys::operator=(const SyncKeys& other) {
    // Assigning a value to itself must be skipped: the wipe would zero the source before it is
    // copied.
    if (this != &other) {
        OPENSSL_cleanse(enc_key.data(), enc_key.size());
        OPENSSL_cleanse(hash_key.data(), hash_key.size());
        enc_key = other.enc_key;
        hash_key = other.hash_key;
    }
    return *this;
}

SyncKeys::~SyncKeys() {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on an object that is
    // about to die.
    OPENSSL_cleanse(enc_key.data(), enc_key.size());
    OPENSSL_cleanse(hash_key.data(), hash_key.size());
}

// The 32 bytes asked for are exactly one SHA-256 output, so the cost is one chain of `iterations`
// rounds. A longer key would add a full chain for each further block.
SyncKeys::Key pbkdf2_sha256(std::string_view password, std::string_view salt, unsigned iterations) {
    SyncKeys::Key key{};
    // Fails only on an allocation failure inside OpenSSL or lengths past an int, neither of which a password reaches.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(key.size()),
                          key.data()) != 1) {
        throw std::bad_alloc();
    }
    return key;
}

std::string keyed_content_hash(const SyncKeys& keys, std::string_view text) {
    std::array<unsigned char, 32> mac{};
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), keys.hash_key.data(), static_cast<int>(keys.hash_key.size()),
             reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac.data(), &length) == nullptr) {
        throw std::bad_alloc();
    }
    // The format applies to each byte and keeps leading zeros, so 0x0a becomes "0a" and the result
    // always has 64 characters.
    return fmt::format("{:02x}", fmt::join(mac, ""));
}

// Different salts make the two keys unrelated although the password is the same: the id "42" gives
// the salts "42" and "42:vqsk". A change to a salt or to the iteration count gives other keys, and
// envelopes and hashes made before would no longer match.
SyncKeys derive_sync_keys(std::string_view password, std::string_view account_id) {
    const std::string hash_salt = std::string(account_id) + ":vqsk";
    SyncKeys keys;
    keys.enc_key = pbkdf2_sha256(password, account_id, kSyncKeyIterations);
    keys.hash_key = pbkdf2_sha256(password, hash_salt, kSyncKeyIterations);
    return keys;
}

Outcome<std::string> encrypt(const SyncKeys& keys, std::string_view plaintext) {
    if (plaintext.size() > kMaxPlaintext) {
        return Outcome<std::string>::failure("encrypt: plaintext too long for AES-256-GCM");
    }
    // Allocated once at its final size, because the pointers below point into it and a resize
    // would break them. For a text of 5 bytes the nonce starts at 1, the body at 13 and the tag at
    // 18.
    std::vector<std::uint8_t> envelope(plaintext.size() + kEnvelopeOverhead);
    envelope[0] = kEnvelopeVersion;
    std::uint8_t* const nonce = envelope.data() + 1;
    std::uint8_t* const body = nonce + kNonceSize;
    std::uint8_t* const tag = body + plaintext.size();
    // An envelope is never made without a freshly drawn nonce: a repeated nonce under one key gives the key away.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
        return Outcome<std::string>::failure("encrypt: no random nonce: " + openssl_error_text());
    }
    const auto context = new_context();
    int final_size = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and then the key and
    // nonce are loaded. The tag exists only after the final call, which itself writes nothing in
    // GCM, so its output pointer can be the tag's place. The chain stops at the first step that
    // fails.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, keys.enc_key.data(), nonce) != 1 ||
        !cipher_update(context.get(), body, reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                       plaintext.size()) ||
        EVP_EncryptFinal_ex(context.get(), tag, &final_size) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
        return Outcome<std::string>::failure("encrypt: " + openssl_error_text());
    }
    return Outcome<std::string>::success(base64_encode(envelope));
}

Outcome<std::string> decrypt(const SyncKeys& keys, std::string_view envelope_text) {
    std::vector<std::uint8_t> envelope;
    try {
        envelope = base64_decode(envelope_text);
    } catch (const Base64Error& error) {
        return Outcome<std::string>::failure(fmt::format("base64 decode: {}", error.what()));
    }
    // Must come before the version is read, since an empty envelope has no first byte. It also
    // keeps the subtraction for the body size from wrapping below zero.
    if (envelope.size() < kEnvelopeOverhead) return Outcome<std::string>::failure("ciphertext too short");
    if (envelope[0] != kEnvelopeVersion) {
        return Outcome<std::string>::failure(fmt::format("unsupported ciphertext version: {}", envelope[0]));
    }
    const std::uint8_t* const nonce = envelope.data() + 1;
    const std::uint8_t* const body = nonce + kNonceSize;
    const std::size_t body_size = envelope.size() - kEnvelopeOverhead;
    // Counted from the end, because the body's length is not stored in the envelope: of 34 bytes,
    // the last 16 are the tag and 5 remain for the body.
    std::uint8_t* const tag = envelope.data() + envelope.size() - kTagSize;
    if (body_size > kMaxPlaintext) return Outcome<std::string>::failure(std::string(kDecryptionFailed));

    // Filled before the tag is checked, so its content must not be used until the final call
    // succeeds. The expected tag has to be set before that call, which does the comparing.
    std::string plaintext(body_size, '\0');
    const auto context = new_context();
    int final_size = 0;
    std::uint8_t final_block[kTagSize] = {};  // GCM writes nothing at the end; the call still wants a buffer
    // The final call compares the tag in constant time.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, keys.enc_key.data(), nonce) == 1 &&
        cipher_update(context.get(), reinterpret_cast<std::uint8_t*>(plaintext.data()), body, body_size) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
        EVP_DecryptFinal_ex(context.get(), final_block, &final_size) == 1;
    // The buffer may already hold decrypted bytes that failed the check, so it is wiped. Clearing
    // the error queue keeps this failure out of the text of a later one.
    if (!opened) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        ERR_clear_error();
        return Outcome<std::string>::failure(std::string(kDecryptionFailed));
    }
    // The tag proves that the bytes are those that were sealed, not that they are text: encrypt
    // accepts any bytes, so the check is made here.
    if (const auto fault = find_utf8_fault(plaintext)) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return Outcome<std::string>::failure("invalid utf8: " + utf8_fault_text(*fault));
    }
    return Outcome<std::string>::success(std::move(plaintext));
}

// Each call draws a new nonce, so two blobs under the same keys differ. They have to be compared
// by opening them, not byte by byte.
Outcome<std::string> make_verification_blob(const SyncKeys& keys) { return encrypt(keys, kVerificationCheckText); }

bool check_verification_blob(const SyncKeys& keys, std::string_view blob) {
    const auto opened = decrypt(keys, blob);
    // A damaged blob, an unknown version and a wrong password all give false; a caller that needs
    // the reason has to call decrypt itself.
    return opened.succeeded() && opened.value() == kVerificationCheckText;
}

}  // namespace larkspurnote
