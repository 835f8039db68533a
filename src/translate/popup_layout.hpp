#pragma once
// Where the translation popup goes and how large it may be, as plain arithmetic over the monitors: the monitor
// under the cursor, the popup's size on it, its corner pulled inside the monitor, the limits of a resize the page
// asks for, and the key under which a monitor's position is remembered.
#include <fw/window.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace larkspurnote {

inline constexpr double kPopupHeight = 320;

// A size in whole logical pixels; (0, 0) is unknown.
struct PopupSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PopupSize&) const = default;
};

// Half away from zero, then saturated to the 32-bit range; not a number counts as 0.
std::int32_t round_saturated(double value);

// "{width}x{height}@{x},{y}" of the monitor's device-pixel rectangle.
std::string monitor_key(const fw::PhysicalMonitor& monitor);

// The first monitor whose rectangle holds the point (its left and top edges inside, right and bottom outside).
std::optional<fw::PhysicalMonitor> monitor_at(std::span<const fw::PhysicalMonitor> monitors, fw::PhysicalPosition point);

// The monitor under the pointer, else the first one; none only without monitors.
std::optional<fw::PhysicalMonitor> monitor_under_cursor(std::span<const fw::PhysicalMonitor> monitors,
                                                        std::optional<fw::PhysicalPosition> pointer);

struct PopupPlacement {
    double logical_width = 0;  // the height is kPopupHeight
    fw::PhysicalSize size;
    fw::PhysicalPosition target;  // the remembered or default corner
    fw::PhysicalPosition corner;  // the target pulled inside the monitor
};

// The popup on this monitor: 35 % of its logical width within 440..560, 320 high, at the remembered corner or 96
// logical pixels in from the monitor's top-left corner. It never starts left of or above the monitor, and one
// larger than the monitor sits at its top-left corner.
PopupPlacement place_popup(const fw::PhysicalMonitor& monitor, std::optional<fw::PhysicalPosition> remembered);

struct PopupResize {
    fw::LogicalSize size;  // what the window is given
    PopupSize rounded;     // what is remembered as its last size
};

// The size the page asked for, held within 360..MW and 200..MH logical pixels, where the monitor the window is on
// sets MW (45 % of its width within 440..560) and MH (85 % of its height within 420..900). None when either number
// is not finite or the rounded size equals `last`, so nothing needs to change.
std::optional<PopupResize> resize_popup(double width, double height,
                                        const std::optional<fw::PhysicalMonitor>& monitor, PopupSize last);

}  // namespace larkspurnote
