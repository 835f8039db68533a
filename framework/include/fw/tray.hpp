#pragma once
// Icons in the desktop's status area (status-notifier items), each with its menu, looked up by id. A chosen menu
// item's id goes to the application's menu listeners (AppHandle::on_menu_event). Clicking the icon opens its menu.
#include "fw/app.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// One line of a tray menu: an item, or a separator when the id is empty.
struct TrayMenuEntry {
    std::string id;
    std::string text;
    bool enabled = true;

    static TrayMenuEntry separator() { return {}; }
    bool is_separator() const { return id.empty(); }
    bool operator==(const TrayMenuEntry&) const = default;
};
using TrayMenu = std::vector<TrayMenuEntry>;

struct TrayIconConfig {
    std::string id;
    // The folder the status-notifier host reads the icon images from, as "<name>.png".
    std::filesystem::path icon_folder;
    std::string icon_name;
    TrayMenu menu;
};

// Every method may be called from any thread; the work runs on the main thread.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual const std::string& id() const = 0;
    // Queues a switch to another image of the icon folder; switches queued from one thread happen in their order.
    // Returns at once, so a caller may hold a lock that the main thread also takes.
    virtual void set_icon(const std::string& icon_name) = 0;
    // Replaces the menu and returns once it is in place.
    virtual void set_menu(const TrayMenu& menu) = 0;
};
using TrayIconPtr = std::shared_ptr<TrayIcon>;

// Builds and shows the icon; it lives as long as the application. Throws std::runtime_error when the id is taken or
// the icon cannot be made.
TrayIconPtr build_tray_icon(AppHandle& app, const TrayIconConfig& config);

// Keeps an icon made without the desktop (a stand-in) under its id, where tray_icon_by_id finds it. Throws
// std::runtime_error when the id is taken.
void keep_tray_icon(AppHandle& app, TrayIconPtr icon);

// The icon built under the id, or null.
TrayIconPtr tray_icon_by_id(AppHandle& app, std::string_view id);

}  // namespace fw
