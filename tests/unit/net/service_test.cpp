#include "net/service.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

TEST(VendorService, UserAgentAndIdentityHeadersInTheirOrder) {
    EXPECT_EQ(service_user_agent("0.19.74"), "Larkspurnote/0.19.74 (linux; x86_64)");
    EXPECT_EQ(service_identity_headers("0.19.74"),
              (HttpHeaders{{"QV-AppId", "larkspurnote"}, {"QV-Version", "0.19.74"}, {"QV-Channel", "linux"}}));
    // A version that could not be sent is left out rather than failing every request.
    EXPECT_EQ(service_identity_headers("1.0\n"), (HttpHeaders{{"QV-AppId", "larkspurnote"}, {"QV-Channel", "linux"}}));
}

}  // namespace
}  // namespace larkspurnote
