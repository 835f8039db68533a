#pragma once
// The recording session's shared record and its preparation: the chosen region becomes the pending one, a red frame
// is drawn just outside it on a click-through window, and a fresh controls window offers Start and Cancel. Also the
// two window routines every recording path ends with.
#include "base/guarded.hpp"
#include "base/status.hpp"
#include "capture/area_selection.hpp"
#include "capture/capture_windows.hpp"
#include "desktop/process.hpp"

#include <fw/app.hpp>
#include <fw/window.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

inline constexpr std::string_view kRecordingTarget = "larkspurnote_lib::screen_recording";
inline constexpr std::string_view kCaptureFrameLabel = "capture-frame-overlay";
inline constexpr std::string_view kRecordingControlsLabel = "recording-controls";
inline constexpr std::string_view kRecordingOverlayLabel = "recording-overlay";
// Lets the window manager map the frame before its page is told what to draw.
inline constexpr std::chrono::milliseconds kCaptureFrameShowDelay{40};
// The window system needs a moment to let go of a closed controls window's label.
inline constexpr std::chrono::milliseconds kControlsCloseWait{100};
// The frame page strokes its ring this far outside the region and this wide, in device pixels per unit of scale.
inline constexpr int kCaptureFrameRingGap = 1;
inline constexpr int kCaptureFrameRingLine = 2;

// Physical pixels from the top-left corner of the screen the selection covered, as the pages send them.
struct RecordingRegion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const RecordingRegion&) const = default;
};

struct RecordingSession {
    std::shared_ptr<ChildProcess> recorder;  // the running ffmpeg; set exactly while recording
    std::optional<ScreenGeometry> overlay_monitor;  // the screen the selection covered; none: no frame is drawn
    std::optional<std::string> output_path;
    std::optional<std::chrono::steady_clock::time_point> started_at;
    // Raised by every preparation, cancel and new selection, never lowered: a start in flight that finds it moved
    // knows its session was replaced.
    std::uint64_t session_generation = 0;
    std::optional<RecordingRegion> active_region;
    std::optional<RecordingRegion> pending_region;
};

struct RecordingState : Guarded<RecordingSession> {};

// The capture-frame-show payload: the frame's colour and the region, keys in the order the page reads them.
nlohmann::ordered_json capture_frame_payload(const RecordingRegion& region);

// The band the frame page strokes around the region on a screen of the given scale, as the frame window's output
// shape. The gap between band and region stays out of the shape: without a compositor it would show black.
std::vector<fw::DeviceRect> capture_frame_ring(const RecordingRegion& region, double scale);

struct RecordingWindows {
    CaptureWindows& windows;
    RecordingState& state;
    Sleep sleep;
};

// Makes the region the pending one, shows the frame when the selected screen is known and replaces the controls
// window. The framework's text when the controls cannot be built (the frame is hidden and the region dropped again).
Status open_recording_windows(const RecordingWindows& recording, const RecordingRegion& region);

// Hides the frame window (kept for reuse) and tells its page; nothing fails.
void hide_capture_frame(CaptureWindows& windows);
// Destroys the controls window, so the next preparation builds one in its first state; nothing fails.
void close_recording_controls(CaptureWindows& windows);

// ---- the application's recording windows -------------------------------------------------------------------------

Status open_recording_windows(fw::AppHandle& app, RecordingState& state, const RecordingRegion& region);
// The command: open_recording_windows, its error thrown.
void prepare_screen_recording(fw::AppHandle& app, RecordingState& state, std::uint32_t x, std::uint32_t y,
                              std::uint32_t width, std::uint32_t height);
void hide_capture_frame(fw::AppHandle& app);
void close_recording_controls(fw::AppHandle& app);

}  // namespace larkspurnote
