/*
 * Pure geometry for the popup: it picks a monitor, sizes and places the window on it, and bounds
 * later resizes. Placement works in device pixels, turning logical lengths into them by the
 * monitor's scale, while resizing works in logical pixels. Fractions become integers through
 * round_saturated, and nothing here keeps state, so the caller passes in the remembered corner and
 * the last size.
 */
#include "translate/popup_layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace larkspurnote {
namespace {

bool contains(const fw::PhysicalMonitor& monitor, fw::PhysicalPosition point) {
    // In 64 bits: a monitor at the edge of the coordinate range must not wrap around.
    const std::int64_t right = std::int64_t{monitor.position.x} + monitor.size.width;
    // The left operand is widened before the addition; widening the finished sum would come too
    // late to stop an overflow.
    const std::int64_t bottom = std::int64_t{monitor.position.y} + monitor.size.height;
    // Half-open on both axes, so neighbours never share a point: with a monitor at x 0 and 1920
    // wide, 1919 is inside and 1920 belongs to the one on its right.
    return monitor.position.x <= point.x && point.x < right && monitor.position.y <= point.y && point.y < bottom;
}

// A factor below 1, zero included, counts as 1, so dividing by it never enlarges the monitor's
// logical size.
double effective_scale(const fw::PhysicalMonitor& monitor) { return std::max(monitor.scale_factor, 1.0); }

// The corner along one axis: never before the monitor's start; otherwise no further than leaves room for the
// popup, unless the popup is larger than the monitor.
int clamp_axis(int target, int start, int length, int extent) {
    if (target < start) return start;
    // With start 0, length 1920 and extent 560 the last corner is 1360, so a target of 1500
    // becomes 1360. With extent 2000 the difference is -80 and the max brings it back to start.
    const std::int64_t last = std::max<std::int64_t>(start, std::int64_t{start} + length - extent);
    return static_cast<int>(std::min<std::int64_t>(target, last));
}

}  // namespace

// Converting a double outside the 32-bit range to an integer is undefined, so both limits are
// tested before the cast; infinities end at them too. Not a number would pass both comparisons as
// false and is caught first.
std::int32_t round_saturated(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// The position tells two monitors of equal size apart, as in "1920x1080@-1920,0". Rearranging the
// monitors or changing the resolution therefore gives a new key, and a change to this format would
// leave the saved corners unfound.
std::string monitor_key(const fw::PhysicalMonitor& monitor) {
    return fmt::format("{}x{}@{},{}", monitor.size.width, monitor.size.height, monitor.position.x, monitor.position.y);
}

std::optional<fw::PhysicalMonitor> monitor_at(std::span<const fw::PhysicalMonitor> monitors,
                                              fw::PhysicalPosition point) {
    for (const auto& monitor : monitors) {
        if (contains(monitor, point)) return monitor;
    }
    return std::nullopt;
}

// The first monitor serves both when the pointer is unknown and when it lies in a gap that no
// rectangle covers.
std::optional<fw::PhysicalMonitor> monitor_under_cursor(std::span<const fw::PhysicalMonitor> monitors,
                                                        std::optional<fw::PhysicalPosition> pointer) {
    if (monitors.empty()) return std::nullopt;
    if (pointer) {
        if (auto found = monitor_at(monitors, *pointer)) return found;
    }
    return monitors.front();
}

// For a 2560x1600 monitor at scale 2, the logical width is 1280 * 0.35 = 448, the size 896x640
// device pixels and the default inset 192. A remembered corner is clamped too, since it may not
// leave room for the popup's present size.
PopupPlacement place_popup(const fw::PhysicalMonitor& monitor, std::optional<fw::PhysicalPosition> remembered) {
    const double scale = monitor.scale_factor;
    PopupPlacement placement;
    placement.logical_width = std::clamp(monitor.size.width / scale * 0.35, 440.0, 560.0);
    placement.size = {round_saturated(scale * placement.logical_width), round_saturated(scale * kPopupHeight)};
    const int inset = round_saturated(96 * scale);
    placement.target = remembered.value_or(fw::PhysicalPosition{monitor.position.x + inset, monitor.position.y + inset});
    placement.corner = {clamp_axis(placement.target.x, monitor.position.x, monitor.size.width, placement.size.width),
                        clamp_axis(placement.target.y, monitor.position.y, monitor.size.height,
                                   placement.size.height)};
    return placement;
}

std::optional<PopupResize> resize_popup(double width, double height,
                                        const std::optional<fw::PhysicalMonitor>& monitor, PopupSize last) {
    if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
    double max_width = 560;
    double max_height = 900;
    if (monitor) {
        const double scale = effective_scale(*monitor);
        // For 1920x1080 at scale 1.5 the logical size is 1280x720, which gives limits of 560 (576
        // capped) and 612. A request for 700x100 then becomes 560x200. Without a monitor the
        // limits stay 560 and 900.
        max_width = std::min(560.0, std::max(440.0, monitor->size.width / scale * 0.45));
        max_height = std::min(900.0, std::max(420.0, monitor->size.height / scale * 0.85));
    }
    const fw::LogicalSize size{std::min(max_width, std::max(360.0, width)),
                               std::min(max_height, std::max(200.0, height))};
    const PopupSize rounded{round_saturated(size.width), round_saturated(size.height)};
    // The comparison uses rounded sizes, so a request that differs by a fraction of a pixel causes
    // no resize.
    if (rounded == last) return std::nullopt;
    return PopupResize{size, rounded};
}

}  // namespace larkspurnote
