#include "capture/standins.hpp"

#include "logging/logging.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace larkspurnote {

namespace {

void not_available(std::string_view target, std::string_view what) {
    log_info(target, "{} is not available in this build yet", what);
}

std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<AuthSession> read_saved_session(const std::filesystem::path& data_dir) {
    std::ifstream in(data_dir / "auth_session.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const auto value = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return std::nullopt;
    auto session_id = text_field(value, "session_id");
    auto mirel_id = text_field(value, "mirel_id");
    auto email = text_field(value, "email");
    auto user_name = text_field(value, "user_name");
    if (!session_id || !mirel_id || !email || !user_name) return std::nullopt;
    auto provider = value.find("provider");
    if (provider != value.end() && !provider->is_null() && !provider->is_string()) return std::nullopt;
    return AuthSession{*session_id, *mirel_id, *email, *user_name, text_field(value, "provider")};
}

std::shared_ptr<placeholder::AuthManager> make_auth_manager(std::optional<AuthSession>, const std::filesystem::path&) {
    return std::make_shared<placeholder::AuthManager>();
}

std::shared_ptr<placeholder::SyncManager> make_sync_manager(std::string) {
    return std::make_shared<placeholder::SyncManager>();
}

std::shared_ptr<placeholder::TrackerSlot> init_tracker(const placeholder::AuthManager&) {
    return std::make_shared<placeholder::TrackerSlot>();
}

void track_app_launched(const placeholder::TrackerSlot&) {
    not_available("larkspurnote_lib::tracking", "[Tracking] Usage events");
}

void upload_crash_reports(const placeholder::TrackerSlot&) {
    not_available("larkspurnote_lib::tracking", "[Crash] Crash-report upload");
}

void restore_session_on_startup(fw::AppHandle&, const placeholder::AuthManager&) {
    not_available("larkspurnote_lib::auth", "[Auth] Session validation");
}

void flush_tracker_on_exit(placeholder::TrackerSlot&) {}

void complete_deep_link_login(fw::AppHandle&, const placeholder::AuthManager&, const std::string&) {
    not_available("larkspurnote_lib::auth", "[Auth] Sign-in completion");
}

void enable_click_through(fw::AppHandle&, const std::string&) {}

void exclude_from_capture(fw::AppHandle&, const std::string&) {}

void run_update_schedule(fw::AppHandle&) {
    not_available("larkspurnote_lib::update", "[Update] The update check");
}

void sync_on_panel_show(fw::AppHandle&) {}

void area_selection_task(fw::AppHandle&) { not_available("larkspurnote_lib::screenshot", "[Screenshot] Area selection"); }

Status start_area_selection(fw::AppHandle&) {
    return Status::failure("area selection is not available in this build yet");
}

void recording_hotkey_task(fw::AppHandle&) {
    not_available("larkspurnote_lib::screen_recording", "[Recording] Screen recording");
}

void scroll_capture_hotkey_task(fw::AppHandle&) {
    not_available("larkspurnote_lib::scroll_capture", "[ScrollCapture] Scrolling capture");
}

void screenshot_to_editor_with_tool(fw::AppHandle&) {
    not_available("larkspurnote_lib::screenshot", "[Screenshot] The external-tool screenshot");
}

void toggle_recording(fw::AppHandle&) {
    not_available("larkspurnote_lib::screen_recording", "[Recording] Screen recording");
}

void toggle_scroll_capture(fw::AppHandle&) {
    not_available("larkspurnote_lib::scroll_capture", "[ScrollCapture] Scrolling capture");
}

void on_selection_translate_hotkey(fw::AppHandle&) {
    not_available("larkspurnote_lib::translate::handler", "[Translate] Selection translation");
}

void on_silent_translate_hotkey(fw::AppHandle&) {
    not_available("larkspurnote_lib::translate::handler", "[Translate] Silent translation");
}

void enqueue_tracking_event(const placeholder::TrackerSlot&, std::string_view event,
                            const std::optional<TrackingProperties>&) {
    log_debug("larkspurnote_lib::tracking", "[Tracking] Usage event {} dropped: tracking is not available yet", event);
}

UpdateStatus update_status_snapshot(const placeholder::UpdateService&) { return {}; }

// Nothing is ever downloaded without the updater, so this is its answer for that case.
Status install_downloaded_update(placeholder::UpdateService&, fw::AppHandle&) {
    return Status::failure("No update downloaded");
}

}  // namespace larkspurnote
