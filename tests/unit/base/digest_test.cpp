/*
 * Checks SHA-256 hex digests against known values, and that text, bytes and piecewise updates
 * agree.
 */
#include "base/digest.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace larkspurnote {
namespace {

TEST(Sha256Hex, KnownDigestsAndIncrementalEqualsOneShot) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // How the input is split over update calls must not change the digest.
    EXPECT_EQ(Sha256().update("text:").update("abc").hex_digest(), sha256_hex("text:abc"));
    const std::vector<std::uint8_t> bytes = {'a', 'b', 'c'};
    EXPECT_EQ(sha256_hex(bytes), sha256_hex("abc"));
}

}  // namespace
}  // namespace larkspurnote
