#pragma once
// Scroll capture as this platform answers it: the hotkey freezes the screen and shows the region overlay, but there
// is no frame grabber or stitching behind it, so a chosen region ends in "not supported" and the controls' stop,
// cancel, status and preview answer an idle, empty capture.
#include "base/guarded.hpp"
#include "base/image_codec.hpp"
#include "base/status.hpp"
#include "capture/area_selection.hpp"
#include "capture/capture_windows.hpp"
#include "capture/overlay_commands.hpp"
#include "capture/screenshot.hpp"

#include <fw/app.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kScrollCaptureTarget = "larkspurnote_lib::scroll_capture";
inline constexpr std::string_view kScrollOverlayLabel = "scroll-capture-overlay";
inline constexpr std::string_view kScrollControlsLabel = "scroll-capture-controls";
// The window system needs a moment to let go of a closed overlay's label.
inline constexpr std::chrono::milliseconds kScrollOverlayCloseWait{100};
// Lets the closed overlay leave the screen before the answer comes.
inline constexpr std::chrono::milliseconds kScrollRegionWait{500};

enum class ScrollDirection { Unknown, Down, Up };

struct ScrollCapture {
    bool is_capturing = false;
    std::uint32_t frame_count = 0;
    std::uint32_t total_height = 0;
    std::uint32_t width = 0;
    std::optional<std::chrono::steady_clock::time_point> started_at;
    ScrollDirection scroll_direction = ScrollDirection::Unknown;
    std::optional<RgbaImage> stitched_image;
    std::optional<ScreenGeometry> screen_geometry;  // the screen the region was selected on
};

struct ScrollCaptureState : Guarded<ScrollCapture> {};

// The status record, keys in the order the controls page reads them.
nlohmann::ordered_json scroll_capture_status(const ScrollCapture& capture, std::chrono::steady_clock::time_point now);

// False when the state is missing or poisoned.
bool is_scroll_capturing(ScrollCaptureState* state);

struct ScrollCaptureStart {
    CaptureWindows& windows;
    ScrollCaptureState* state;  // null when not registered
    std::function<ScreenGeometry()> geometry;
    std::function<Outcome<PngBytes>()> grab;
    std::function<Outcome<std::filesystem::path>(std::span<const std::uint8_t>)> save;
    Sleep sleep;
};

// Freezes the screen into the current screenshot and shows a new region overlay over the primary monitor.
Status start_scroll_capture(const ScrollCaptureStart& start);
// Closes the region overlay and, after a pause, answers that this platform cannot capture while scrolling.
Status start_scroll_capture_region(CaptureWindows& windows, const Sleep& sleep);
// Ends the capture; with nothing stitched (always, here) closes the controls, hides the frame and fails.
Status finish_scroll_capture(CaptureWindows& windows, ScrollCaptureState& state);
Status cancel_scroll_capture(CaptureWindows& windows, ScrollCaptureState& state);
// The framework's text when the overlay refuses to close.
Status close_scroll_capture_overlay(CaptureWindows& windows);

// Throw their error text, as the event-loop commands answer.
nlohmann::ordered_json get_scroll_capture_status(ScrollCaptureState& state);
std::string get_scroll_capture_preview(ScrollCaptureState& state);

Status switch_screenshot_to_scroll_capture(const OverlayModeSwitch& overlay, ScrollCaptureState& state,
                                           const std::function<Status(const RecordingRegion&)>& start,
                                           const RecordingRegion& region);

// ---- the application's scroll capture ----------------------------------------------------------------------------

Status start_scroll_capture(fw::AppHandle& app);
// The rebound hotkey's toggle: stop a running capture, else start one; results are dropped.
void toggle_scroll_capture(fw::AppHandle& app);
// The start-up hotkey's task: the toggle, with a failed start logged.
void scroll_capture_hotkey_task(fw::AppHandle& app);

// The commands; each throws its error text.
void begin_scroll_capture(fw::AppHandle& app);
void stop_scroll_capture(fw::AppHandle& app, ScrollCaptureState& state);
void cancel_scroll_capture(fw::AppHandle& app, ScrollCaptureState& state);
void close_scroll_capture_overlay(fw::AppHandle& app);
void switch_screenshot_to_scroll_capture(fw::AppHandle& app, ScrollCaptureState& state, std::uint32_t x,
                                         std::uint32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace larkspurnote
