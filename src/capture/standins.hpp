#pragma once
// Operations the start-up sequence calls whose own modules are not in this build yet. Each keeps the signature its
// module will have and only says, once, that the feature is not available: none of them pretends to succeed.
#include "account/standins.hpp"
#include "base/status.hpp"
#include "tracking/properties.hpp"

#include <fw/app.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// The saved login, read from auth_session.json (none when missing, unreadable or not such a record).
struct AuthSession {
    std::string session_id;
    std::string mirel_id;
    std::string email;
    std::string user_name;
    std::optional<std::string> provider;
};
std::optional<AuthSession> read_saved_session(const std::filesystem::path& data_dir);

std::shared_ptr<placeholder::AuthManager> make_auth_manager(std::optional<AuthSession> session,
                                                            const std::filesystem::path& data_dir);
std::shared_ptr<placeholder::SyncManager> make_sync_manager(std::string api_base);
std::shared_ptr<placeholder::TrackerSlot> init_tracker(const placeholder::AuthManager& auth);

void track_app_launched(const placeholder::TrackerSlot& tracker);
void upload_crash_reports(const placeholder::TrackerSlot& tracker);
void restore_session_on_startup(fw::AppHandle& app, const placeholder::AuthManager& auth);
void flush_tracker_on_exit(placeholder::TrackerSlot& tracker);
void complete_deep_link_login(fw::AppHandle& app, const placeholder::AuthManager& auth, const std::string& url);
void enable_click_through(fw::AppHandle& app, const std::string& label);
void exclude_from_capture(fw::AppHandle& app, const std::string& label);
void run_update_schedule(fw::AppHandle& app);
void sync_on_panel_show(fw::AppHandle& app);

// What the capture hotkeys start: the tasks the start-up handlers hand to the runtime, the external-tool
// screenshot the rebound screenshot hotkey runs on its own thread, and the toggles of the rebound handlers.
void area_selection_task(fw::AppHandle& app);
// Starts a region screenshot's area selection; fails with the error text when it cannot.
Status start_area_selection(fw::AppHandle& app);
void recording_hotkey_task(fw::AppHandle& app);
void scroll_capture_hotkey_task(fw::AppHandle& app);
void screenshot_to_editor_with_tool(fw::AppHandle& app);
void toggle_recording(fw::AppHandle& app);
void toggle_scroll_capture(fw::AppHandle& app);

// The translation hotkeys' handlers, called on key press.
void on_selection_translate_hotkey(fw::AppHandle& app);
void on_silent_translate_hotkey(fw::AppHandle& app);

// Queues one usage event; until the tracker exists it is dropped, with a debug line naming it.
void enqueue_tracking_event(const placeholder::TrackerSlot& tracker, std::string_view event,
                            const std::optional<TrackingProperties>& properties = std::nullopt);

// What the tray reads of the updater's status: whether a package is downloaded and ready, and its version.
struct UpdateStatus {
    bool downloaded = false;
    std::optional<std::string> version;
};
UpdateStatus update_status_snapshot(const placeholder::UpdateService& updates);
// Installs the downloaded update and restarts; fails with the error text when it cannot.
Status install_downloaded_update(placeholder::UpdateService& updates, fw::AppHandle& app);

}  // namespace larkspurnote
