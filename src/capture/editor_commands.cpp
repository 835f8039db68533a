/*
 * Serves the editor page from the one current screenshot held in ScreenshotState. Questions about
 * it work on a copy of the entry taken under the lock, so files, database and windows are handled
 * after the lock is released. Saving goes from Base64 to the clip's stored image, then to its
 * cached files, then to the event for the windows. Copying decodes down to raw pixels before it
 * touches the clipboard.
 */
#include "capture/editor_commands.hpp"

#include "base/base64.hpp"
#include "base/image_codec.hpp"
#include "base/text.hpp"
#include "capture/editor_window.hpp"
#include "logging/logging.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace larkspurnote {
namespace {

// Returns a copy, so callers hold no reference into the state once the lock is gone. A capture
// made right afterwards does not change what they received.
std::optional<ScreenshotEntry> current_entry(ScreenshotState& state) {
    return state.with([](const std::optional<ScreenshotEntry>& entry) { return entry; });
}

[[noreturn]] void fail_copy(const std::string& error) {
    log_warn(kScreenshotTarget, "[Screenshot] copy_screenshot_to_clipboard: {}", error);
    throw std::runtime_error(error);
}

}  // namespace

std::string get_screenshot_path(ScreenshotState& state) {
    const auto entry = current_entry(state);
    if (!entry) throw std::runtime_error("No screenshot data");
    return repair_utf8(entry->path.native());
}

std::optional<std::int64_t> get_editor_clip_id(ScreenshotState& state) {
    const auto entry = current_entry(state);
    return entry ? entry->clip_id : std::nullopt;
}

std::optional<std::int64_t> save_edited_image(Database& db, ScreenshotState& state, const ClipImageFiles& files,
                                              const EmitToAll& emit, std::string_view data) {
    // Decoding comes first, so malformed Base64 throws before the database is touched, even for a
    // capture that has no clip.
    const auto image = base64_decode(data);
    const auto clip_id = get_editor_clip_id(state);
    // A capture that is no clip is saved through the save dialog instead.
    if (!clip_id) return std::nullopt;
    update_clip_image(db, image, *clip_id);
    // Removed only after the new image is stored; dropped earlier, the files could be rebuilt from
    // the old picture.
    files.remove_clip_image_files(*clip_id);
    // The image is stored either way; a page that misses the event finds it when it next reads the clip.
    (void)emit_clip_image_updated(emit, *clip_id);
    return clip_id;
}

void copy_screenshot_to_clipboard(ClipboardAccess& clipboard, const EnqueueTrackingEvent& track,
                                  std::string_view data) {
    log_info(kScreenshotTarget, "[Screenshot] copy_screenshot_to_clipboard: b64_len={}", data.size());
    std::vector<std::uint8_t> png;
    try {
        png = base64_decode(data);
    } catch (const Base64Error& error) {
        fail_copy(fmt::format("base64 decode failed: {}", error.what()));
    }
    log_info(kScreenshotTarget, "[Screenshot] copy_screenshot_to_clipboard: png_bytes={}", png.size());
    RgbaImage decoded;
    try {
        decoded = decode_image(png);
    } catch (const ImageError& error) {
        fail_copy(fmt::format("PNG decode failed: {}", error.what()));
    }
    png = {};
    log_info(kScreenshotTarget, "[Screenshot] copy_screenshot_to_clipboard: image {}x{}", decoded.width,
             decoded.height);
    ClipboardImage picture{static_cast<std::uint32_t>(decoded.width), static_cast<std::uint32_t>(decoded.height),
                           std::move(decoded.pixels)};
    // A refusal comes back as a value, not as an exception, and is turned into one here.
    if (const auto error = clipboard.write_image(std::move(picture))) {
        fail_copy(fmt::format("clipboard.set_image failed: {}", error->message));
    }
    log_info(kScreenshotTarget, "[Screenshot] copy_screenshot_to_clipboard: ok");
    track("screenshot_copied", std::nullopt);
}

void close_editor(CaptureWindows& windows) { windows.close(kEditorLabel); }

}  // namespace larkspurnote
