/*
 * Handles the selection stage of a scroll capture and the commands around it. Starting records the
 * screen's geometry, saves a grab of the screen as the current screenshot and then opens an
 * overlay window for the selection. Capturing the chosen region always answers a failure here, and
 * finishing never yields a picture, though both still clear their windows. The shared
 * ScrollCapture record feeds the status and preview queries and decides whether a toggle stops or
 * starts. Overloads taking an application handle bind the real windows and state; most of them
 * throw the failures that the inner ones return.
 */
#include "capture/scroll_capture.hpp"

#include "base/base64.hpp"
#include "capture/screen_recording.hpp"
#include "logging/logging.hpp"
#include "ui/panel_visibility.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace larkspurnote {
namespace {

const std::string kScrollOverlayWindow(kScrollOverlayLabel);
const std::string kScrollControlsWindow(kScrollControlsLabel);

const char* direction_name(ScrollDirection direction) {
    // There is no default case, so a compiler that checks enum switches can point out a direction
    // added later.
    switch (direction) {
        case ScrollDirection::Down:
            return "down";
        case ScrollDirection::Up:
            return "up";
        case ScrollDirection::Unknown:
            break;
    }
    return "unknown";
}

fw::WindowConfig overlay_config(const ScreenGeometry& geometry) {
    fw::WindowConfig config;
    config.label = kScrollOverlayWindow;
    config.url = "/scroll-capture-overlay.html";
    config.title = "";
    config.inner_size = {geometry.width, geometry.height};
    config.position = fw::LogicalPosition{geometry.x, geometry.y};
    config.resizable = false;
    config.decorations = false;
    config.skip_taskbar = true;
    // Built hidden; start_scroll_capture shows and focuses it once the build has succeeded.
    config.visible = false;
    return config;
}

}  // namespace

// The time is passed in, so the result depends on the arguments alone. Whole seconds are cut, not
// rounded: 2.9 seconds after the start reports 2.
nlohmann::ordered_json scroll_capture_status(const ScrollCapture& capture, std::chrono::steady_clock::time_point now) {
    std::uint64_t elapsed = 0;
    // A start later than now leaves 0, since a negative count would turn into a huge unsigned
    // number. It can happen because get_scroll_capture_status reads the clock before it waits for
    // the lock.
    if (capture.started_at && now > *capture.started_at) {
        elapsed = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(now - *capture.started_at).count());
    }
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    status["is_capturing"] = capture.is_capturing;
    status["frame_count"] = capture.frame_count;
    status["total_height"] = capture.total_height;
    status["width"] = capture.width;
    status["elapsed_secs"] = elapsed;
    status["scroll_direction"] = direction_name(capture.scroll_direction);
    return status;
}

// A missing or poisoned state counts as not capturing, so a toggle then takes the starting path.
bool is_scroll_capturing(ScrollCaptureState* state) {
    if (!state) return false;
    try {
        return state->with([](const ScrollCapture& capture) { return capture.is_capturing; });
    } catch (const PoisonedLock&) {
        return false;
    }
}

// The grab comes before the new overlay is built, otherwise the overlay could end up in the
// picture. Any failure on the way returns at once, and what was done before it, such as the stored
// geometry or the saved screenshot, stays.
Status start_scroll_capture(const ScrollCaptureStart& start) {
    log_info(kScrollCaptureTarget, "[ScrollCapture] Starting selection overlay...");
    // Asked once and used for both the record and the overlay, so the two agree even if the screen
    // changes meanwhile.
    const ScreenGeometry geometry = start.geometry();
    log_info(kScrollCaptureTarget, "[ScrollCapture] Screen detected: {}x{} at ({}, {})", geometry.width,
             geometry.height, geometry.x, geometry.y);
    // The state is optional: without it the selection still opens, but no geometry is kept.
    if (start.state) {
        start.state->with_unless_poisoned([&](ScrollCapture& capture) { capture.screen_geometry = geometry; });
    }
    {
        // The block ends the life of the PNG bytes before the window work and its possible wait.
        const auto grabbed = start.grab();
        if (grabbed.failed()) {
            log_error(kScrollCaptureTarget, "[ScrollCapture] Screen capture failed: {}", grabbed.error());
            return grabbed.status();
        }
        const auto saved = start.save(grabbed.value());
        if (saved.failed()) return saved.status();
        log_info(kScrollCaptureTarget, "[ScrollCapture] Screen captured ({} bytes png, saved to {})",
                 grabbed.value().size(), saved.value().string());
    }

    auto& windows = start.windows;
    // The new overlay uses the same label, so an old one must be closed and given time to go;
    // without an old one there is no delay.
    if (windows.exists(kScrollOverlayWindow)) {
        close_if_open(windows, kScrollOverlayWindow);
        start.sleep(kScrollOverlayCloseWait);
    }
    log_info(kScrollCaptureTarget, "[ScrollCapture] Creating overlay window: {}x{} at ({}, {})", geometry.width,
             geometry.height, geometry.x, geometry.y);
    try {
        windows.build(overlay_config(geometry));
    } catch (const std::exception& error) {
        log_error(kScrollCaptureTarget, "[ScrollCapture] Failed to create overlay window: {}", error.what());
        return Status::failure(error.what());
    }
    log_info(kScrollCaptureTarget, "[ScrollCapture] Overlay window created successfully");
    windows.show(kScrollOverlayWindow);
    windows.focus(kScrollOverlayWindow);
    return Status::success();
}

// Answers a failure every time, but only after the overlay is closed, so the user is not left
// behind a full-screen window.
Status start_scroll_capture_region(CaptureWindows& windows, const Sleep& sleep) {
    close_if_open(windows, kScrollOverlayWindow);
    sleep(kScrollRegionWait);
    return Status::failure("Scroll capture not supported on this platform");
}

namespace {

// Ends the capture and clears its windows. Nothing on this platform stitches frames, so there is never a picture to
// hand on.
Status end_capture(CaptureWindows& windows, ScrollCaptureState& state) {
    // The record is cleared before the windows. If its lock is poisoned the windows are left as
    // they are and the caller gets the reason.
    try {
        state.with([](ScrollCapture& capture) {
            capture.is_capturing = false;
            // After this get_scroll_capture_preview throws until another image is stored.
            capture.stitched_image.reset();
        });
    } catch (const PoisonedLock& poisoned) {
        return Status::failure(poisoned.what());
    }
    close_if_open(windows, kScrollControlsWindow);
    hide_capture_frame(windows);
    return Status::success();
}

}  // namespace

// Never a success: it gives either the reason the capture could not be ended or the lack of
// frames. In the second case the record and windows have already been cleared.
Status finish_scroll_capture(CaptureWindows& windows, ScrollCaptureState& state) {
    const Status ended = end_capture(windows, state);
    return ended.failed() ? ended : Status::failure("No captured frames");
}

// Shares the whole ending with finish_scroll_capture but answers its result directly, so a clean
// end is a success here.
Status cancel_scroll_capture(CaptureWindows& windows, ScrollCaptureState& state) { return end_capture(windows, state); }

Status close_scroll_capture_overlay(CaptureWindows& windows) {
    // An overlay that is already gone is what the caller wants, so asking twice does no harm.
    if (!windows.exists(kScrollOverlayWindow)) return Status::success();
    try {
        windows.close(kScrollOverlayWindow);
    } catch (const std::exception& error) {
        return Status::failure(error.what());
    }
    return Status::success();
}

// A poisoned lock is not caught here, unlike in is_scroll_capturing; the exception reaches the
// caller.
nlohmann::ordered_json get_scroll_capture_status(ScrollCaptureState& state) {
    const auto now = std::chrono::steady_clock::now();
    return state.with([&](const ScrollCapture& capture) { return scroll_capture_status(capture, now); });
}

std::string get_scroll_capture_preview(ScrollCaptureState& state) {
    // The image is taken out under the lock and encoded after its release, so a slow encode does
    // not hold up other users of the record.
    const auto stitched = state.with([](const ScrollCapture& capture) { return capture.stitched_image; });
    const auto png = stitched ? encode_png(static_cast<std::uint32_t>(stitched->width),
                                           static_cast<std::uint32_t>(stitched->height), stitched->pixels)
                              : std::nullopt;
    // An image that could not be encoded ends here as well, with the same message as no image at
    // all.
    if (!png) throw std::runtime_error("No stitched image yet");
    return base64_encode(*png);
}

Status switch_screenshot_to_scroll_capture(const OverlayModeSwitch& overlay, ScrollCaptureState& state,
                                           const std::function<Status(const RecordingRegion&)>& start,
                                           const RecordingRegion& region) {
    // Stores the geometry the mode switch hands over in the scroll capture's own record; a
    // poisoned lock is not thrown from here.
    const auto keep = [&state](const ScreenGeometry& geometry) {
        return state.with_unless_poisoned([&](ScrollCapture& capture) { capture.screen_geometry = geometry; });
    };
    return switch_overlay_mode(overlay, keep, start, kScrollCaptureTarget, "[ScrollCapture]", region);
}

// ---- the application's scroll capture ----------------------------------------------------------------------------

Status start_scroll_capture(fw::AppHandle& app) {
    // The start structure and its lambdas refer to this local and to app without owning them,
    // which works because they are used within this one call.
    const auto windows = app_capture_windows(app);
    return start_scroll_capture(ScrollCaptureStart{
        *windows,
        app.state().try_get<ScrollCaptureState>().get(),
        [&app] { return primary_monitor_logical_size(app); },
        [] { return capture_with_tools(); },
        [&app](std::span<const std::uint8_t> png) { return save_capture_png(app, png, std::nullopt); },
        runtime_sleep,
    });
}

namespace {

// Stops a running capture or starts one; the start's result is answered, the stop's dropped.
Status toggle(fw::AppHandle& app) {
    const auto state = app.state().try_get<ScrollCaptureState>();
    // The finish answers a failure even after a normal stop, so passing it on would make the
    // hotkey log an error for each stop.
    if (state && is_scroll_capturing(state.get())) {
        (void)finish_scroll_capture(*app_capture_windows(app), *state);
        return Status::success();
    }
    return start_scroll_capture(app);
}

}  // namespace

// Differs from the hotkey task only in that a failed start is not logged here.
void toggle_scroll_capture(fw::AppHandle& app) { (void)toggle(app); }

void scroll_capture_hotkey_task(fw::AppHandle& app) {
    if (const Status started = toggle(app); started.failed()) {
        log_error(kScrollCaptureTarget, "[ScrollCapture] selection failed: {}", started.error());
    }
}

void begin_scroll_capture(fw::AppHandle& app) {
    // The inner function has no success path, so the page that sends this command has to expect an
    // error.
    throw_if_failed(start_scroll_capture_region(*app_capture_windows(app), runtime_sleep));
}

void stop_scroll_capture(fw::AppHandle& app, ScrollCaptureState& state) {
    // The error text is "No captured frames" when the stop itself went well.
    throw_if_failed(finish_scroll_capture(*app_capture_windows(app), state));
}

void cancel_scroll_capture(fw::AppHandle& app, ScrollCaptureState& state) {
    throw_if_failed(cancel_scroll_capture(*app_capture_windows(app), state));
}

void close_scroll_capture_overlay(fw::AppHandle& app) {
    throw_if_failed(close_scroll_capture_overlay(*app_capture_windows(app)));
}

void switch_screenshot_to_scroll_capture(fw::AppHandle& app, ScrollCaptureState& state, std::uint32_t x,
                                         std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    const auto windows = app_capture_windows(app);
    // The region is ignored because nothing is captured from it; starting here means closing the
    // scroll overlay and answering that function's failure.
    const auto start = [&](const RecordingRegion&) { return start_scroll_capture_region(*windows, runtime_sleep); };
    throw_if_failed(switch_screenshot_to_scroll_capture(app_overlay_mode_switch(app, *windows), state, start,
                                                        {x, y, width, height}));
}

}  // namespace larkspurnote
