/*
 * Puts newly made shared state objects into the application's registry and hands the overlay
 * window adjustments to spawned tasks. The screenshot states are registered before the sweep of
 * old screenshots is called.
 */
#include "capture/start.hpp"

#include "base/text.hpp"
#include "capture/area_selection.hpp"
#include "capture/input_overlay.hpp"
#include "capture/overlay_windows.hpp"
#include "capture/recording_control.hpp"
#include "capture/screen_recording.hpp"
#include "capture/screenshot.hpp"
#include "capture/scroll_capture.hpp"

#include <fw/runtime.hpp>

#include <cstdlib>
#include <memory>

namespace larkspurnote {

namespace fs = std::filesystem;

bool keeps_overlay_visible(const char* value) { return value && is_valid_utf8(value); }

void start_capture(fw::AppHandle& app, const fs::path& data_dir) {
    app.state().manage<ScreenshotState>(std::make_shared<ScreenshotState>());
    app.state().manage<ScreenshotOverlayState>(std::make_shared<ScreenshotOverlayState>());
    // The lambda takes its own copy of the path, so it does not depend on the caller's reference.
    clean_screenshot_folder([data_dir] { return data_dir; });
}

void prepare_overlay_windows(fw::AppHandle& app) {
    // The spawned tasks hold app by reference, so it must outlive them; nothing here waits for
    // them.
    fw::spawn([&app] { enable_click_through(app, "capture-frame-overlay"); });
    fw::spawn([&app] { exclude_from_capture(app, "capture-frame-overlay"); });
    // With the variable unset, getenv gives null, the check answers false and the exclusion task
    // is started.
    if (!keeps_overlay_visible(std::getenv("LK_CAPTURE_VISIBLE_OVERLAY"))) {
        fw::spawn([&app] { exclude_from_capture(app, kScreenshotOverlayLabel); });
    }
}

void register_capture_states(fw::AppHandle& app) {
    app.state().manage<RecordingState>(std::make_shared<RecordingState>());
    app.state().manage<VideoPreviewState>(std::make_shared<VideoPreviewState>());
    app.state().manage<ScrollCaptureState>(std::make_shared<ScrollCaptureState>());
    register_input_overlay_state(app);
}

}  // namespace larkspurnote
