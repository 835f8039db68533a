#pragma once
// How a screenshot selection session ends: the page's flattened picture confirmed onto the clipboard (and into the
// editor when asked), a region cut from the frozen screenshot when the page cannot export its canvas, the region
// handed to recording or scroll capture, or a plain cancel.
#include "base/image_codec.hpp"
#include "base/status.hpp"
#include "capture/area_selection.hpp"
#include "capture/capture_windows.hpp"
#include "capture/screen_recording.hpp"
#include "capture/screenshot.hpp"
#include "clipboard/access.hpp"

#include <fw/app.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace larkspurnote {

// A region smaller than 11 x 11 is refused: "Selection too small to capture: {w}x{h}".
Status check_selection_size(std::uint32_t width, std::uint32_t height);

struct OverlayCapture {
    CaptureWindows& windows;
    ScreenshotState* screenshots;  // null when not registered
    std::atomic<std::uint64_t>& session_seq;
    // Throws ImageError.
    std::function<RgbaImage(std::span<const std::uint8_t>)> decode;
    // Puts the picture on the desktop's clipboard; the clipboard's error when it cannot.
    std::function<std::optional<ClipboardError>(ClipboardImage)> write_picture;
    // Keeps the clipboard watcher from taking the picture as a new clip for a moment.
    std::function<void()> suppress_capture;
    std::function<Outcome<std::filesystem::path>(std::span<const std::uint8_t>, std::optional<std::int64_t>)> save;
    std::function<Status()> open_editor;
};

// The picture (standard Base64 PNG of width x height) goes to the clipboard; the overlay is hidden and the frozen
// screenshot dropped, or, with open_editor, replaced by the picture and opened in the editor. A new selection
// started meanwhile supersedes it ("No screenshot data"). Until the overlay is hidden a failure leaves it open.
Status confirm_overlay_capture(const OverlayCapture& capture, std::string_view data, std::uint32_t width,
                               std::uint32_t height, bool open_editor);

// Cuts the rectangle (clamped to the image) from the frozen screenshot, makes the cut the current screenshot, puts it
// on the clipboard and opens the editor on it. The overlay is hidden first.
Status crop_screenshot_region(const OverlayCapture& capture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                              std::uint32_t height);

struct OverlayModeSwitch {
    CaptureWindows& windows;
    ScreenshotState* screenshots;  // null when not registered
    std::atomic<std::uint64_t>& session_seq;
    std::optional<ScreenGeometry> selection_geometry;
    Sleep sleep;
};

// Hands the region to the mode's start after keeping the selection's screen with `keep_geometry` (false: its state
// is poisoned). A refused region leaves the overlay as it is; a failed start shows the overlay again on the region.
Status switch_overlay_mode(const OverlayModeSwitch& overlay, const std::function<bool(const ScreenGeometry&)>& keep_geometry,
                           const std::function<Status(const RecordingRegion&)>& start, std::string_view log_target,
                           std::string_view log_tag, const RecordingRegion& region);

Status switch_screenshot_to_recording(const OverlayModeSwitch& overlay, RecordingState& state,
                                      const std::function<Status(const RecordingRegion&)>& open_windows,
                                      const RecordingRegion& region);

// ---- the application's overlay commands --------------------------------------------------------------------------

// Answers by throwing the error text, as the commands do.
void confirm_overlay_capture(fw::AppHandle& app, ScreenshotState& state, std::string_view data, std::uint32_t width,
                             std::uint32_t height, bool open_editor);
void crop_screenshot_region(fw::AppHandle& app, ScreenshotState& state, std::uint32_t x, std::uint32_t y,
                            std::uint32_t width, std::uint32_t height);
void switch_screenshot_to_recording(fw::AppHandle& app, RecordingState& state, std::uint32_t x, std::uint32_t y,
                                    std::uint32_t width, std::uint32_t height);
OverlayModeSwitch app_overlay_mode_switch(fw::AppHandle& app, CaptureWindows& windows);

}  // namespace larkspurnote
