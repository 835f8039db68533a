/*
 * Polls for a window by its label and then applies the start-up treatment, with problems going to
 * the log and nothing returned to the caller. The overloads taking an app handle supply the real
 * window access and sleep to the ones that hold the logic. A window that never appears costs 50
 * pauses of 50 ms, so about 2.5 seconds, before the call gives up.
 */
#include "capture/overlay_windows.hpp"

#include "logging/logging.hpp"

#include <fw/runtime.hpp>

#include <exception>

namespace larkspurnote {
namespace {

// At most kOverlayLookups lookups, each missed one followed by a pause, then one final lookup.
bool wait_for_window(CaptureWindows& windows, const Sleep& sleep, std::string_view label) {
    for (int lookup = 0; lookup < kOverlayLookups; ++lookup) {
        if (windows.exists(label)) break;
        sleep(kOverlayLookupPause);
    }
    // Asked afresh, because the window may have come up during the last pause.
    return windows.exists(label);
}

}  // namespace

void enable_click_through(CaptureWindows& windows, const Sleep& sleep, std::string_view label) {
    if (!wait_for_window(windows, sleep, label)) {
        log_error(kScreenshotTarget, "[ClickThrough:{}] window not found", label);
        return;
    }
    // An exception from the window system ends in the log, so it cannot break the caller's
    // start-up.
    try {
        windows.ignore_cursor_events(label);
        log_info(kScreenshotTarget, "[ClickThrough:{}] enabled", label);
    } catch (const std::exception& error) {
        log_error(kScreenshotTarget, "[ClickThrough:{}] could not pass the pointer through: {}", label, error.what());
    }
}

void exclude_from_capture(CaptureWindows& windows, const Sleep& sleep, std::string_view label) {
    if (!wait_for_window(windows, sleep, label)) {
        log_error(kScreenshotTarget, "[ExcludeFromCapture:{}] window not found", label);
    }
}

void enable_click_through(fw::AppHandle& app, std::string_view label) {
    const auto windows = app_capture_windows(app);
    enable_click_through(*windows, runtime_sleep, label);
}

void exclude_from_capture(fw::AppHandle& app, std::string_view label) {
    const auto windows = app_capture_windows(app);
    exclude_from_capture(*windows, runtime_sleep, label);
}

}  // namespace larkspurnote
