/*
 * Builds the table through which the pages reach the capture code. Each row ties a command name
 * and a mode to a list of argument descriptors and a body, and the body's parameters follow the
 * descriptors in number and order. Most of the bodies are thin: they open what a call needs, such
 * as the clipboard or the window access, and pass it on with the shared states. Nothing is kept
 * here between calls; what one command leaves for the next lives in the states registered with the
 * application, for example the RecordingState that the recording rows share.
 */
#include "capture/commands.hpp"

#include "capture/editor_commands.hpp"
#include "capture/input_overlay.hpp"
#include "capture/overlay_commands.hpp"
#include "capture/recording_control.hpp"
#include "capture/recording_hotkey.hpp"
#include "capture/recordings.hpp"
#include "capture/save_commands.hpp"
#include "capture/screen_recording.hpp"
#include "capture/screenshot.hpp"
#include "capture/scroll_capture.hpp"
#include "clipboard/watcher.hpp"
#include "settings/settings.hpp"
#include "store/sqlite.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>

#include <nlohmann/json.hpp>

namespace larkspurnote {
namespace {

// The region of the screen a capture command acts on, in image pixels.
auto region() { return std::tuple{cmd::U32("x"), cmd::U32("y"), cmd::U32("width"), cmd::U32("height")}; }

// Appends the four region values behind the arguments a command names itself, so its body takes
// them last. With an application handle and one shared state in front, two descriptors become six
// and the body reads app, state, x, y, width, height.
template <typename... Params>
auto with_region(std::tuple<Params...> first) {
    // The order inside region() is part of every body that uses it. All four values arrive as
    // std::uint32_t, so swapping two of them would still compile and would, for instance, hand a
    // width to a body as its y.
    return std::tuple_cat(std::move(first), region());
}

}  // namespace

// Some rows name their function directly and others wrap it in a lambda. A function with several
// overloads, such as toggle_input_overlay or get_pending_input_events, cannot be passed by its
// bare name, because the compiler could not tell which overload is meant; the lambda settles that.
// Lambdas also serve where a body must build something first or leave an argument unused.
std::vector<CommandRow> capture_commands() {
    using namespace cmd;
    using enum CommandMode;
    // The vector is filled from a braced list, which copies its elements, so a row has to stay
    // copyable together with its body. The lambdas capture nothing: whatever they work on comes in
    // through their arguments, which is also what lets the table be built without an application
    // handle.
    return {
        command("copy_screenshot_to_clipboard", Task, args(shared<TrackerSlot>("tracker"), Text("data")),
                [](TrackerSlot& tracker, const std::string& data) {
                    // The clipboard is opened anew for each call and held until this statement
                    // ends, so the callee may use the reference during the copy but must not keep
                    // it. A failure leaves as an exception, and no tracking event is queued then.
                    copy_screenshot_to_clipboard(*open_system_clipboard(), tracking_sink(tracker), data);
                }),
        command("save_image_to_disk", Task,
                args(Application{}, Caller{}, shared<SettingsState>("state"), Text("data"), Text("defaultName")),
                save_image_to_disk),
        command("save_video_to_disk", Task,
                args(Application{}, Caller{}, shared<SettingsState>("state"), Text("sourcePath"),
                     Text("defaultName")),
                save_video_to_disk),
        command("save_edited_image", Task,
                args(Application{}, shared<Database>("db"), shared<ScreenshotState>("screenshotState"), Text("data")),
                [](fw::AppHandle& app, Database& db, ScreenshotState& state, const std::string& data) {
                    // The file access and the emitter are temporaries that last for this one call.
                    // The answer is the clip id, or none when the current screenshot belongs to no
                    // clip, in which case nothing was written and the picture still has to be
                    // saved another way.
                    return save_edited_image(db, state, ClipImageFiles(app_local_data_dir()), emit_to_all(app), data);
                }),
        command("get_screenshot_path", EventLoop, args(shared<ScreenshotState>("state")), get_screenshot_path),
        command("get_editor_clip_id", EventLoop, args(shared<ScreenshotState>("state")), get_editor_clip_id),
        command("switch_screenshot_to_recording", Task,
                with_region(args(Application{}, shared<RecordingState>("state"))),
                [](fw::AppHandle& app, RecordingState& state, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                   std::uint32_t height) { switch_screenshot_to_recording(app, state, x, y, width, height); }),
        command("switch_screenshot_to_scroll_capture", Task,
                with_region(args(Application{}, shared<ScrollCaptureState>("state"), shared<TrackerSlot>("tracker"))),
                [](fw::AppHandle& app, ScrollCaptureState& state, TrackerSlot&, std::uint32_t x, std::uint32_t y,
                   std::uint32_t width, std::uint32_t height) {
                    // The tracker is listed among the arguments but not used, so its parameter has
                    // no name. It must stay in the lambda as long as the row lists it: three
                    // descriptors and the four region values make seven parameters.
                    switch_screenshot_to_scroll_capture(app, state, x, y, width, height);
                }),
        command("close_screenshot_overlay", Task, args(Application{}),
                [](fw::AppHandle& app) { hide_screenshot_overlay(app); }),
        command("confirm_overlay_capture", Task,
                args(Application{}, shared<ScreenshotState>("state"), Text("data"), U32("width"), U32("height"),
                     Bool("openEditor")),
                [](fw::AppHandle& app, ScreenshotState& state, const std::string& data, std::uint32_t width,
                   std::uint32_t height, bool open_editor) {
                    // This command carries a width and a height but no x and y, and a flag follows
                    // them, so the descriptors are written out in the row instead of coming from
                    // with_region.
                    confirm_overlay_capture(app, state, data, width, height, open_editor);
                }),
        command("crop_screenshot_region", Task, with_region(args(Application{}, shared<ScreenshotState>("state"))),
                [](fw::AppHandle& app, ScreenshotState& state, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                   std::uint32_t height) { crop_screenshot_region(app, state, x, y, width, height); }),
        command("close_editor", Task, args(Application{}),
                [](fw::AppHandle& app) { close_editor(*app_capture_windows(app)); }),
        // No text-recognition engine exists on this platform; the pages hide what would need one.
        command("ocr_available", Task, args(), [] { return false; }),
        command("recognize_text", Task, args(Text("data")),
                [](const std::string&) { return nlohmann::ordered_json::array(); }),
        // The region, the state and the tracker are taken as the pages send them; nothing here can use them.
        command("begin_scroll_capture", Task,
                with_region(args(Application{}, shared<ScrollCaptureState>("state"), shared<TrackerSlot>("tracker"))),
                [](fw::AppHandle& app, ScrollCaptureState&, TrackerSlot&, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t) { begin_scroll_capture(app); }),
        command("stop_scroll_capture", Task, args(Application{}, shared<ScrollCaptureState>("state")),
                [](fw::AppHandle& app, ScrollCaptureState& state) { stop_scroll_capture(app, state); }),
        command("cancel_scroll_capture", Task, args(Application{}, shared<ScrollCaptureState>("state")),
                [](fw::AppHandle& app, ScrollCaptureState& state) { cancel_scroll_capture(app, state); }),
        command("close_scroll_capture_overlay", Task, args(Application{}),
                [](fw::AppHandle& app) { close_scroll_capture_overlay(app); }),
        command("get_scroll_capture_status", EventLoop, args(shared<ScrollCaptureState>("state")),
                get_scroll_capture_status),
        command("get_scroll_capture_preview", EventLoop, args(shared<ScrollCaptureState>("state")),
                get_scroll_capture_preview),
        command("toggle_input_overlay", Task, args(Application{}, Bool("enabled")),
                [](fw::AppHandle& app, bool enabled) { toggle_input_overlay(app, enabled); }),
        command("get_pending_input_events", EventLoop, args(Application{}),
                [](fw::AppHandle& app) { return get_pending_input_events(app); }),
        command("prepare_screen_recording", Task, with_region(args(Application{}, shared<RecordingState>("state"))),
                prepare_screen_recording),
        command("begin_screen_recording", Task,
                args(shared<RecordingState>("state"), shared<TrackerSlot>("tracker"), OptText("audioDevice"),
                     OptBool("systemAudio")),
                [](RecordingState& state, TrackerSlot& tracker, const std::optional<std::string>& audio_device,
                   std::optional<bool> system_audio) {
                    // No region is passed here: prepare_screen_recording takes it in a row of its
                    // own and works on the same RecordingState. Both audio choices stay optional
                    // on the way through, so a value that was not sent remains distinct from an
                    // empty device name or a false.
                    begin_screen_recording(state, tracker, audio_device, system_audio);
                }),
        command("stop_screen_recording", Task, args(Application{}, shared<RecordingState>("state")),
                stop_screen_recording),
        command("cancel_pending_recording", Task, args(Application{}, shared<RecordingState>("state")),
                [](fw::AppHandle& app, RecordingState& state) { cancel_pending_recording(app, state); }),
        command("close_recording_overlay", Task, args(Application{}), close_recording_overlay),
        command("get_recording_status", EventLoop, args(shared<RecordingState>("state")),
                [](RecordingState& state) { return get_recording_status(state); }),
        command("get_video_path", EventLoop, args(shared<VideoPreviewState>("state")),
                [](VideoPreviewState& state) { return get_video_path(state); }),
        command("read_recording_bytes", Task, args(Text("path")),
                [](const std::string& path) { return read_recording_bytes(path); }),
        command("copy_video_to_clipboard", Task, args(Text("path")),
                [](const std::string& path) { copy_video_to_clipboard(path); }),
        command("close_video_preview", Task, args(Application{}),
                [](fw::AppHandle& app) { close_video_preview(app); }),
        command("list_audio_devices", Task, args(), [] { return list_audio_devices(); }),
        // This platform records no system audio; the controls page hides the switch.
        command("system_audio_supported", EventLoop, args(), [] { return false; }),
        command("clear_recordings_cache", Task, args(Application{}),
                [](fw::AppHandle& app) { return clear_recordings_cache(app); }),
    };
}

}  // namespace larkspurnote
