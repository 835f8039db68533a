// The envelope every synchronised value travels in, opened with a fixed key. Fields: an envelope as received, a
// text to seal, and changes to make to the sealed envelope (pairs of a position and the bits to flip). Beyond not
// crashing: a received envelope opens only to UTF-8 text, a sealed text opens to itself (or, not being UTF-8, is
// refused), and a sealed envelope with any byte changed is refused.
#include "account/crypto.hpp"
#include "base/base64.hpp"
#include "base/text.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace larkspurnote;

// UTF-8 as the envelope takes it: NUL is a character like any other.
bool is_utf8(std::string_view bytes) { return decode_utf8_lossy(bytes) == bytes; }

const SyncKeys& fixed_keys() {
    static const SyncKeys keys = [] {
        SyncKeys::Key enc{};
        SyncKeys::Key hash{};
        for (std::size_t i = 0; i < enc.size(); ++i) {
            enc[i] = static_cast<std::uint8_t>(i * 7 + 1);
            hash[i] = static_cast<std::uint8_t>(i * 13 + 5);
        }
        return SyncKeys(enc, hash);
    }();
    return keys;
}

void check_received(std::string_view envelope) {
    const auto opened = decrypt(fixed_keys(), envelope);
    if (opened.succeeded()) fuzz::require(is_utf8(opened.value()), "an opened envelope is UTF-8");
    (void)check_verification_blob(fixed_keys(), envelope);
}

void check_sealed(std::string_view plaintext, std::string_view changes) {
    const auto sealed = encrypt(fixed_keys(), plaintext);
    fuzz::require(sealed.succeeded(), "a text can be sealed");
    const auto opened = decrypt(fixed_keys(), sealed.value());
    if (is_utf8(plaintext)) {
        fuzz::require(opened.succeeded() && opened.value() == plaintext, "a sealed text opens to itself");
    } else {
        fuzz::require(!opened.succeeded(), "a sealed text that is not UTF-8 is refused when opened");
    }
    if (changes.size() < 2) return;
    auto bytes = base64_decode(sealed.value());
    for (std::size_t at = 0; at + 1 < changes.size(); at += 2) {
        bytes[static_cast<unsigned char>(changes[at]) % bytes.size()] ^= static_cast<std::uint8_t>(changes[at + 1]);
    }
    if (bytes == base64_decode(sealed.value())) return;  // the flips cancelled out
    fuzz::require(!decrypt(fixed_keys(), base64_encode(bytes)).succeeded(), "a changed envelope is refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzFields fields(data, size);
    check_received(fields[0]);
    check_sealed(fields[1], fields[2]);
    return 0;
}
