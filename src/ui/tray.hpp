#pragma once
// The tray icon and its menu in the interface language: built once at start-up, then looked up by its id to follow
// language changes and the updater's status (a red badge and a restart item once an update is downloaded).
#include "base/status.hpp"

#include <fw/app.hpp>
#include <fw/tray.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kTrayId = "larkspurnote-tray";

struct TrayUpdateStatus {
    bool ready = false;  // a downloaded update waits for its restart
    std::optional<std::string> version;
};

// What the tray needs of the updater, which lives in an area above it: the updater hands these in at start-up.
// Without them (or before) the tray shows no update.
struct TrayUpdater {
    std::function<TrayUpdateStatus()> status;
    // Installs the downloaded update and restarts; fails with the error text when it cannot.
    std::function<Status()> install;
};

// The version line (greyed) or, once an update is ready, the restart item; then show/hide, user guide, settings
// and quit, in the current interface language.
fw::TrayMenu tray_menu_entries(bool update_ready, const std::optional<std::string>& update_version,
                               std::string_view app_version);

// Installs the menu on the icon; the error text when that failed (the old menu then stays).
Status build_tray_menu(fw::AppHandle& app, fw::TrayIcon& icon, bool update_ready,
                       const std::optional<std::string>& update_version);

// Start-up: writes the icon images into `icon_folder`, builds the icon with the idle menu, keeps the updater's hook
// and routes menu choices to on_tray_menu_event. Throws std::runtime_error: the start-up cannot go on without the
// tray.
void build_tray(fw::AppHandle& app, const std::filesystem::path& icon_folder, TrayUpdater updater);

// Renews the menu's texts after a language change, keeping what the updater's status says. Waits for the updater's
// status; does nothing before the tray exists.
void rebuild_tray_menu(fw::AppHandle& app);

// Switches between the normal and the badge image and rebuilds the menu; called on every update-status change.
void set_tray_icon_badge(fw::AppHandle& app, bool badge, bool update_ready,
                         const std::optional<std::string>& update_version);

// What a chosen menu item does. Sees the ids of every native menu of the application; unknown ids are ignored.
void on_tray_menu_event(fw::AppHandle& app, const std::string& item_id);

// The restart item: installs the downloaded update; when that fails, says why in the log and opens the settings.
void install_update_from_tray(fw::AppHandle& app);

}  // namespace larkspurnote
