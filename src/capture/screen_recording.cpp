/*
 * Prepares a recording in a fixed order: the selection overlay closes, the session record takes
 * the region, the frame window is shown and the controls window is replaced last. The session lock
 * is held just while the record changes, and the window work runs on a copy of the screen taken
 * under it. A frame that cannot be built is logged and skipped, while controls that cannot be
 * built undo the preparation. The overloads taking an application handle supply the real windows
 * and sleep and forward to the ones that hold the logic.
 */
#include "capture/screen_recording.hpp"

#include "capture/screenshot.hpp"
#include "logging/logging.hpp"
#include "ui/floating_window.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace larkspurnote {
namespace {

const std::string kCaptureFrameWindow(kCaptureFrameLabel);
const std::string kRecordingControlsWindow(kRecordingControlsLabel);

// The frame and the controls float over the screen, as their declared windows do.
fw::WindowConfig frame_config(const ScreenGeometry& screen) {
    auto config =
        floating_window_config(kCaptureFrameWindow, "/capture-frame-overlay.html", {screen.width, screen.height});
    config.position = fw::LogicalPosition{screen.x, screen.y};
    config.shaped = true;
    return config;
}

void show_capture_frame(CaptureWindows& windows, const Sleep& sleep, const ScreenGeometry& screen,
                        const RecordingRegion& region) {
    // The frame window is hidden between recordings rather than destroyed, so after the first one
    // this block is usually skipped.
    if (!windows.exists(kCaptureFrameWindow)) {
        try {
            windows.build(frame_config(screen));
        } catch (const std::exception& error) {
            log_error(kScreenshotTarget, "[CaptureFrame] build failed: {}", error.what());
            // The caller gets no error: a recording without a visible frame can still go ahead to
            // its controls.
            return;
        }
        try {
            windows.ignore_cursor_events(kCaptureFrameWindow);
        } catch (const std::exception&) {
            // Asked again below.
        }
    }
    // A reused window still has the geometry of the screen it last covered, so size and position
    // are set again each time.
    windows.set_size(kCaptureFrameWindow, {screen.width, screen.height});
    windows.set_position(kCaptureFrameWindow, {screen.x, screen.y});
    try {
        windows.ignore_cursor_events(kCaptureFrameWindow);
    } catch (const std::exception&) {
        // Without a pointer pass-through the frame still shows where the recording is.
    }
    // Without a compositor a transparent window is painted opaque: only the ring may be drawn, or the frame window
    // would cover the screen, and the recording, in black.
    windows.set_output_shape(kCaptureFrameWindow, capture_frame_ring(region, windows.scale_factor(kCaptureFrameWindow)));
    // Shown only once the shape is in place, so the full-screen window does not appear unshaped
    // first.
    windows.show(kCaptureFrameWindow);
    sleep(kCaptureFrameShowDelay);
    // The region counts from the screen's corner and the window starts at that same corner, so the
    // page needs no offset.
    windows.emit_to(kCaptureFrameWindow, "capture-frame-show", capture_frame_payload(region));
}

}  // namespace

nlohmann::ordered_json capture_frame_payload(const RecordingRegion& region) {
    // ordered_json keeps the keys as inserted; the plain json type would sort them by name.
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["color"] = "#FF3B30";
    payload["x"] = region.x;
    payload["y"] = region.y;
    payload["w"] = region.width;
    payload["h"] = region.height;
    return payload;
}

std::vector<fw::DeviceRect> capture_frame_ring(const RecordingRegion& region, double scale) {
    // Regions come from 32-bit pages; a screen is far smaller than what would overflow here.
    const auto x = static_cast<std::int64_t>(region.x);
    // Signed, because a region touching the screen's top or left edge puts the band at negative
    // coordinates, which unsigned arithmetic would wrap.
    const auto y = static_cast<std::int64_t>(region.y);
    const auto w = static_cast<std::int64_t>(region.width);
    const auto h = static_cast<std::int64_t>(region.height);
    // The page's pixel ratio is the window's whole scale factor.
    const std::int64_t ratio = std::max<std::int64_t>(1, std::llround(scale));
    // The ratio is rounded and at least 1: a scale of 1.25 gives 1, 1.5 gives 2 and 0.4 still
    // gives 1, so the line never vanishes.
    const std::int64_t gap = kCaptureFrameRingGap * ratio;
    const std::int64_t line = kCaptureFrameRingLine * ratio;
    const std::int64_t out = gap + line;  // from the region's edge to the band's outer edge
    const auto rect = [](std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
        return fw::DeviceRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                              static_cast<int>(height)};
    };
    return {
        rect(x - out, y - out, w + 2 * out, line),      // above
        rect(x - out, y + h + gap, w + 2 * out, line),  // below
        rect(x - out, y - gap, line, h + 2 * gap),      // left
        rect(x + w + gap, y - gap, line, h + 2 * gap),  // right
    };
}

Status open_recording_windows(const RecordingWindows& recording, const RecordingRegion& region) {
    auto& windows = recording.windows;
    close_if_open(windows, kRecordingOverlayLabel);

    std::optional<ScreenGeometry> screen;
    try {
        // Generation and region change under one lock, so no other holder of it sees a new region
        // with the old generation.
        recording.state.with([&](RecordingSession& session) {
            ++session.session_generation;
            session.pending_region = region;
            screen = session.overlay_monitor;
        });
    } catch (const PoisonedLock& poisoned) {
        // Neither the frame nor the controls exist for this region yet, so there is nothing to
        // take back.
        return Status::failure(poisoned.what());
    }
    log_info(kRecordingTarget, "[Recording] Prepared: {}x{} at ({},{}) — waiting for start", region.width,
             region.height, region.x, region.y);

    if (screen) show_capture_frame(windows, recording.sleep, *screen, region);

    // The wait is spent only when an old controls window was really open.
    if (windows.exists(kRecordingControlsWindow)) {
        close_if_open(windows, kRecordingControlsWindow);
        recording.sleep(kControlsCloseWait);
    }
    try {
        windows.build(floating_window_config(kRecordingControlsWindow, "/recording-controls.html", {320, 100}));
    } catch (const std::exception& error) {
        // The generation stays raised: a start already in flight must still see that its session
        // was replaced. A poisoned lock is passed over here so that the build error is the one
        // answered.
        hide_capture_frame(windows);
        recording.state.with_unless_poisoned([](RecordingSession& session) { session.pending_region.reset(); });
        return Status::failure(error.what());
    }
    windows.show(kRecordingControlsWindow);
    windows.focus(kRecordingControlsWindow);
    return Status::success();
}

void hide_capture_frame(CaptureWindows& windows) {
    // Scroll capture ends through this routine too, possibly with no frame ever built, hence the
    // test.
    if (windows.exists(kCaptureFrameWindow)) windows.hide(kCaptureFrameWindow);
    windows.emit_to(kCaptureFrameWindow, "capture-frame-hide", nullptr);
}

void close_recording_controls(CaptureWindows& windows) {
    close_if_open(windows, kRecordingControlsWindow);
}

// ---- the application's recording windows -------------------------------------------------------------------------

Status open_recording_windows(fw::AppHandle& app, RecordingState& state, const RecordingRegion& region) {
    // RecordingWindows holds only a reference, so this local has to outlive the call below.
    const auto windows = app_capture_windows(app);
    return open_recording_windows(RecordingWindows{*windows, state, runtime_sleep}, region);
}

void prepare_screen_recording(fw::AppHandle& app, RecordingState& state, std::uint32_t x, std::uint32_t y,
                              std::uint32_t width, std::uint32_t height) {
    throw_if_failed(open_recording_windows(app, state, {x, y, width, height}));
}

void hide_capture_frame(fw::AppHandle& app) { hide_capture_frame(*app_capture_windows(app)); }

void close_recording_controls(fw::AppHandle& app) { close_recording_controls(*app_capture_windows(app)); }

}  // namespace larkspurnote
