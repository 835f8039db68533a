/*
 * Checks key derivation against published vectors, Python's hashlib and the openssl tool, and
 * sealed envelopes against Python's AESGCM. A password and an account id become a SyncKeys pair;
 * encrypt turns a text into the base64 of a version byte 1, a 12-byte nonce, the ciphertext and a
 * 16-byte tag, and decrypt reverses that or answers with an error text. The damage test makes most
 * of its inputs by editing one real envelope, so its byte positions depend on that layout. Two
 * tests start external programs and fail where python3, its cryptography package or an openssl
 * with the kdf command is absent.
 */
#include "account/crypto.hpp"
#include "base/base64.hpp"
#include "support/db_test_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

using testing::run_command;

// Keeps leading zeros, so the bytes 0x05 0xac give "05ac", the same form as Python's bytes.hex().
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const auto byte : bytes) out += fmt::format("{:02x}", byte);
    return out;
}

// The two keys get different fills, so code that used one in place of the other would give a
// different result: keys_of(7) has enc_key all 7 and hash_key all 8. The cast wraps, so a fill of
// 0xff would give a hash_key of zeros.
SyncKeys keys_of(std::uint8_t fill) {
    SyncKeys keys;
    keys.enc_key.fill(fill);
    keys.hash_key.fill(static_cast<std::uint8_t>(fill + 1));
    return keys;
}

// The first block of the RFC 7914 section 11 PBKDF2-HMAC-SHA256 vectors (their 64-byte outputs are two blocks).
TEST(SyncCrypto, Pbkdf2MatchesThePublishedVectors) {
    EXPECT_EQ(hex(pbkdf2_sha256("passwd", "salt", 1)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    EXPECT_EQ(hex(pbkdf2_sha256("Password", "NaCl", 80000)),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
}

// The full-strength pair against two independent implementations, with a password that must not be trimmed or
// normalised and an account id beyond ASCII.
TEST(SyncCrypto, DerivedPairEqualsOtherImplementations) {
    const std::string password = " p\xC3\xA4ss wort ";
    const std::string account = "m-\xC3\xA9-4821";
    const SyncKeys keys = derive_sync_keys(password, account);
    EXPECT_EQ(keys, derive_sync_keys(password, account));
    // Both keys come from the same password and differ by salt: the account id alone for enc_key,
    // the account id followed by ":vqsk" for hash_key. The commands below spell this out.
    EXPECT_NE(keys.enc_key, keys.hash_key);
    EXPECT_NE(keys.enc_key, derive_sync_keys(password, "m-other").enc_key);

    const auto python = run_command(
        "python3 -c 'import hashlib,sys; p=bytes.fromhex(sys.argv[1]); s=bytes.fromhex(sys.argv[2]); "
        "print(hashlib.pbkdf2_hmac(\"sha256\",p,s,600000,32).hex(), "
        "hashlib.pbkdf2_hmac(\"sha256\",p,s+b\":vqsk\",600000,32).hex())' " +
        hex(std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size())) + " " +
        hex(std::span(reinterpret_cast<const std::uint8_t*>(account.data()), account.size())));
    ASSERT_EQ(python.status, 0) << python.output;
    // Python's print puts one space between the two digests and a newline after them, so the
    // comparison covers the whole output.
    EXPECT_EQ(python.output, hex(keys.enc_key) + " " + hex(keys.hash_key) + "\n");

    // The command line takes the texts as hex, so no shell quoting is involved.
    const auto openssl = [&](const std::string& salt) {
        const auto run = run_command(
            "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt iter:600000 -kdfopt hexpass:" +
            hex(std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size())) +
            " -kdfopt hexsalt:" + hex(std::span(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size())) +
            " PBKDF2");
        // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and cannot
        // stand in a lambda that returns a string.
        EXPECT_EQ(run.status, 0) << run.output;
        std::string digits;
        // openssl prints the key as upper-case pairs with colons between them; dropping what is
        // not a hex digit and lowering the rest turns "55:AC" into "55ac", ready to compare with
        // hex().
        for (const char c : run.output) {
            if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::tolower(c));
        }
        return digits;
    };
    EXPECT_EQ(openssl(account), hex(keys.enc_key));
    EXPECT_EQ(openssl(account + ":vqsk"), hex(keys.hash_key));
}

TEST(SyncCrypto, EnvelopesRoundTripWithAFreshNonceEachTime) {
    const SyncKeys keys = keys_of(7);
    // The explicit length 10 keeps the text after the embedded zero byte; without it the string
    // would end at "nul". The empty text is a valid message too, not an error.
    for (const std::string& text : {std::string(), std::string("x"), std::string("caf\xC3\xA9 \xF0\x9F\x98\x80"),
                                   std::string("nul\0inside", 10), std::string(5000, 'a')}) {
        const auto sealed = encrypt(keys, text);
        ASSERT_TRUE(sealed.succeeded());
        EXPECT_EQ(base64_decode(sealed.value()).size(), text.size() + 29);
        // Padded base64 writes 4 symbols for each started group of 3 bytes. With 5000 characters
        // the envelope is 5029 bytes, (5029 + 2) / 3 is 1677 groups, and the result has 6708
        // symbols.
        EXPECT_EQ(sealed.value().size(), 4 * ((text.size() + 29 + 2) / 3));
        const auto opened = decrypt(keys, sealed.value());
        ASSERT_TRUE(opened.succeeded()) << opened.error();
        EXPECT_EQ(opened.value(), text);
        EXPECT_NE(encrypt(keys, text).value(), sealed.value());
    }
    EXPECT_EQ(encrypt(keys, "").value().size(), 40u);
}

// Writes `envelope` with one byte changed.
std::string with_byte(std::string envelope_text, std::size_t index, std::uint8_t value) {
    auto bytes = base64_decode(envelope_text);
    bytes.at(index) = value;
    return base64_encode(bytes);
}

// XOR with 0x10 changes exactly one bit, so the new byte differs whatever the random nonce or tag
// held there; a fixed replacement value could by chance equal the old one.
std::string flipped(const std::string& envelope_text, std::size_t index) {
    const auto bytes = base64_decode(envelope_text);
    return with_byte(envelope_text, index, static_cast<std::uint8_t>(bytes.at(index) ^ 0x10));
}

TEST(SyncCrypto, DecryptRefusesEachDamageWithItsOwnText) {
    const SyncKeys keys = keys_of(3);
    const std::string sealed = encrypt(keys, "fifteen bytes!!").value();  // 44 bytes: nonce 1-12, text 13-27, tag 28-43
    // The bytes are sealed normally, so the tag check passes and the refusal comes from the text
    // check after it: 0xC3 lacks its continuation byte, and ED A0 80 encodes a surrogate.
    const std::string not_utf8 = encrypt(keys, "ok \xC3\x28 \xED\xA0\x80").value();
    const std::string damaged_base64 = "base64 decode: ";
    const std::string failed = "decryption failed (wrong password or corrupted data)";
    std::string trailing_bits = encrypt(keys, "").value();  // 29 bytes: the last symbol carries 2 spare bits
    // 29 bytes end in a group of two, so symbol 39 is '=' and symbol 38 has its two lowest bits at
    // zero. Adding one sets a spare bit and stays inside the alphabet, for example 'A' to 'B' or
    // '8' to '9'. The decoded bytes would be the same, so just a strict decoder refuses it.
    trailing_bits[38] = static_cast<char>(trailing_bits[38] == 'A' ? 'B' : trailing_bits[38] + 1);
    ASSERT_NE(trailing_bits, encrypt(keys, "").value());

    // The 28 bytes are all 1, which makes the version valid and leaves the length as the reason
    // for refusal. The 29 zero bytes have the shortest full length, so there the version is the
    // reason.
    const struct {
        const char* what;
        std::string envelope;
        SyncKeys keys;
        std::string error;  // the whole text, or the prefix when it ends in ": "
    } cases[] = {
        {"28 bytes", base64_encode(std::vector<std::uint8_t>(28, 1)), keys, "ciphertext too short"},
        {"empty text", "", keys, "ciphertext too short"},
        {"version 2", with_byte(sealed, 0, 2), keys, "unsupported ciphertext version: 2"},
        {"version 0 of 29 bytes", base64_encode(std::vector<std::uint8_t>(29, 0)), keys,
         "unsupported ciphertext version: 0"},
        {"nonce bit", flipped(sealed, 5), keys, failed},
        {"ciphertext bit", flipped(sealed, 20), keys, failed},
        {"tag bit", flipped(sealed, 43), keys, failed},
        {"other password", sealed, derive_sync_keys("other", "m-1"), failed},
        {"other key", sealed, keys_of(4), failed},
        {"no padding", sealed.substr(0, sealed.find('=')), keys, damaged_base64},
        {"line break", sealed.substr(0, 20) + "\n" + sealed.substr(20), keys, damaged_base64},
        {"trailing bits", trailing_bits, keys, damaged_base64},
        {"url alphabet", "-_" + sealed.substr(2), keys, damaged_base64},
        {"not UTF-8", not_utf8, keys, "invalid utf8: "},
    };
    // 44 bytes leave one '=' at the end. Without it, find would return npos, substr would copy the
    // whole envelope and the "no padding" case would hold undamaged input.
    ASSERT_NE(sealed.find('='), std::string::npos);
    for (const auto& item : cases) {
        const auto opened = decrypt(item.keys, item.envelope);
        ASSERT_TRUE(opened.failed()) << item.what;
        if (item.error.ends_with(": ")) {
            EXPECT_TRUE(opened.error().starts_with(item.error)) << item.what << ": " << opened.error();
            // The text after the prefix must not be empty, so the error has to say what was wrong.
            EXPECT_GT(opened.error().size(), item.error.size()) << item.what;
        } else {
            EXPECT_EQ(opened.error(), item.error) << item.what;
        }
    }
}

TEST(SyncCrypto, VerificationBlobOpensOnlyToTheCheckTextUnderItsKeys) {
    const SyncKeys keys = derive_sync_keys("correct horse", "m-1");
    const auto blob = make_verification_blob(keys);
    ASSERT_TRUE(blob.succeeded());
    EXPECT_NE(make_verification_blob(keys).value(), blob.value());
    EXPECT_TRUE(check_verification_blob(keys, blob.value()));
    EXPECT_TRUE(check_verification_blob(keys, make_verification_blob(derive_sync_keys("correct horse", "m-1")).value()));
    EXPECT_FALSE(check_verification_blob(derive_sync_keys("correct horse", "m-2"), blob.value()));
    EXPECT_FALSE(check_verification_blob(derive_sync_keys("correct hors", "m-1"), blob.value()));
    // These two envelopes open under the right keys, and it is the text inside that is refused:
    // the comparison takes neither a shortened text nor one with a trailing space.
    EXPECT_FALSE(check_verification_blob(keys, encrypt(keys, kVerificationCheckText.substr(0, 19)).value()));
    EXPECT_FALSE(check_verification_blob(keys, encrypt(keys, std::string(kVerificationCheckText) + " ").value()));
    EXPECT_FALSE(check_verification_blob(keys, "not base64"));
}

// Envelopes cross with an independent AES-GCM in both directions.
TEST(SyncCrypto, EnvelopesInteroperateWithPythonCryptography) {
    const SyncKeys keys = keys_of(0x5a);
    testing::TempDir dir;
    const auto script = dir.path() / "interop.py";
    std::ofstream(script) << R"py(import base64, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = bytes.fromhex(sys.argv[1])
raw = base64.b64decode(sys.argv[2], validate=True)
assert raw[0] == 1
opened = AESGCM(key).decrypt(raw[1:13], raw[13:], None)
nonce = os.urandom(12)
sealed = b"\x01" + nonce + AESGCM(key).encrypt(nonce, "h\u00e9llo from python".encode(), None)
print(opened.decode() + "|" + base64.b64encode(sealed).decode())
)py";
    // The literal is split before the "e" because a hex escape takes in all hex digits that
    // follow, and \x9Fe would be read as one escape.
    const auto sealed = encrypt(keys, "gr\xC3\xBC\xC3\x9F" "e from here");
    ASSERT_TRUE(sealed.succeeded());
    const auto run = run_command("python3 '" + script.string() + "' " + hex(keys.enc_key) + " " + sealed.value());
    ASSERT_EQ(run.status, 0) << run.output;
    const auto bar = run.output.find('|');
    ASSERT_NE(bar, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(0, bar), "gr\xC3\xBC\xC3\x9F" "e from here");
    std::string theirs = run.output.substr(bar + 1);
    // print ends its line with a newline, and decrypt refuses a line break inside the base64.
    if (theirs.ends_with('\n')) theirs.pop_back();
    const auto opened = decrypt(keys, theirs);
    ASSERT_TRUE(opened.succeeded()) << opened.error();
    EXPECT_EQ(opened.value(), "h\xC3\xA9llo from python");
}

TEST(SyncCrypto, KeysAreZeroedWhenReplaced) {
    SyncKeys slot = keys_of(9);
    const SyncKeys zero;
    slot = zero;
    EXPECT_EQ(slot, zero);
    // A value destroyed in place leaves zeros behind in its storage.
    alignas(SyncKeys) unsigned char storage[sizeof(SyncKeys)];
    // The fills 0xee and 0xef leave no key byte at zero beforehand, so the zeros found later must
    // come from the destructor. It is called by hand because the storage is a plain byte array
    // that destroys nothing itself.
    auto* placed = new (storage) SyncKeys(keys_of(0xee));
    placed->~SyncKeys();
    EXPECT_EQ(std::vector<unsigned char>(storage, storage + sizeof storage),
              std::vector<unsigned char>(sizeof storage, 0));
}

}  // namespace
}  // namespace larkspurnote
