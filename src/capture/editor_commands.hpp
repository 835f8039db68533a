#pragma once
// What the screenshot editor page asks of the native side: the screenshot it shows and the clip it came from, its
// edit written back into that clip, the edited picture put on the clipboard, and closing the editor.
#include "capture/capture_windows.hpp"
#include "capture/screenshot.hpp"
#include "clipboard/access.hpp"
#include "history/images.hpp"
#include "store/clips.hpp"
#include "store/sqlite.hpp"
#include "tracking/sink.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// Errors are thrown; their text is the answer. A poisoned state answers PoisonedLock's text.

// The current screenshot's file as text (bytes that are not UTF-8 become U+FFFD); "No screenshot data" without one.
std::string get_screenshot_path(ScreenshotState& state);
// The clip the current screenshot was stored as; none without a screenshot or for one that is no clip.
std::optional<std::int64_t> get_editor_clip_id(ScreenshotState& state);

// Stores the edited picture (standard Base64) as the image of the current screenshot's clip, drops the clip's cached
// files and tells every window; answers the clip id. Without a clip nothing is written and the answer is none. The
// screenshot file keeps the unedited picture.
std::optional<std::int64_t> save_edited_image(Database& db, ScreenshotState& state, const ClipImageFiles& files,
                                              const EmitToAll& emit, std::string_view data);

// Puts the picture (a Base64 PNG) on the clipboard as an image and queues screenshot_copied. The write is not hidden
// from the clipboard watcher: the copy is stored like any other.
void copy_screenshot_to_clipboard(ClipboardAccess& clipboard, const EnqueueTrackingEvent& track,
                                  std::string_view data);

// Closes the editor when one is open; the framework's text when it refuses.
void close_editor(CaptureWindows& windows);

}  // namespace larkspurnote
