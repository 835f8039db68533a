#pragma once
// Stand-ins for the capture subsystem until its modules land: the video-preview state the commands and the start-up
// hand around, and what the recording hotkeys start. Each
// keeps the signature its module will have and only says, once, that the feature is not available; none pretends to
// succeed. The states live in the namespace placeholder: a command still naming one answers "state not managed" once
// the real object is registered.
#include <fw/app.hpp>

namespace larkspurnote {

namespace placeholder {
struct VideoPreviewState {};
}  // namespace placeholder

// What the recording hotkeys start: the task the start-up handler hands to the runtime and the rebound handler's
// toggle.
void recording_hotkey_task(fw::AppHandle& app);
void toggle_recording(fw::AppHandle& app);

}  // namespace larkspurnote
