/*
 * Checks popup geometry on plain values, with no window or event loop involved. Placement turns a
 * monitor and an optional remembered corner into a logical width, a physical size and a physical
 * corner. Resizing turns a wished logical size into one within the monitor's limits, or into
 * nothing when there is no change to make. The rounding helper decides when two sizes count as the
 * same.
 */
#include "translate/popup_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace larkspurnote {
namespace {

// Position and size are physical pixels and scale is physical per logical, so 3840 wide at scale 2
// is 1920 logical.
fw::PhysicalMonitor monitor(int x, int y, int width, int height, double scale = 1) {
    return {{x, y}, {width, height}, scale};
}

// The width is 35 % of the monitor's logical width, held between 440 and 560: 1366 gives 478.1,
// 1920 gives 672 and so 560, 400 gives 140 and so 440. The default corner lies 96 logical pixels
// inside the monitor's own. A remembered corner moves just far enough for the popup to fit, as in
// 1366 - 478 = 888.
TEST(PopupPlacement, SizeCornerAndClampTable) {
    const auto big = monitor(0, 0, 3840, 2160, 2);
    const auto small = monitor(0, 0, 1366, 768);
    const auto right = monitor(1920, -200, 1920, 1080);
    const struct {
        const char* what;
        fw::PhysicalMonitor on;
        std::optional<fw::PhysicalPosition> remembered;
        double logical_width;
        fw::PhysicalSize size;
        fw::PhysicalPosition corner;
    } cases[] = {
        {"scale 2: 560 logical", big, std::nullopt, 560, {1120, 640}, {192, 192}},
        {"35 % of a small monitor", small, std::nullopt, 478.1, {478, 320}, {96, 96}},
        {"default from a monitor's own corner", right, std::nullopt, 560, {560, 320}, {2016, -104}},
        {"remembered inside", small, fw::PhysicalPosition{300, 200}, 478.1, {478, 320}, {300, 200}},
        {"pulled in from the right", small, fw::PhysicalPosition{1300, 100}, 478.1, {478, 320}, {888, 100}},
        {"pulled in from the bottom", small, fw::PhysicalPosition{10, 700}, 478.1, {478, 320}, {10, 448}},
        {"left of the monitor: its edge", right, fw::PhysicalPosition{100, 0}, 560, {560, 320}, {1920, 0}},
        {"above the monitor: its edge", right, fw::PhysicalPosition{2000, -900}, 560, {560, 320}, {2000, -200}},
        {"larger than the monitor: top-left", monitor(0, 0, 400, 300), fw::PhysicalPosition{50, 50}, 440, {440, 320},
         {0, 0}},
    };
    for (const auto& c : cases) {
        const auto placed = place_popup(c.on, c.remembered);
        EXPECT_NEAR(placed.logical_width, c.logical_width, 1e-9) << c.what;
        EXPECT_EQ(placed.size, c.size) << c.what;
        EXPECT_EQ(placed.corner, c.corner) << c.what;
    }
}

TEST(PopupPlacement, MonitorUnderCursorAndItsKey) {
    const std::vector<fw::PhysicalMonitor> monitors = {monitor(0, 0, 1920, 1080), monitor(-1280, 0, 1280, 1024, 2)};
    // The second monitor covers x from -1280 to -1, counted in physical pixels whatever its scale.
    EXPECT_EQ(monitor_under_cursor(monitors, fw::PhysicalPosition{-1, 5}), monitors[1]);
    // The right and bottom edges belong to the next monitor; nothing under the pointer, or no pointer: the first.
    EXPECT_EQ(monitor_under_cursor(monitors, fw::PhysicalPosition{0, 0}), monitors[0]);
    // One pixel below the second monitor, whose last row is 1023, and left of the first.
    EXPECT_EQ(monitor_under_cursor(monitors, fw::PhysicalPosition{-1, 1024}), monitors[0]);
    EXPECT_EQ(monitor_under_cursor(monitors, std::nullopt), monitors[0]);
    EXPECT_EQ(monitor_under_cursor({}, fw::PhysicalPosition{0, 0}), std::nullopt);
    EXPECT_EQ(monitor_key(monitors[1]), "1280x1024@-1280,0");
}

// The height limit is 85 % of the logical monitor height, held between 420 and 900: 1440 at scale
// 2 is 720 and gives 612, while 480 gives 408 and so 420.
TEST(PopupResize, LimitsFromTheWindowsMonitor) {
    const auto hd = monitor(0, 0, 1920, 1080);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        double width, height;
        std::optional<fw::PhysicalMonitor> on;
        PopupSize last;
        std::optional<fw::LogicalSize> given;
    } cases[] = {
        {"tiny and tall", 100, 5000, hd, {}, fw::LogicalSize{360, 900}},
        {"wide", 800, 400, hd, {}, fw::LogicalSize{560, 400}},
        {"small monitor: upper limits never below 440 x 420", 800, 900, monitor(0, 0, 800, 480), {},
         fw::LogicalSize{440, 420}},
        {"scale 2 halves the monitor", 800, 900, monitor(0, 0, 2560, 1440, 2), {}, fw::LogicalSize{560, 612}},
        {"unknown monitor", 1000, 1000, std::nullopt, {}, fw::LogicalSize{560, 900}},
        {"fractions kept", 400.4, 300.6, hd, {}, fw::LogicalSize{400.4, 300.6}},
        {"same rounded size: nothing", 400.4, 300.6, hd, {400, 301}, std::nullopt},
        {"NaN width", nan, 300, hd, {}, std::nullopt},
        {"infinite height", 400, inf, hd, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto resized = resize_popup(c.width, c.height, c.on, c.last);
        // Stops the test on a mismatch, so the expected size is never read while empty.
        ASSERT_EQ(resized.has_value(), c.given.has_value()) << c.what;
        if (!resized) continue;
        EXPECT_EQ(resized->size, *c.given) << c.what;
        EXPECT_EQ(resized->rounded, (PopupSize{round_saturated(c.given->width), round_saturated(c.given->height)}))
            << c.what;
    }
}

// Values beyond 32 bits must be caught before the conversion, as casting such a double to an
// integer is undefined in C++.
TEST(PopupResize, RoundingIsHalfAwayFromZeroAndSaturates) {
    EXPECT_EQ(round_saturated(2.5), 3);
    EXPECT_EQ(round_saturated(-2.5), -3);
    EXPECT_EQ(round_saturated(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(round_saturated(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(round_saturated(std::nan("")), 0);
}

}  // namespace
}  // namespace larkspurnote
