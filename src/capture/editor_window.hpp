#pragma once
// The screenshot editor window: opened on the current screenshot or on a picture taken from the clipboard, one at a
// time, centred on the primary monitor. Destroying it forgets the screenshot it was opened on and deletes that file,
// unless a newer capture has taken its place meanwhile.
#include "base/status.hpp"
#include "capture/area_selection.hpp"
#include "capture/capture_windows.hpp"
#include "capture/screenshot.hpp"
#include "clipboard/access.hpp"

#include <fw/app.hpp>
#include <fw/window.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kEditorLabel = "screenshot-editor";
// The window system needs a moment to let go of a closed editor's label before a new one may take it.
inline constexpr std::chrono::milliseconds kEditorCloseWait{100};
// The screenshot tool has only just handed its picture to the clipboard.
inline constexpr std::chrono::milliseconds kClipboardPictureWait{200};

inline constexpr fw::LogicalSize kCaptureEditorSize{800, 700};
inline constexpr double kEditorMaxWidth = 1200;
inline constexpr double kEditorMaxPictureHeight = 800;
// The toolbar above the picture.
inline constexpr double kEditorToolbarHeight = 60;

// The editor window of that title and inner size, centred on the monitor.
fw::WindowConfig editor_window_config(std::string title, fw::LogicalSize size, const ScreenGeometry& monitor);
// A clipboard picture's editor: as wide as the picture up to kEditorMaxWidth, as high as it up to
// kEditorMaxPictureHeight, plus the toolbar.
fw::LogicalSize clipboard_editor_size(std::uint32_t width, std::uint32_t height);

struct EditorWindows {
    CaptureWindows& windows;
    std::shared_ptr<ScreenshotState> screenshots;  // null when not registered
    std::function<ScreenGeometry()> monitor;
    Sleep sleep;
};

// Closes an open editor and waits for it, builds the new one on the current screenshot, binds its cleanup and gives
// it the focus. The framework's text when the window cannot be built.
Status open_screenshot_editor(const EditorWindows& editor);

struct ClipboardEditor {
    EditorWindows editor;
    std::function<ClipboardResult<ClipboardImage>()> read_picture;
    // Stores the PNG as the current screenshot, without a clip id.
    std::function<Outcome<std::filesystem::path>(std::span<const std::uint8_t>)> save;
};

// The picture on the clipboard becomes the current screenshot and opens in an editor sized to it. Silent: a
// clipboard without a picture, or anything else failing, simply opens nothing.
void open_editor_from_clipboard(const ClipboardEditor& opening);

// Binds the current screenshot's path to the editor window now open: when that window is destroyed and the path is
// still current, the screenshot is forgotten and its file deleted. Nothing is bound without a current screenshot or
// with a poisoned state.
void attach_editor_cleanup(CaptureWindows& windows, const std::shared_ptr<ScreenshotState>& screenshots);

// ---- the application's editor ------------------------------------------------------------------------------------

Status open_screenshot_editor(fw::AppHandle& app);
void open_editor_from_clipboard(fw::AppHandle& app);

}  // namespace larkspurnote
