#include "capture/start.hpp"

#include "base/private_dir.hpp"
#include "capture/standins.hpp"
#include "logging/logging.hpp"

#include <fw/runtime.hpp>

#include <cstdlib>
#include <memory>

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

// Removes the screenshots left from an earlier run; nothing in that folder outlives the process that made it.
void clean_screenshot_folder(const fs::path& data_dir) {
    const fs::path folder = data_dir / "screenshots-tmp";
    if (create_private_dir(folder)) return;
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return;
    std::size_t removed = 0;
    for (const auto& entry : entries) {
        std::error_code entry_error;
        if (!entry.is_regular_file(entry_error) || entry_error) continue;
        if (fs::remove(entry.path(), entry_error) && !entry_error) ++removed;
    }
    if (removed > 0) {
        log_info("larkspurnote_lib::screenshot", "[Screenshot] cleaned up {} stale tempfile(s) in {}", removed,
                 folder.string());
    }
}

}  // namespace

void start_capture(fw::AppHandle& app, const fs::path& data_dir) {
    app.state().manage<placeholder::ScreenshotState>(std::make_shared<placeholder::ScreenshotState>());
    clean_screenshot_folder(data_dir);
}

void prepare_overlay_windows(fw::AppHandle& app) {
    fw::spawn([&app] { enable_click_through(app, "capture-frame-overlay"); });
    fw::spawn([&app] { exclude_from_capture(app, "capture-frame-overlay"); });
    fw::spawn([&app] { enable_click_through(app, "translate-hud"); });
    if (!std::getenv("LK_CAPTURE_VISIBLE_OVERLAY")) {
        fw::spawn([&app] { exclude_from_capture(app, "screenshot-overlay"); });
    }
}

void register_capture_states(fw::AppHandle& app) {
    app.state().manage<placeholder::RecordingState>(std::make_shared<placeholder::RecordingState>());
    app.state().manage<placeholder::VideoPreviewState>(std::make_shared<placeholder::VideoPreviewState>());
    app.state().manage<placeholder::ScrollCaptureState>(std::make_shared<placeholder::ScrollCaptureState>());
}

}  // namespace larkspurnote
