/*
 * Opens the screenshot editor and ties the life of the current screenshot to that window. Both
 * ways in, from a capture and from the clipboard, end in replace_editor, which closes the old
 * window, builds the new one, binds the cleanup and then gives it the focus. The cleanup remembers
 * the path it was bound to and compares it with the current entry when the window goes, so an old
 * window cannot delete a newer picture. The screenshot must therefore be current before the window
 * is built.
 */
#include "capture/editor_window.hpp"

#include "base/image_codec.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;

const std::string kEditorWindow(kEditorLabel);

// Closes an open editor, builds the new one and binds its cleanup; the framework's text when it cannot be built.
Status replace_editor(const EditorWindows& editor, std::string title, fw::LogicalSize size) {
    auto& windows = editor.windows;
    if (windows.exists(kEditorWindow)) {
        try {
            windows.close(kEditorWindow);
        } catch (const std::exception&) {
            // Building the new editor then fails on the label still in use, which is what gets reported.
        }
        // The wait follows a refused close as well, and is skipped when no editor was open.
        editor.sleep(kEditorCloseWait);
    }
    try {
        windows.build(editor_window_config(std::move(title), size, editor.monitor()));
    } catch (const std::exception& error) {
        return Status::failure(error.what());
    }
    // Has to follow the build, since the handler binds to the window that has the label at that
    // moment.
    attach_editor_cleanup(windows, editor.screenshots);
    windows.focus(kEditorWindow);
    return Status::success();
}

std::optional<fs::path> current_path(ScreenshotState& screenshots) {
    try {
        return screenshots.with([](const std::optional<ScreenshotEntry>& entry) -> std::optional<fs::path> {
            if (!entry) return std::nullopt;
            return entry->path;
        });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

// Forgets the screenshot and deletes its file when it is still the one the editor was opened on. The file goes
// while the lock is held, so no new screenshot can become current in between.
void forget_screenshot(ScreenshotState& screenshots, const fs::path& shown) {
    screenshots.with_unless_poisoned([&](std::optional<ScreenshotEntry>& entry) {
        // The path identifies the screenshot. If the editor was opened on one file and a later
        // capture has stored another, the entry and both files are left alone.
        if (!entry || entry->path != shown) return;
        entry.reset();
        std::error_code ignored;
        fs::remove(shown, ignored);
    });
}

}  // namespace

fw::WindowConfig editor_window_config(std::string title, fw::LogicalSize size, const ScreenGeometry& monitor) {
    fw::WindowConfig config;
    config.label = kEditorWindow;
    config.url = "/screenshot-editor.html";
    config.title = std::move(title);
    config.inner_size = size;
    // Half of the space left over goes on each side. On a 1920 by 1080 monitor at 0,0 a window of
    // 800 by 700 lands at 560,190; a window larger than the monitor gets a corner outside it.
    config.position =
        fw::LogicalPosition{monitor.x + (monitor.width - size.width) / 2, monitor.y + (monitor.height - size.height) / 2};
    config.resizable = true;
    return config;
}

fw::LogicalSize clipboard_editor_size(std::uint32_t width, std::uint32_t height) {
    // A picture of 1920 by 1080 gives 1200 by 860, one of 640 by 480 gives 640 by 540. Each side
    // is capped by itself, so the window need not keep the picture's proportions.
    return {std::min(static_cast<double>(width), kEditorMaxWidth),
            std::min(static_cast<double>(height), kEditorMaxPictureHeight) + kEditorToolbarHeight};
}

Status open_screenshot_editor(const EditorWindows& editor) {
    return replace_editor(editor, "Image Preview", kCaptureEditorSize);
}

void open_editor_from_clipboard(const ClipboardEditor& opening) {
    opening.editor.sleep(kClipboardPictureWait);
    auto read = opening.read_picture();
    const auto* picture = std::get_if<ClipboardImage>(&read);
    if (!picture) return;
    const auto png = encode_png(picture->width, picture->height, picture->rgba);
    if (!png) return;
    // Saving comes before the old editor is closed, so that editor's cleanup finds another path
    // current and leaves the new file in place.
    if (opening.save(*png).failed()) return;
    (void)replace_editor(opening.editor, "Screenshot Editor", clipboard_editor_size(picture->width, picture->height));
}

void attach_editor_cleanup(CaptureWindows& windows, const std::shared_ptr<ScreenshotState>& screenshots) {
    if (!screenshots) return;
    const auto shown = current_path(*screenshots);
    if (!shown) return;
    // The handler shares ownership of the state and holds no reference to the window access, which
    // may be gone by the time it runs.
    windows.on_destroyed(kEditorWindow, [screenshots, path = *shown] { forget_screenshot(*screenshots, path); });
}

// ---- the application's editor ------------------------------------------------------------------------------------

namespace {

EditorWindows app_editor_windows(fw::AppHandle& app, CaptureWindows& windows) {
    return {windows, app.state().try_get<ScreenshotState>(), [&app] { return primary_monitor_logical_size(app); },
            runtime_sleep};
}

}  // namespace

Status open_screenshot_editor(fw::AppHandle& app) {
    const auto windows = app_capture_windows(app);
    return open_screenshot_editor(app_editor_windows(app, *windows));
}

void open_editor_from_clipboard(fw::AppHandle& app) {
    const auto windows = app_capture_windows(app);
    const ClipboardEditor opening{
        app_editor_windows(app, *windows),
        [] { return open_system_clipboard()->read_image(); },
        [&app](std::span<const std::uint8_t> png) { return save_capture_png(app, png, std::nullopt); },
    };
    open_editor_from_clipboard(opening);
}

}  // namespace larkspurnote
