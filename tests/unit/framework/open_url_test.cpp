#include <fw/open_url.hpp>

#include <gtest/gtest.h>

namespace {

// Whether a handler exists is the desktop's business; these two answers must hold on any desktop.
TEST(OpenUrl, RefusesWithoutAHandlerOrAScheme) {
    EXPECT_EQ(fw::open_url("lk-no-such-scheme://host/path?code=1"), "no handler for lk-no-such-scheme");
    EXPECT_EQ(fw::open_url("/just/a/path"), "not an address with a scheme");
}

}  // namespace
