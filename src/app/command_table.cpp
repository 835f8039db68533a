#include "app/command_table.hpp"

#include "config/app_config.hpp"
#include "ui/windows.hpp"
#include "history/clips.hpp"
#include "history/context_menu.hpp"
#include "history/images.hpp"
#include "clipboard/paste.hpp"
#include "store/collections.hpp"
#include "crash/report.hpp"
#include "store/sqlite.hpp"
#include "history/transfer.hpp"
#include "logging/logging.hpp"
#include "ui/panel_visibility.hpp"
#include "history/preview_window.hpp"
#include "desktop/process.hpp"
#include "settings/settings.hpp"
#include "settings/commands.hpp"
#include "account/standins.hpp"
#include "capture/standins.hpp"
#include "tracking/standins.hpp"

#include <fw/app.hpp>
#include <fw/runtime.hpp>

namespace larkspurnote {
namespace {

using namespace cmd;
using enum CommandMode;

using placeholder::AuthManager;
using placeholder::RecordingState;
using placeholder::ScreenshotState;
using placeholder::ScrollCaptureState;
using placeholder::SyncManager;
using placeholder::TrackerSlot;
using placeholder::VideoPreviewState;

// The region of the screen a capture command acts on, in image pixels.
auto region() { return std::tuple{U32("x"), U32("y"), U32("width"), U32("height")}; }

// Usage events are dropped until the usage tracker replaces its stand-in slot.
void no_tracking(std::string_view, std::optional<TrackingProperties>) {}

ClipImageFiles clip_image_files() {
    return ClipImageFiles([] { return app_data_dir(builtin_app_config()); });
}

EmitToAll emitter(fw::AppHandle& app) {
    return [&app](std::string_view event, const nlohmann::ordered_json& payload) {
        app.emit(std::string(event), nlohmann::json::parse(payload.dump()));
    };
}

template <typename... Params>
auto with_region(std::tuple<Params...> first) {
    return std::tuple_cat(std::move(first), region());
}

}  // namespace

std::vector<CommandRow> application_commands() {
    return {
        // Settings, windows, context menu and the pages' own logs and crash reports.
        command("get_settings", Task, args(shared<SettingsState>("state")), get_settings),
        command("save_settings", Task,
                args(shared<SettingsState>("state"), Text("hotkey"), Count("maxClips"),
                     OptTextList("ignoredApps"), OptU32("fontSize"), OptText("screenshotHotkey"),
                     OptText("recordingHotkey"), OptText("scrollCaptureHotkey"), OptBool("trayOnly"),
                     OptBool("showOnCopy"), OptText("translateModel"), OptText("translatePrompt"),
                     OptText("translateFirstLanguage"), OptText("translateSecondLanguage"),
                     OptText("translateSelectionHotkey"), OptText("translateSilentHotkey"), OptText("language"),
                     Application{}),
                [](SettingsState& state, std::string hotkey, std::int64_t max_clips,
                   std::optional<std::vector<std::string>> ignored_apps, std::optional<std::uint32_t> font_size,
                   std::optional<std::string> screenshot_hotkey, std::optional<std::string> recording_hotkey,
                   std::optional<std::string> scroll_capture_hotkey, std::optional<bool> tray_only,
                   std::optional<bool> show_on_copy, std::optional<std::string> translate_model,
                   std::optional<std::string> translate_prompt, std::optional<std::string> translate_first_language,
                   std::optional<std::string> translate_second_language,
                   std::optional<std::string> translate_selection_hotkey,
                   std::optional<std::string> translate_silent_hotkey, std::optional<std::string> language,
                   fw::AppHandle& app) {
                    const SettingsForm form{.hotkey = std::move(hotkey),
                                            .max_clips = max_clips,
                                            .ignored_apps = std::move(ignored_apps),
                                            .font_size = font_size,
                                            .screenshot_hotkey = std::move(screenshot_hotkey),
                                            .recording_hotkey = std::move(recording_hotkey),
                                            .scroll_capture_hotkey = std::move(scroll_capture_hotkey),
                                            .tray_only = tray_only,
                                            .show_on_copy = show_on_copy,
                                            .translate_model = std::move(translate_model),
                                            .translate_prompt = std::move(translate_prompt),
                                            .translate_first_language = std::move(translate_first_language),
                                            .translate_second_language = std::move(translate_second_language),
                                            .translate_selection_hotkey = std::move(translate_selection_hotkey),
                                            .translate_silent_hotkey = std::move(translate_silent_hotkey),
                                            .language = std::move(language)};
                    save_settings(state, form, app_settings_side_effects(app));
                }),
        command("set_language", Task, args(shared<SettingsState>("state"), Text("language"), Application{}),
                [](SettingsState& state, const std::string& language, fw::AppHandle& app) {
                    set_language(state, language, app_settings_side_effects(app));
                }),
        command("set_blur_paused", Task, args(Bool("paused")), set_blur_paused),
        command("do_hide_window", Task, args(Application{}), do_hide_window),
        command("open_settings_window", Task, args(Application{}, shared<TrackerSlot>("tracker")),
                [](fw::AppHandle& app, TrackerSlot& tracker) {
                    const Status built = build_settings_window(app);
                    if (built.failed()) throw std::runtime_error(built.error());
                    enqueue_tracking_event(tracker, "settings_opened");
                }),
        command("close_settings_window", Task, args(Application{}),
                [](fw::AppHandle& app) {
                    if (auto window = app.window("settings")) window->close();
                }),
        command("open_user_guide_window", Task, args(Application{}),
                [](fw::AppHandle& app) {
                    const Status opened = open_user_guide(app);
                    if (opened.failed()) throw std::runtime_error(opened.error());
                }),
        command("show_clip_context_menu", EventLoop,
                args(Application{}, Caller{}, I64("clipId"), Bool("isPinned"), F64("x"), F64("y")),
                show_clip_context_menu),
        command("record_frontend_log", EventLoop, args(Text("level"), Text("target"), Text("message")),
                [](const std::string& level, const std::string& target, const std::string& message) {
                    return record_frontend_log(level, target, message);
                }),
        command("record_frontend_crash", EventLoop,
                args(Text("kind"), Text("message"), OptText("location"), OptText("stack")),
                [](const std::string& kind, const std::string& message, const std::optional<std::string>& location,
                   const std::optional<std::string>& stack) {
                    return record_frontend_crash(kind, message, location, stack);
                }),

        // Clipboard history.
        command("get_clips", Task, args(shared<Database>("state"), OptI64("limit"), OptI64("offset")), get_clips),
        command("search_clips", Task, args(shared<Database>("state"), Text("query"), OptI64("limit")), search_clips),
        command("toggle_pin", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](Database& db, TrackerSlot&, std::int64_t id) { return toggle_pin(db, no_tracking, id); }),
        command("delete_clip", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](Database& db, TrackerSlot&, std::int64_t id) {
                    return delete_clip(db, clip_image_files(), no_tracking, id);
                }),
        command("update_clip_text", Task, args(shared<Database>("state"), I64("id"), Text("text")), update_clip_text),
        command("update_clip_image_data", Task, args(Application{}, shared<Database>("state"), I64("id"), Text("data")),
                [](fw::AppHandle& app, Database& db, std::int64_t id, const std::string& data) {
                    return update_clip_image_data(db, clip_image_files(), emitter(app), id, data);
                }),
        command("get_clip_image_path", Task, args(shared<Database>("state"), I64("id")),
                [](Database& db, std::int64_t id) { return get_clip_image_path(db, clip_image_files(), id); }),
        command("get_clip_thumbnail_path", Task, args(shared<Database>("state"), I64("id")),
                [](Database& db, std::int64_t id) { return get_clip_thumbnail_path(db, clip_image_files(), id); }),
        command("copy_clip", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](Database& db, TrackerSlot&, std::int64_t id) { copy_clip(db, no_tracking, id); }),
        command("paste_clip", Task,
                args(Application{}, shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](fw::AppHandle& app, Database& db, TrackerSlot&, std::int64_t id) {
                    paste_clip(app, db, no_tracking, id);
                }),
        command("paste_clip_plain", Task,
                args(Application{}, shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](fw::AppHandle& app, Database& db, TrackerSlot&, std::int64_t id) {
                    paste_clip_plain(app, db, no_tracking, id);
                }),
        command("clear_history", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker")),
                [](Database& db, TrackerSlot&) { return clear_history(db, clip_image_files(), no_tracking); }),
        command("clear_all_clips", Task, args(Application{}, shared<Database>("db")),
                [](fw::AppHandle& app, Database& db) { return clear_all_clips(db, clip_image_files(), emitter(app)); }),
        command("export_history", Task, args(shared<Database>("state")),
                [](Database& db) { return export_history_document(db).text; }),
        command("import_history", Task,
                args(shared<Database>("state"), shared<TrackerSlot>("tracker"), Text("json")),
                [](Database& db, TrackerSlot&, const std::string& json) { return import_history(db, no_tracking, json); }),
        command("export_history_to_file", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker")),
                [](Database& db, TrackerSlot&) { return export_history_to_downloads(db, no_tracking); }),
        command("import_history_from_file", Task,
                args(shared<Database>("state"), shared<TrackerSlot>("tracker"), Text("path")),
                [](Database& db, TrackerSlot&, const std::string& path) {
                    return import_history_from_file(db, no_tracking, path);
                }),
        command("list_collections", Task, args(shared<Database>("state")), list_collections),
        command("create_collection", Task, args(shared<Database>("state"), Text("name")), create_collection),
        command("delete_collection", Task, args(shared<Database>("state"), I64("id")), delete_collection),
        command("add_to_collection", Task, args(shared<Database>("state"), I64("clipId"), I64("collectionId")),
                add_to_collection),
        command("get_collection_clips", Task,
                args(shared<Database>("state"), I64("collectionId"), OptI64("limit")), get_collection_clips),
        command("open_preview_window", Task,
                args(Application{}, shared<Database>("state"), shared<PreviewState>("previewState"),
                     shared<TrackerSlot>("tracker"), I64("id")),
                [](fw::AppHandle& app, Database& db, PreviewState& state, TrackerSlot&, std::int64_t id) {
                    open_preview_window(app, db, state, no_tracking, id);
                }),
        command("get_preview_clip", Task, args(shared<PreviewState>("state")), get_preview_clip),
        command("close_preview_window", Task, args(Application{}), close_preview_window),
        command("reveal_in_finder", Task, args(Text("path")),
                [](const std::string& path) { reveal_in_finder(system_process_runner(), path); }),
        // Only touchpads of another desktop system report a zoom region; here the call has nothing to do.
        command("set_touchpad_zoom_region", Task, args(F64("x"), F64("y"), F64("w"), F64("h")),
                [](double, double, double, double) {}),

        // Screenshots, the editor, scrolling capture, the keystroke overlay and screen recording.
        command("copy_screenshot_to_clipboard", Task, args(shared<TrackerSlot>("tracker"), Text("data")),
                not_built),
        command("save_image_to_disk", Task, args(shared<SettingsState>("state"), Text("data"), Text("defaultName")),
                not_built),
        command("save_video_to_disk", Task,
                args(shared<SettingsState>("state"), Text("sourcePath"), Text("defaultName")), not_built),
        command("save_edited_image", Task,
                args(shared<Database>("db"), shared<ScreenshotState>("screenshotState"), Text("data")), not_built),
        command("get_screenshot_path", EventLoop, args(shared<ScreenshotState>("state")), not_built),
        command("get_editor_clip_id", EventLoop, args(shared<ScreenshotState>("state")), not_built),
        command("switch_screenshot_to_recording", Task, with_region(args(shared<RecordingState>("state"))),
                not_built),
        command("switch_screenshot_to_scroll_capture", Task,
                with_region(args(shared<ScrollCaptureState>("state"), shared<TrackerSlot>("tracker"))), not_built),
        command("close_screenshot_overlay", Task, args(), not_built),
        command("confirm_overlay_capture", Task,
                args(shared<ScreenshotState>("state"), Text("data"), U32("width"), U32("height"),
                     Bool("openEditor")),
                not_built),
        command("crop_screenshot_region", Task, with_region(args(shared<ScreenshotState>("state"))), not_built),
        command("close_editor", Task, args(), not_built),
        command("ocr_available", Task, args(), not_built),
        command("recognize_text", Task, args(Text("data")), not_built),
        command("begin_scroll_capture", Task,
                with_region(args(shared<ScrollCaptureState>("state"), shared<TrackerSlot>("tracker"))), not_built),
        command("stop_scroll_capture", Task, args(shared<ScrollCaptureState>("state")), not_built),
        command("cancel_scroll_capture", Task, args(shared<ScrollCaptureState>("state")), not_built),
        command("close_scroll_capture_overlay", Task, args(), not_built),
        command("get_scroll_capture_status", EventLoop, args(shared<ScrollCaptureState>("state")), not_built),
        command("get_scroll_capture_preview", EventLoop, args(shared<ScrollCaptureState>("state")), not_built),
        command("toggle_input_overlay", Task, args(Bool("enabled")), not_built),
        command("get_pending_input_events", EventLoop, args(), not_built),
        command("prepare_screen_recording", Task, with_region(args(shared<RecordingState>("state"))), not_built),
        command("begin_screen_recording", Task,
                args(shared<RecordingState>("state"), shared<TrackerSlot>("tracker"), OptText("audioDevice"),
                     OptBool("systemAudio")),
                not_built),
        command("stop_screen_recording", Task, args(shared<RecordingState>("state")), not_built),
        command("cancel_pending_recording", Task, args(shared<RecordingState>("state")), not_built),
        command("close_recording_overlay", Task, args(), not_built),
        command("get_recording_status", EventLoop, args(shared<RecordingState>("state")), not_built),
        command("get_video_path", EventLoop, args(shared<VideoPreviewState>("state")), not_built),
        command("read_recording_bytes", Task, args(Text("path")), not_built),
        command("copy_video_to_clipboard", Task, args(Text("path")), not_built),
        command("close_video_preview", Task, args(), not_built),
        command("list_audio_devices", Task, args(), not_built),
        command("system_audio_supported", EventLoop, args(), not_built),
        command("clear_recordings_cache", Task, args(), not_built),

        // Translation.
        command("translate_start", Task,
                args(shared<AuthManager>("auth"), shared<SettingsState>("settings"), Text("text"), OptText("model"),
                     OptText("prompt")),
                not_built),
        command("translate_image_blocks", Task,
                args(shared<AuthManager>("auth"), shared<SettingsState>("settings"), TextList("texts")), not_built),
        command("translate_copy", Task, args(shared<Database>("db"), Text("text")), not_built),
        command("translate_replace", Task, args(shared<SettingsState>("settings"), Text("text")), not_built),
        command("translate_get_settings", Task, args(shared<SettingsState>("settings")), not_built),
        command("translate_save_model", Task, args(shared<SettingsState>("settings"), Text("model")), not_built),
        command("resolve_translate_languages", Task,
                args(shared<SettingsState>("settings"), Text("first"), Text("second")), not_built),
        command("translate_get_models", EventLoop, args(), not_built),
        command("translate_hide_popup", EventLoop, args(), not_built),
        command("translate_popup_ready", EventLoop, args(), not_built),
        command("translate_set_pinned", EventLoop, args(Bool("pinned")), not_built),
        command("translate_resize", EventLoop, args(F64("width"), F64("height")), not_built),

        // Account and sync.
        command("auth_login", Task, args(shared<AuthManager>("auth"), Text("provider")), not_built),
        command("auth_logout", Task, args(shared<AuthManager>("auth"), shared<TrackerSlot>("tracker")), not_built),
        command("auth_handle_deeplink", Task, args(Text("url")), not_built),
        command("get_auth_status", Task, args(shared<AuthManager>("auth")), not_built),
        command("get_sync_status", Task,
                args(shared<AuthManager>("auth"), shared<SettingsState>("settings"), shared<SyncManager>("syncMgr")),
                not_built),
        command("setup_sync_encryption", Task,
                args(Text("password"), shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     shared<SyncManager>("syncMgr")),
                not_built),
        command("unlock_sync", Task,
                args(Text("password"), shared<AuthManager>("auth"), shared<SyncManager>("syncMgr")), not_built),
        command("reset_sync_encryption", Task,
                args(Text("newPassword"), shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     shared<SyncManager>("syncMgr"), shared<Database>("db")),
                not_built),
        command("disable_sync", Task, args(shared<SettingsState>("settings"), shared<SyncManager>("syncMgr")),
                not_built),
        command("trigger_sync", Task,
                args(shared<Database>("db"), shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     shared<SyncManager>("syncMgr"), shared<TrackerSlot>("tracker")),
                not_built),

        // Updates, diagnostics and usage tracking.
        command("check_update", Task, args(), not_built),
        command("download_update", Task, args(), not_built),
        command("install_update", Task, args(), not_built),
        command("get_update_status", Task, args(), not_built),
        command("upload_diagnostics", Task, args(OptText("message")), not_built),
        command("track_event", Task,
                args(shared<TrackerSlot>("tracker"), Text("eventName"), OptObject("properties")), not_built),
    };
}

namespace {

CommandDispatcher::Spawn or_task_pool(CommandDispatcher::Spawn spawn) {
    if (spawn) return spawn;
    return [](std::function<void()> job) { fw::task_pool().post(std::move(job)); };
}

}  // namespace

std::shared_ptr<CommandDispatcher> make_command_dispatcher(CommandDispatcher::Spawn spawn) {
    return std::make_shared<CommandDispatcher>(application_commands(), or_task_pool(std::move(spawn)));
}

fw::InvokeHandler make_invoke_handler(std::shared_ptr<const fw::StateRegistry> registry,
                                      CommandDispatcher::Spawn spawn) {
    return as_invoke_handler(std::make_shared<const CommandDispatcher>(application_commands(), std::move(registry),
                                                                       or_task_pool(std::move(spawn))));
}

}  // namespace larkspurnote
