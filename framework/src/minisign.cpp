/*
 * Checks a detached signature by parsing the key and signature texts into their binary fields and
 * then running two Ed25519 verifications. The first covers the data or its hash, the second covers
 * the first signature together with the trusted comment. Parsing checks line prefixes and exact
 * decoded sizes, so the verification code gets fields of known length. The final check returns a
 * reason on failure and an empty optional on success, so a result that tests true means rejection.
 */
#include "minisign.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <vector>

namespace fw {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

// The returned views point into the given text, which must outlive them. A closing newline adds no
// empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct PublicKey {
    std::string key_id;
    std::string key;
};

std::optional<PublicKey> parse_public_key(std::string_view key_file) {
    const auto lines = lines_of(key_file);
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
    const auto raw = decode_base64(lines[1]);
    // The decoded line is exactly 2 + 8 + 32 = 42 bytes: the algorithm, the key id and the key, in
    // that order.
    if (!raw || raw->size() != 2 + kKeyIdSize + kKeySize || !raw->starts_with("Ed")) return std::nullopt;
    return PublicKey{raw->substr(2, kKeyIdSize), raw->substr(2 + kKeyIdSize)};
}

struct Signature {
    std::string algorithm;  // "Ed": over the data; "ED": over its BLAKE2b-512 hash
    std::string key_id;
    std::string signature;
    std::string trusted_comment;
    std::string global_signature;
};

std::optional<Signature> parse_signature(std::string_view signature_file) {
    const auto lines = lines_of(signature_file);
    // Lines after the fourth are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return std::nullopt;
    const auto raw = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    // The first block holds 2 + 8 + 64 = 74 bytes, the global signature a bare 64. The algorithm
    // is only stored here; minisign_mismatch rejects an unknown one.
    if (!raw || raw->size() != 2 + kKeyIdSize + kSignatureSize || !global || global->size() != kSignatureSize) {
        return std::nullopt;
    }
    return Signature{raw->substr(0, 2), raw->substr(2, kKeyIdSize), raw->substr(2 + kKeyIdSize),
                     std::string(lines[2].substr(kTrusted.size())), *global};
}

bool ed25519_verifies(std::string_view key, std::string_view signature, std::string_view message) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                    key.size()),
        EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 hashes internally, so no digest is named. A null key or context ends here as a
    // failed verification.
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    // Only 1 means a valid signature; 0 and negative results both count as failure.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // Four characters decode to at most three bytes, so the buffer fits the whole output before
    // padding is cut off.
    std::string out(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // The decoder stops at nothing: padding may only close the text.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    // "TQ==TQ==" is refused here: the closing two signs are set aside, but the first six
    // characters still contain '='.
    if (text.substr(0, text.size() - padding).find('=') != std::string_view::npos) return std::nullopt;
    // The decoder counts padding as zero bytes. For "TQ==" it reports 3, and taking off 2 leaves
    // the single byte "M".
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

bool is_minisign_public_key(std::string_view key_file) { return parse_public_key(key_file).has_value(); }

std::optional<std::string> minisign_mismatch(std::string_view key_file, std::string_view signature_file,
                                             std::string_view data) {
    const auto key = parse_public_key(key_file);
    if (!key) return "the public key is no minisign key";
    const auto signature = parse_signature(signature_file);
    if (!signature) return "the signature is no minisign signature";
    // Comparing the ids first gives a clearer reason than a failed verification would.
    if (signature->key_id != key->key_id) return "the signature was made with another key";
    // Declared outside the branch because the view in data points into it until the verification
    // below.
    std::string hashed;
    if (signature->algorithm == "ED") {
        auto digest = blake2b512(data);
        if (!digest) return "the package could not be hashed";
        hashed = std::move(*digest);
        data = hashed;
    } else if (signature->algorithm != "Ed") {
        return "the signature's algorithm is unknown";
    }
    if (!ed25519_verifies(key->key, signature->signature, data)) return "the signature does not match the package";
    // The signed message is the 64 raw signature bytes followed directly by the comment text,
    // without its prefix or line end.
    if (!ed25519_verifies(key->key, signature->global_signature, signature->signature + signature->trusted_comment)) {
        return "the trusted comment does not match its signature";
    }
    return std::nullopt;
}

}  // namespace fw
