/*
 * Checks base64 encoding and strict decoding. Known pairs and one high-byte sample go through both
 * directions, then malformed texts must each raise Base64Error with an exact message that gives
 * the symbol and offset, the length or the padding.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace larkspurnote {
namespace {

TEST(Base64, Rfc4648VectorsBothWays) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(std::string_view(plain)), encoded);
        const auto decoded = base64_decode(encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
    }
    // These bytes split into the six-bit groups 62, 63, 62, 63, which covers both non-alphanumeric
    // symbols, + and /, in one sample.
    const std::vector<std::uint8_t> high = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(base64_encode(high), "+/+/");
    EXPECT_EQ(base64_decode("+/+/"), high);
}

TEST(Base64, RefusesAnythingButCanonicalTextWithItsErrorText) {
    // In "Zh==" the h stands for 33, binary 100001, whose low four bits do not fit the single byte
    // and must be zero. The error names its character code, 104.
    const std::pair<const char*, const char*> cases[] = {
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9v-A==", "Invalid symbol 45, offset 4."},
        {"Zm9v\nYg==", "Invalid symbol 10, offset 4."},
        {"Zm9v Zg==", "Invalid symbol 32, offset 4."},
        {"Zg==Zg==", "Invalid symbol 90, offset 4."},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zm9vY===", "Invalid padding"},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8==", "Invalid padding"},
        {"Zm9v=", "Invalid padding"},
        {"====", "Invalid padding"},
        {"Zm9v_w==", "Invalid symbol 95, offset 4."},
    };
    for (const auto& [text, error] : cases) {
        try {
            base64_decode(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const Base64Error& e) {
            EXPECT_STREQ(e.what(), error) << text;
        }
    }
}

}  // namespace
}  // namespace larkspurnote
