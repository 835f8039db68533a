#pragma once
// Stand-ins for the capture subsystem until its modules land: the screenshot, recording, scrolling-capture and
// video-preview states the commands and the start-up hand around, the overlay-window tools, and what the capture
// hotkeys start. Each keeps the signature its module will have and only says, once, that the feature is not
// available; none pretends to succeed. The states live in the namespace placeholder: a command still naming one
// answers "state not managed" once the real object is registered.
#include "base/status.hpp"

#include <fw/app.hpp>

#include <optional>
#include <string>

namespace larkspurnote {

namespace placeholder {
struct ScreenshotState {};
struct RecordingState {};
struct ScrollCaptureState {};
struct VideoPreviewState {};
}  // namespace placeholder

void enable_click_through(fw::AppHandle& app, const std::string& label);
void exclude_from_capture(fw::AppHandle& app, const std::string& label);

// What the capture hotkeys start: the tasks the start-up handlers hand to the runtime, the external-tool
// screenshot the rebound screenshot hotkey runs on its own thread, and the toggles of the rebound handlers.
void area_selection_task(fw::AppHandle& app);
// Starts a region screenshot's area selection; the error text when it cannot.
Status start_area_selection(fw::AppHandle& app);
void recording_hotkey_task(fw::AppHandle& app);
void scroll_capture_hotkey_task(fw::AppHandle& app);
void screenshot_to_editor_with_tool(fw::AppHandle& app);
void toggle_recording(fw::AppHandle& app);
void toggle_scroll_capture(fw::AppHandle& app);

}  // namespace larkspurnote
