/*
 * Turns a hotkey press into either the end of a running recording or a fresh region selection,
 * depending on whether the shared RecordingState holds a recorder. A selection runs through the
 * callables in RecordingOverlay: the earlier session's region and windows go first, then the
 * screen is grabbed and saved, and last the overlay window is replaced. The AppHandle overload
 * fills those callables from the application. The picture must be saved before the overlay is
 * built, because the overlay's page loads it.
 */
#include "capture/recording_hotkey.hpp"

#include "capture/recording_control.hpp"
#include "logging/logging.hpp"
#include "ui/panel_visibility.hpp"

#include <exception>
#include <memory>

namespace larkspurnote {
namespace {

constexpr std::string_view kHotkeyTarget = "larkspurnote_lib";
const std::string kRecordingOverlayWindow(kRecordingOverlayLabel);
// The window system needs a moment to let go of a closed overlay's label.
constexpr std::chrono::milliseconds kOverlayCloseWait{100};

}  // namespace

bool is_recording(RecordingState& state) {
    try {
        return state.with([](const RecordingSession& session) { return session.recorder != nullptr; });
    } catch (const PoisonedLock&) {
        return false;
    }
}

fw::WindowConfig recording_overlay_config(const ScreenGeometry& screen) {
    fw::WindowConfig config;
    config.label = kRecordingOverlayWindow;
    config.url = "/recording-overlay.html";
    config.title = "";
    config.inner_size = {screen.width, screen.height};
    config.position = fw::LogicalPosition{screen.x, screen.y};
    config.resizable = false;
    // Built hidden so that start_recording_overlay can make it full-screen first; a visible window
    // would flash up at its initial size.
    config.visible = false;
    config.decorations = false;
    config.skip_taskbar = true;
    return config;
}

Status start_recording_overlay(const RecordingOverlay& overlay) {
    // Both changes happen under one lock, so no other holder of the lock sees the new generation
    // with the old region. With no state, or a poisoned one, the selection still goes ahead.
    if (overlay.state) {
        overlay.state->with_unless_poisoned([](RecordingSession& session) {
            ++session.session_generation;
            session.pending_region.reset();
        });
    }
    // These windows go before the grab, since whatever is still on screen becomes part of the
    // picture.
    close_recording_controls(overlay.windows);
    hide_capture_frame(overlay.windows);
    const ScreenGeometry screen = overlay.geometry();
    {
        // The bytes live only in this block: the page reads the saved file.
        const auto grabbed = overlay.grab();
        if (grabbed.failed()) return grabbed.status();
        const auto saved = overlay.save(grabbed.value());
        if (saved.failed()) return saved.status();
    }
    // Stored once the picture is saved, so a failed grab or save leaves the earlier monitor
    // geometry in place, although the generation has already moved on.
    if (overlay.state) {
        overlay.state->with_unless_poisoned([&](RecordingSession& session) { session.overlay_monitor = screen; });
    }
    // The new window reuses this label, so an overlay left open has to go first. The wait is spent
    // just in that case.
    if (overlay.windows.exists(kRecordingOverlayWindow)) {
        close_if_open(overlay.windows, kRecordingOverlayWindow);
        overlay.sleep(kOverlayCloseWait);
    }
    try {
        overlay.windows.build(recording_overlay_config(screen));
    } catch (const std::exception& error) {
        return Status::failure(error.what());
    }
    overlay.windows.set_fullscreen(kRecordingOverlayWindow);
    overlay.windows.show(kRecordingOverlayWindow);
    overlay.windows.focus(kRecordingOverlayWindow);
    return Status::success();
}

// ---- the application's recording hotkey --------------------------------------------------------------------------

Status start_recording_overlay(fw::AppHandle& app) {
    const auto windows = app_capture_windows(app);
    const auto state = app.state().try_get<RecordingState>();
    // The struct borrows the windows and the state from the two locals above, so it must not
    // outlive this call.
    const RecordingOverlay overlay{
        *windows,
        state.get(),
        [&app] { return primary_monitor_logical_size(app); },
        [] { return capture_with_tools(); },
        [&app](std::span<const std::uint8_t> png) { return save_capture_png(app, png, std::nullopt); },
        runtime_sleep,
    };
    return start_recording_overlay(overlay);
}

Outcome<std::string> stop_recording_from_hotkey(fw::AppHandle& app) {
    const auto state = app.state().try_get<RecordingState>();
    if (!state) return Outcome<std::string>::failure("No RecordingState");
    return finish_recording(app, *state);
}

namespace {

bool recording_now(fw::AppHandle& app) {
    const auto state = app.state().try_get<RecordingState>();
    // A state that is not registered counts as not recording, so the press leads to the overlay.
    return state && is_recording(*state);
}

}  // namespace

void recording_hotkey_task(fw::AppHandle& app) {
    if (recording_now(app)) {
        if (const auto stopped = stop_recording_from_hotkey(app); stopped.failed()) {
            log_error(kHotkeyTarget, "[Recording] stop failed: {}", stopped.error());
        }
        return;
    }
    if (const auto started = start_recording_overlay(app); started.failed()) {
        log_error(kHotkeyTarget, "[Recording] selection failed: {}", started.error());
    }
}

void toggle_recording(fw::AppHandle& app) {
    if (recording_now(app)) {
        (void)stop_recording_from_hotkey(app);
    } else {
        (void)start_recording_overlay(app);
    }
}

void close_recording_overlay(fw::AppHandle& app) {
    const auto windows = app_capture_windows(app);
    if (windows->exists(kRecordingOverlayWindow)) windows->close(kRecordingOverlayWindow);
}

}  // namespace larkspurnote
