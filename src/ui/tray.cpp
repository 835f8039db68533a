/*
 * Builds the tray icon, keeps its menu and image in step with the update status, and carries out
 * the chosen menu items. build_tray stores the updater's hooks in the application state before it
 * creates the icon; later calls look the icon up by kTrayId and read the hooks back from there.
 * The ids given out by tray_menu_entries come back to on_tray_menu_event, so an id changed in one
 * must be changed in the other. Opening windows and installing are handed to fw::spawn instead of
 * being done inside the menu handler.
 */
#include "ui/tray.hpp"

#include "base/i18n.hpp"
#include "desktop/private_fs.hpp"
#include "logging/logging.hpp"
#include "ui/panel_visibility.hpp"
#include "ui/tray_icons.hpp"
#include "ui/windows.hpp"

#include <fw/runtime.hpp>

#include <mutex>
#include <stdexcept>

namespace larkspurnote {

namespace {

constexpr std::string_view kUiTrayLog = "larkspurnote_lib::tray";

// Serialises image changes: the updater may report several status changes in a row from different tasks.
std::mutex& tray_icon_lock() {
    static std::mutex lock;
    return lock;
}

// Falls back to a default status, not ready and without a version, when no hooks are stored yet or
// the status function is empty. The menu then shows the plain version line.
TrayUpdateStatus current_update_status(fw::AppHandle& app) {
    auto updater = app.state().try_get<TrayUpdater>();
    return updater && updater->status ? updater->status() : TrayUpdateStatus{};
}

}  // namespace

fw::TrayMenu tray_menu_entries(bool update_ready, const std::optional<std::string>& update_version,
                               std::string_view app_version) {
    // Only this first entry varies. Ready with version "2.1.0" gives an enabled update_restart
    // item naming 2.1.0, and ready without a version uses the text that names none. When not
    // ready, update_version is ignored and app_version is shown.
    fw::TrayMenuEntry first;
    if (update_ready) {
        first = {"update_restart",
                 update_version ? i18n_t("tray.restartToUpdate", {{"version", *update_version}})
                                : i18n_t("tray.restartToUpdateNoVersion"),
                 true};
    } else {
        first = {"version_info", i18n_t("tray.version", {{"version", app_version}}), false};
    }
    return {
        first,
        fw::TrayMenuEntry::separator(),
        {"toggle", i18n_t("tray.showHide")},
        {"user_guide", i18n_t("tray.userGuide")},
        {"settings", i18n_t("tray.settings")},
        fw::TrayMenuEntry::separator(),
        {"quit", i18n_t("tray.quit")},
    };
}

Status build_tray_menu(fw::AppHandle& app, fw::TrayIcon& icon, bool update_ready,
                       const std::optional<std::string>& update_version) {
    try {
        icon.set_menu(tray_menu_entries(update_ready, update_version, app.package().version));
        return Status::success();
    } catch (const std::exception& error) {
        return Status::failure(error.what());
    }
}

void build_tray(fw::AppHandle& app, const std::filesystem::path& icon_folder, TrayUpdater updater) {
    const auto menu = tray_menu_entries(false, std::nullopt, app.package().version);
    // The normal image must decode and both files must be written before the icon is created by
    // name from that folder. The badge image is not tested here but at each switch in
    // set_tray_icon_badge.
    if (!tray_icon_decodes(false)) throw std::runtime_error("failed to build tray icon");
    if (auto error = write_tray_icon_files(icon_folder)) {
        throw std::runtime_error(fmt::format("failed to build tray icon: {}", os_error_text(error)));
    }
    app.state().manage(std::make_shared<TrayUpdater>(std::move(updater)));
    // The handler keeps a reference to app, so app must outlive the icon's menu events.
    app.on_menu_event([&app](const std::string& item_id) { on_tray_menu_event(app, item_id); });
    fw::build_tray_icon(app, {std::string(kTrayId), icon_folder, std::string(tray_icon_name(false)), menu});
}

void rebuild_tray_menu(fw::AppHandle& app) {
    auto icon = fw::tray_icon_by_id(app, kTrayId);
    if (!icon) return;
    // The status is asked for anew, so a language change while an update is ready keeps the
    // restart item.
    const TrayUpdateStatus status = current_update_status(app);
    (void)build_tray_menu(app, *icon, status.ready, status.version);
}

void set_tray_icon_badge(fw::AppHandle& app, bool badge, bool update_ready,
                         const std::optional<std::string>& update_version) {
    auto icon = fw::tray_icon_by_id(app, kTrayId);
    if (!icon) {
        log_warn(kUiTrayLog, "[Tray] Could not find tray icon with id '{}'", kTrayId);
        return;
    }
    {
        // The lock covers only the decode test and the image switch; it is released before the
        // menu is rebuilt.
        std::lock_guard lock(tray_icon_lock());
        // An image that does not decode leaves the current one in place, and the menu is still
        // rebuilt.
        if (tray_icon_decodes(badge)) {
            try {
                icon->set_icon(std::string(tray_icon_name(badge)));
            } catch (const std::exception& error) {
                // The menu below still says what the badge would have.
                log_warn(kUiTrayLog, "[Tray] Could not switch the icon image: {}", error.what());
            }
        }
    }
    (void)build_tray_menu(app, *icon, update_ready, update_version);
}

void on_tray_menu_event(fw::AppHandle& app, const std::string& item_id) {
    log_info(kUiTrayLog, "[Tray] Menu event: {}", item_id);
    // Opening a window first waits for the one it replaces to close, which needs the event loop this runs on.
    if (item_id == "quit") {
        app.exit(0);
    } else if (item_id == "toggle") {
        toggle_window(app);
    } else if (item_id == "settings") {
        fw::spawn([&app] { open_settings(app); });
    } else if (item_id == "user_guide") {
        fw::spawn([&app] {
            (void)open_user_guide(app);
            // Does nothing when the guide could not be built and no window holds the label.
            show_and_focus_window(app, "user-guide");
        });
    } else if (item_id == "update_restart") {
        log_info(kUiTrayLog, "[Tray] User clicked 'Restart to Update' — installing...");
        fw::spawn([&app] { install_update_from_tray(app); });
    }
}

void install_update_from_tray(fw::AppHandle& app) {
    auto updater = app.state().try_get<TrayUpdater>();
    // A missing install hook is turned into a failed Status, so it takes the same path as a failed
    // install: an error in the log, then the settings window.
    const Status installed =
        updater && updater->install ? updater->install() : Status::failure("No update downloaded");
    if (installed.succeeded()) return;
    log_error(kUiTrayLog, "[Tray] Install failed: {}", installed.error());
    open_settings(app);
}

}  // namespace larkspurnote
