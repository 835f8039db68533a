/*
 * Checks that a value of valid UTF-8, even an empty one, keeps the overlay visible, unlike nullptr
 * or broken bytes.
 */
#include "capture/start.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

TEST(CaptureStart, AnyValidTextInTheVariableKeepsTheOverlayInScreenGrabs) {
    EXPECT_FALSE(keeps_overlay_visible(nullptr));
    EXPECT_TRUE(keeps_overlay_visible(""));
    EXPECT_TRUE(keeps_overlay_visible("1"));
    EXPECT_FALSE(keeps_overlay_visible("\xff\xfe"));
}

}  // namespace
}  // namespace larkspurnote
