/*
 * Turns a selection on the frozen screenshot into a clipboard picture, an editor session or a
 * recording. Confirming and cropping both start from a snapshot of the current screenshot and its
 * session counter, so the slow work after it runs without the lock. Confirming compares that
 * counter again around the clipboard write and gives up once another hide has advanced it;
 * cropping hides the overlay at once and works from the file on disk. Switching to a recording
 * hides the overlay first and shows it again when the recording's start fails. The inner functions
 * reach the system through callbacks and report a Status, while the overloads taking the
 * application handle supply the real callbacks and throw on failure.
 */
#include "capture/overlay_commands.hpp"

#include "base/base64.hpp"
#include "capture/editor_window.hpp"
#include "clipboard/watcher.hpp"
#include "logging/logging.hpp"

#include <fw/runtime.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;

// Also the answer to a confirm that was overtaken by a newer session, so the caller sees the same
// text in both cases.
constexpr const char* kNoScreenshot = "No screenshot data";

// Copies rather than references into the shared entry: the entry may be reset or replaced while a
// confirm is still decoding or writing.
struct ConfirmSession {
    std::optional<std::int64_t> clip_id;
    fs::path path;
    std::uint64_t seq = 0;
};

// The current screenshot with the session it belongs to, read under the lock the hide advances the counter under.
Outcome<ConfirmSession> snapshot(const OverlayCapture& capture) {
    if (!capture.screenshots) return Outcome<ConfirmSession>::failure(kNoScreenshot);
    try {
        return capture.screenshots->with([&](const std::optional<ScreenshotEntry>& entry) {
            if (!entry) return Outcome<ConfirmSession>::failure(kNoScreenshot);
            // The counter is loaded inside the locked callback so that it matches the entry;
            // loaded after the unlock, it could already belong to the next session.
            return Outcome<ConfirmSession>::success({entry->clip_id, entry->path, capture.session_seq.load()});
        });
    } catch (const PoisonedLock& poisoned) {
        return Outcome<ConfirmSession>::failure(poisoned.what());
    }
}

// True once the counter has moved since the snapshot. The confirm's own hide advances it too, so
// this tells something only before that hide.
bool superseded(const OverlayCapture& capture, const ConfirmSession& session) {
    return capture.session_seq.load() != session.seq;
}

// The picture decoded on the blocking pool, checked against the size the page claims.
Outcome<RgbaImage> decode_confirmed(const OverlayCapture& capture, const std::vector<std::uint8_t>& png,
                                    std::uint32_t width, std::uint32_t height) {
    // The task borrows the arguments by reference, which holds because the result is waited for
    // below, before this function returns.
    auto task = fw::spawn_blocking([&]() -> Outcome<RgbaImage> {
        RgbaImage image;
        try {
            image = capture.decode(png);
        } catch (const ImageError& error) {
            return Outcome<RgbaImage>::failure(fmt::format("PNG decode failed: {}", error.what()));
        }
        // The sign is tested before the casts: a width of -1 would become 4294967295 and could
        // equal a claimed width of that value.
        if (image.width < 0 || image.height < 0 || static_cast<std::uint32_t>(image.width) != width ||
            static_cast<std::uint32_t>(image.height) != height) {
            return Outcome<RgbaImage>::failure(fmt::format(
                "overlay confirm size mismatch: decoded {}x{}, claimed {}x{}", image.width, image.height, width,
                height));
        }
        return Outcome<RgbaImage>::success(std::move(image));
    });
    try {
        // An undecodable picture or a size mismatch comes back as a failed outcome; other
        // exceptions from the task surface here and get their own text.
        return task.get();
    } catch (const std::exception& error) {
        return Outcome<RgbaImage>::failure(fmt::format("decode task failed: {}", error.what()));
    }
}

// Takes the image by value so that its pixels are moved, not copied. The sizes must not be
// negative: decode_confirmed has checked that for a confirm, and cut builds them from unsigned
// values.
ClipboardImage clipboard_picture(RgbaImage image) {
    return ClipboardImage{static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                          std::move(image.pixels)};
}

// The write error's text, or none; the task's own failure is an error of its own.
std::optional<std::string> write_on_blocking_pool(const OverlayCapture& capture, RgbaImage image) {
    auto task = fw::spawn_blocking([&]() -> std::optional<std::string> {
        if (const auto error = capture.write_picture(clipboard_picture(std::move(image)))) {
            return fmt::format("clipboard set_image failed: {}", error->message);
        }
        return std::nullopt;
    });
    try {
        return task.get();
    } catch (const std::exception& error) {
        // Thrown rather than returned, so it bypasses the leniency confirm shows to a plain write
        // error: even with the editor requested, the confirm ends here and confirm_overlay_capture
        // turns it into a failed Status.
        throw std::runtime_error(fmt::format("clipboard task failed: {}", error.what()));
    }
}

// Forgets the frozen screenshot when it is still the confirmed session's, and removes its file.
Status drop_confirmed_screenshot(const OverlayCapture& capture, const ConfirmSession& session) {
    if (!capture.screenshots) return Status::success();
    bool cleared = false;
    try {
        capture.screenshots->with([&](std::optional<ScreenshotEntry>& entry) {
            // Compared by path, as the hide before this call has already advanced the counter. If
            // a newer screenshot with another path has taken the slot, both it and the old file
            // are left alone.
            if (entry && entry->path == session.path) {
                entry.reset();
                cleared = true;
            }
        });
    } catch (const PoisonedLock& poisoned) {
        return Status::failure(poisoned.what());
    }
    if (cleared) {
        // The file goes after the lock is released, and just when this call cleared the entry. A
        // failed removal does not fail the confirm, whose picture is already on the clipboard.
        std::error_code ignored;
        fs::remove(session.path, ignored);
    }
    return Status::success();
}

// The order matters: everything that can reject the payload comes before the clipboard is touched,
// and the overlay is hidden after the last counter check. A failure up to that point leaves the
// overlay as it was.
Status confirm(const OverlayCapture& capture, std::string_view data, std::uint32_t width, std::uint32_t height,
               bool open_editor) {
    const auto taken = snapshot(capture);
    if (taken.failed()) return taken.status();
    const ConfirmSession& session = taken.value();

    std::vector<std::uint8_t> png;
    try {
        png = base64_decode(data);
    } catch (const Base64Error& error) {
        return Status::failure(fmt::format("base64 decode failed: {}", error.what()));
    }
    if (png.empty() || width == 0 || height == 0) return Status::failure("empty overlay confirm payload");

    auto decoded = decode_confirmed(capture, png, width, height);
    if (decoded.failed()) {
        log_warn(kScreenshotTarget, "[Screenshot] confirm_overlay_capture rejected: {}", decoded.error());
        return decoded.status();
    }
    // Decoding takes time in which the overlay may have been hidden; without this check an
    // abandoned selection would overwrite the clipboard.
    if (superseded(capture, session)) {
        log_info(kScreenshotTarget, "[Screenshot] confirm superseded before clipboard write — dropped");
        return Status::failure(kNoScreenshot);
    }

    // Must precede the write, so that it is in effect when the clipboard changes.
    capture.suppress_capture();
    if (const auto write_error = write_on_blocking_pool(capture, std::move(decoded.value()))) {
        log_warn(kScreenshotTarget, "[Screenshot] confirm clipboard write failed: {}", *write_error);
        // Without the editor the clipboard is the whole result, so its failure ends the confirm
        // with the overlay still up. With the editor the picture can still be saved and opened.
        if (!open_editor) return Status::failure(*write_error);
    }
    // The clipboard keeps the picture in this case, but the overlay, the stored entry and its file
    // now belong to someone else and stay untouched.
    if (superseded(capture, session)) {
        log_info(kScreenshotTarget, "[Screenshot] confirm superseded after clipboard write — not committing");
        return Status::failure(kNoScreenshot);
    }

    hide_screenshot_overlay(capture.windows, capture.screenshots, capture.session_seq);
    if (open_editor) {
        // Saves the bytes as the page sent them, since the decoded pixels were moved into the
        // clipboard write. On this branch the frozen entry and its file are not dropped.
        const auto saved = capture.save(png, session.clip_id);
        if (saved.failed()) return saved.status();
        if (const Status opened = capture.open_editor(); opened.failed()) return opened;
    } else if (const Status dropped = drop_confirmed_screenshot(capture, session); dropped.failed()) {
        return dropped;
    }
    log_info(kScreenshotTarget, "[Screenshot] overlay confirm {}x{} open_editor:{}", width, height, open_editor);
    return Status::success();
}

Outcome<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened has the fail bit without the end-of-file bit and is reported;
    // an existing empty file succeeds with no bytes. The errno value is taken before the message
    // is built, as later calls may change it.
    if (!in.good() && !in.eof()) {
        const std::error_code error(errno, std::generic_category());
        return Outcome<std::vector<std::uint8_t>>::failure(
            fmt::format("read screenshot tempfile {}: {}", path.string(), error.message()));
    }
    return Outcome<std::vector<std::uint8_t>>::success(std::move(bytes));
}

// The rectangle cut from the image, clamped to it; empty when it starts outside.
RgbaImage cut(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    // Clamping the corner first keeps the subtractions from wrapping, and no sum of x and width is
    // formed that could overflow. For a 100x80 image and a 30x5 cut at (90, 70), left is 90, top
    // is 70 and the piece becomes 10x5.
    const auto image_width = static_cast<std::uint32_t>(image.width);
    const auto image_height = static_cast<std::uint32_t>(image.height);
    const std::uint32_t left = std::min(x, image_width);
    const std::uint32_t top = std::min(y, image_height);
    const std::uint32_t cut_width = std::min(width, image_width - left);
    const std::uint32_t cut_height = std::min(height, image_height - top);
    RgbaImage piece{static_cast<int>(cut_width), static_cast<int>(cut_height), {}};
    piece.pixels.reserve(std::size_t{cut_width} * cut_height * 4);
    for (std::uint32_t row = 0; row < cut_height; ++row) {
        // Pixels are four bytes each in unpadded rows, so the offset is (row * width + left) * 4:
        // in that example the first row starts at byte (70 * 100 + 90) * 4 = 28360. Widening to
        // size_t before multiplying avoids a 32-bit overflow on large images.
        const auto start = image.pixels.begin() + (std::size_t{top + row} * image_width + left) * 4;
        piece.pixels.insert(piece.pixels.end(), start, start + std::size_t{cut_width} * 4);
    }
    return piece;
}

// Unlike confirm, this hides the overlay right after the snapshot and makes no counter check
// later: the path and clip id copied beforehand are all it needs. An error after that point leaves
// the overlay hidden.
Status crop(const OverlayCapture& capture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
            std::uint32_t height) {
    const auto taken = snapshot(capture);
    if (taken.failed()) return taken.status();
    const ConfirmSession& session = taken.value();
    hide_screenshot_overlay(capture.windows, capture.screenshots, capture.session_seq);

    const auto bytes = read_file(session.path);
    if (bytes.failed()) return bytes.status();
    RgbaImage piece;
    try {
        piece = cut(capture.decode(bytes.value()), x, y, width, height);
    } catch (const ImageError& error) {
        return Status::failure(error.what());
    }
    // Encoded and saved before the clipboard write, because that write moves the pixels away. A
    // failed save therefore returns with the clipboard unchanged.
    const auto png = encode_png(static_cast<std::uint32_t>(piece.width), static_cast<std::uint32_t>(piece.height),
                                piece.pixels);
    if (!png) return Status::failure("Failed to encode cropped PNG");
    if (const auto saved = capture.save(*png, session.clip_id); saved.failed()) return saved.status();

    capture.suppress_capture();
    // The editor shows the cut either way; the clipboard only misses it.
    if (const auto error = capture.write_picture(clipboard_picture(std::move(piece)))) {
        log_warn(kScreenshotTarget, "[Screenshot] crop set_image failed: {}", error->message);
    }
    return capture.open_editor();
}

// The result borrows the application, the windows and the state, so all three must outlive it. The
// counter comes from the same function that app_overlay_mode_switch uses, which lets a switch to
// recording supersede a confirm still under way.
OverlayCapture app_overlay_capture(fw::AppHandle& app, CaptureWindows& windows, ScreenshotState& state) {
    return OverlayCapture{
        windows,
        &state,
        overlay_session_seq(),
        [](std::span<const std::uint8_t> bytes) { return decode_image(bytes); },
        [](ClipboardImage picture) { return open_system_clipboard()->write_image(std::move(picture)); },
        suppress_clipboard_capture,
        [&app](std::span<const std::uint8_t> png, std::optional<std::int64_t> clip_id) {
            return save_capture_png(app, png, clip_id);
        },
        [&app] { return open_screenshot_editor(app); },
    };
}

}  // namespace

// Both sides must exceed 10: 11x11 passes, while 10x500 is refused. Of the paths here, the mode
// switch applies it; confirm and crop do not.
Status check_selection_size(std::uint32_t width, std::uint32_t height) {
    if (width > 10 && height > 10) return Status::success();
    return Status::failure(fmt::format("Selection too small to capture: {}x{}", width, height));
}

Status confirm_overlay_capture(const OverlayCapture& capture, std::string_view data, std::uint32_t width,
                               std::uint32_t height, bool open_editor) {
    try {
        return confirm(capture, data, width, height, open_editor);
    } catch (const std::runtime_error& task_failure) {
        // Catches the clipboard task's failure along with other runtime errors; exceptions of
        // other kinds pass through to the caller.
        return Status::failure(task_failure.what());
    }
}

Status crop_screenshot_region(const OverlayCapture& capture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                              std::uint32_t height) {
    return crop(capture, x, y, width, height);
}

// The checks and the storing of the geometry come before the hide, so a refusal there leaves the
// selection on screen. The geometry is also in place by the time start runs.
Status switch_overlay_mode(const OverlayModeSwitch& overlay,
                           const std::function<bool(const ScreenGeometry&)>& keep_geometry,
                           const std::function<Status(const RecordingRegion&)>& start, std::string_view log_target,
                           std::string_view log_tag, const RecordingRegion& region) {
    if (const Status size = check_selection_size(region.width, region.height); size.failed()) return size;
    if (!overlay.selection_geometry) return Status::failure("No active screenshot selection");
    if (!keep_geometry(*overlay.selection_geometry)) return Status::failure(kPoisonedLockText);

    hide_screenshot_overlay(overlay.windows, overlay.screenshots, overlay.session_seq);
    const Status started = start(region);
    if (started.succeeded()) return started;
    log_warn(log_target, "{} switch from screenshot failed: {}", log_tag, started.error());
    // Brings the overlay back at the chosen region so the user can try again; the answer is still
    // start's own failure.
    show_screenshot_overlay(overlay.windows, overlay.sleep, region.x, region.y, region.width, region.height);
    return started;
}

Status switch_screenshot_to_recording(const OverlayModeSwitch& overlay, RecordingState& state,
                                      const std::function<Status(const RecordingRegion&)>& open_windows,
                                      const RecordingRegion& region) {
    // The result is false when the session's lock is poisoned, which switch_overlay_mode reports
    // as the poisoned-lock text before hiding anything.
    const auto keep = [&state](const ScreenGeometry& geometry) {
        return state.with_unless_poisoned([&](RecordingSession& session) { session.overlay_monitor = geometry; });
    };
    return switch_overlay_mode(overlay, keep, open_windows, kRecordingTarget, "[Recording]", region);
}

// ---- the application's overlay commands --------------------------------------------------------------------------

void confirm_overlay_capture(fw::AppHandle& app, ScreenshotState& state, std::string_view data, std::uint32_t width,
                             std::uint32_t height, bool open_editor) {
    // Held in a local because the capture built below keeps a reference to the windows for the
    // whole call.
    const auto windows = app_capture_windows(app);
    throw_if_failed(confirm_overlay_capture(app_overlay_capture(app, *windows, state), data, width, height,
                                            open_editor));
}

void crop_screenshot_region(fw::AppHandle& app, ScreenshotState& state, std::uint32_t x, std::uint32_t y,
                            std::uint32_t width, std::uint32_t height) {
    const auto windows = app_capture_windows(app);
    throw_if_failed(crop_screenshot_region(app_overlay_capture(app, *windows, state), x, y, width, height));
}

// The selection's geometry is read while this is built, so build it for each switch and before the
// overlay is hidden.
OverlayModeSwitch app_overlay_mode_switch(fw::AppHandle& app, CaptureWindows& windows) {
    return OverlayModeSwitch{windows, app.state().try_get<ScreenshotState>().get(), overlay_session_seq(),
                             selection_screen_geometry(app), runtime_sleep};
}

void switch_screenshot_to_recording(fw::AppHandle& app, RecordingState& state, std::uint32_t x, std::uint32_t y,
                                    std::uint32_t width, std::uint32_t height) {
    const auto windows = app_capture_windows(app);
    // Borrowing by reference is enough, as the switch calls this before it returns.
    const auto open_windows = [&](const RecordingRegion& region) {
        return open_recording_windows(app, state, region);
    };
    throw_if_failed(switch_screenshot_to_recording(app_overlay_mode_switch(app, *windows), state, open_windows,
                                                   {x, y, width, height}));
}

}  // namespace larkspurnote
