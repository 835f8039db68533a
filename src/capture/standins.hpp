#pragma once
// Stand-ins for the capture subsystem until its modules land: the recording, scrolling-capture and video-preview
// states the commands and the start-up hand around, and what the recording and scrolling-capture hotkeys start. Each
// keeps the signature its module will have and only says, once, that the feature is not available; none pretends to
// succeed. The states live in the namespace placeholder: a command still naming one answers "state not managed" once
// the real object is registered.
#include <fw/app.hpp>

namespace larkspurnote {

namespace placeholder {
struct RecordingState {};
struct ScrollCaptureState {};
struct VideoPreviewState {};
}  // namespace placeholder

// What the recording and scrolling-capture hotkeys start: the tasks the start-up handlers hand to the runtime and the
// toggles of the rebound handlers.
void recording_hotkey_task(fw::AppHandle& app);
void scroll_capture_hotkey_task(fw::AppHandle& app);
void toggle_recording(fw::AppHandle& app);
void toggle_scroll_capture(fw::AppHandle& app);

}  // namespace larkspurnote
