/*
 * Runs a region-screenshot session: it stores the screen geometry, takes a session number, grabs
 * and saves the screen, then shows the overlay window and sends its page two events. The grab
 * comes before this session shows the overlay, so the overlay does not cover the picture. Start
 * and hide share the session counter: hiding moves it on, so a start that is still waiting finds
 * its number outdated and holds back its remaining events. The functions that take an AppHandle
 * only supply the application's windows, state and counter to the ones that hold the logic.
 */
#include "capture/area_selection.hpp"

#include "logging/logging.hpp"
#include "ui/floating_window.hpp"

#include <fw/runtime.hpp>

#include <cmath>
#include <exception>
#include <string>

namespace larkspurnote {
namespace {

const std::string kScreenshotOverlayWindow(kScreenshotOverlayLabel);

bool is_current(const std::atomic<std::uint64_t>& session_seq, std::uint64_t session) {
    return session_seq.load() == session;
}

nlohmann::ordered_json finite_or_null(double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void runtime_sleep(std::chrono::milliseconds wait) { fw::sleep_for(wait); }

std::atomic<std::uint64_t>& overlay_session_seq() {
    static std::atomic<std::uint64_t> seq{0};
    return seq;
}

void to_json(nlohmann::ordered_json& json, const PickableWindow& window) {
    json = nlohmann::ordered_json::object();
    json["x"] = finite_or_null(window.x);
    json["y"] = finite_or_null(window.y);
    json["w"] = finite_or_null(window.w);
    json["h"] = finite_or_null(window.h);
}

fw::WindowConfig screenshot_overlay_config(const ScreenGeometry& geometry) {
    auto config = floating_window_config(std::string(kScreenshotOverlayWindow), "/screenshot-overlay.html",
                                         {geometry.width, geometry.height});
    config.position = fw::LogicalPosition{geometry.x, geometry.y};
    // As the declared window has it.
    config.always_on_top = false;
    return config;
}

// Blocks the calling thread through the grab, the pause and the wait for the listing. A failed
// grab, save or window build is returned as a failure, but a failed listing is not, because the
// overlay is already up by then and works without the rectangles.
Status start_area_selection(const AreaSelection& selection) {
    log_info(kScreenshotTarget, "[Screenshot] start_area_selection entered");
    const ScreenGeometry geometry = selection.geometry();
    log_info(kScreenshotTarget, "[Screenshot] selection geometry (logical): {}x{} at ({}, {})", geometry.width,
             geometry.height, geometry.x, geometry.y);
    if (selection.overlay_state) {
        selection.overlay_state->with_unless_poisoned(
            [&](std::optional<ScreenGeometry>& stored) { stored = geometry; });
    }
    // fetch_add answers the old value: with the counter at 4 this session is number 5, and it
    // stays current until another start or a hide moves the counter to 6. A grab that fails
    // afterwards does not give the number back.
    const std::uint64_t session = selection.session_seq.fetch_add(1) + 1;

    {
        // The bytes live only in this block: the page reads the saved file.
        const auto grabbed = selection.grab();
        if (grabbed.failed()) {
            log_error(kScreenshotTarget, "[Screenshot] capture_full_screen failed: {}", grabbed.error());
            return grabbed.status();
        }
        const auto saved = selection.save(grabbed.value());
        if (saved.failed()) return saved.status();
        log_info(kScreenshotTarget, "[Screenshot] capture_full_screen OK ({} bytes png, saved to {})",
                 grabbed.value().size(), saved.value().string());
    }

    // Started before the overlay is built and collected only after the show event, so a slow
    // listing does not delay the overlay.
    auto listing = selection.list_windows();
    auto& windows = selection.windows;
    if (!windows.exists(kScreenshotOverlayWindow)) {
        try {
            windows.build(screenshot_overlay_config(geometry));
        } catch (const std::exception& error) {
            log_error(kScreenshotTarget, "[Screenshot] overlay build failed: {}", error.what());
            return Status::failure(error.what());
        }
    }
    // A window left from an earlier session is reused, so the geometry given at build time may be
    // out of date and is set again.
    windows.set_size(kScreenshotOverlayWindow, {geometry.width, geometry.height});
    windows.set_position(kScreenshotOverlayWindow, {geometry.x, geometry.y});
    windows.set_fullscreen(kScreenshotOverlayWindow);
    windows.show(kScreenshotOverlayWindow);
    windows.focus(kScreenshotOverlayWindow);

    selection.sleep(kOverlayShowDelay);
    // A hide or a newer start during the pause has moved the counter, and the page must then not
    // be told to begin this session.
    if (is_current(selection.session_seq, session)) {
        windows.emit_to(kScreenshotOverlayWindow, "screenshot-overlay-show", nullptr);
    }

    std::vector<PickableWindow> pickable;
    try {
        // get waits for the listing to finish and rethrows whatever it threw.
        pickable = listing.get();
    } catch (const std::exception& error) {
        log_warn(kScreenshotTarget, "[Screenshot] pickable-window listing failed: {}", error.what());
        return Status::success();
    }
    // Checked a second time because the session may also have ended during the wait for the
    // listing.
    if (is_current(selection.session_seq, session)) {
        log_info(kScreenshotTarget, "[Screenshot] {} pickable windows delivered", pickable.size());
        windows.emit_to(kScreenshotOverlayWindow, "screenshot-overlay-windows", nlohmann::ordered_json(pickable));
    }
    return Status::success();
}

void hide_screenshot_overlay(CaptureWindows& windows, ScreenshotState* screenshots,
                             std::atomic<std::uint64_t>& session_seq) {
    const bool moved_under_lock =
        screenshots && screenshots->with_unless_poisoned([&](auto&) { session_seq.fetch_add(1); });
    // Without registered state, or when the locked step reports false, the counter still has to
    // move; otherwise a pending start would take its session for current and send its events to a
    // hidden overlay.
    if (!moved_under_lock) session_seq.fetch_add(1);
    if (!windows.exists(kScreenshotOverlayWindow)) return;
    windows.hide(kScreenshotOverlayWindow);
    windows.emit_to(kScreenshotOverlayWindow, "screenshot-overlay-clear", nullptr);
}

// Takes no new session number, so the resumed selection carries on under the counter's present
// value.
void show_screenshot_overlay(CaptureWindows& windows, const Sleep& sleep, std::uint32_t x, std::uint32_t y,
                             std::uint32_t w, std::uint32_t h) {
    windows.show(kScreenshotOverlayWindow);
    windows.focus(kScreenshotOverlayWindow);
    sleep(kOverlayShowDelay);
    windows.emit_to(kScreenshotOverlayWindow, "screenshot-overlay-show", nullptr);
    windows.emit_to(kScreenshotOverlayWindow, "screenshot-overlay-restore-edit", nlohmann::ordered_json::array({x, y, w, h}));
}

std::optional<ScreenGeometry> selection_screen_geometry(ScreenshotOverlayState* state) {
    if (!state) return std::nullopt;
    try {
        // The lambda returns a copy, so no reference to the guarded value leaves the call.
        return state->with([](const std::optional<ScreenGeometry>& stored) { return stored; });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

// ---- the application's area selection ----------------------------------------------------------------------------

Status start_area_selection(fw::AppHandle& app) {
    const auto windows = app_capture_windows(app);
    // Holds references to the windows and the counter, and its lambdas refer to app, so it must
    // not be used after this call. With the empty listing below, the page still gets its windows
    // event, carrying an empty array.
    const AreaSelection selection{
        *windows,
        app.state().try_get<ScreenshotOverlayState>().get(),
        overlay_session_seq(),
        [&app] { return primary_monitor_logical_size(app); },
        [] { return capture_with_tools(); },
        [&app](std::span<const std::uint8_t> png) { return save_capture_png(app, png, std::nullopt); },
        // No desktop here offers the other applications' window rectangles.
        [] { return fw::spawn_blocking([] { return std::vector<PickableWindow>{}; }); },
        runtime_sleep,
    };
    return start_area_selection(selection);
}

void area_selection_task(fw::AppHandle& app) {
    if (const Status started = start_area_selection(app); started.failed()) {
        log_error(kScreenshotTarget, "[Screenshot] area selection failed: {}", started.error());
    }
}

void hide_screenshot_overlay(fw::AppHandle& app) {
    const auto windows = app_capture_windows(app);
    hide_screenshot_overlay(*windows, app.state().try_get<ScreenshotState>().get(), overlay_session_seq());
}

void show_screenshot_overlay(fw::AppHandle& app, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    const auto windows = app_capture_windows(app);
    show_screenshot_overlay(*windows, runtime_sleep, x, y, w, h);
}

std::optional<ScreenGeometry> selection_screen_geometry(fw::AppHandle& app) {
    return selection_screen_geometry(app.state().try_get<ScreenshotOverlayState>().get());
}

}  // namespace larkspurnote
