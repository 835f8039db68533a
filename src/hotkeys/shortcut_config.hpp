#pragma once
// The hotkey texts the Wayland shortcut task binds (through the portal, or as GNOME key bindings): the panel
// hotkey and the three capture hotkeys. The translation hotkeys are X11 only.
#include "settings/settings.hpp"

#include <string>

namespace larkspurnote {

struct ShortcutConfig {
    std::string toggle_panel;
    std::string screenshot;
    std::string recording;
    std::string scroll_capture;
    bool operator==(const ShortcutConfig&) const = default;
};

inline ShortcutConfig shortcut_config(const Settings& settings) {
    return {settings.hotkey, settings.screenshot_hotkey, settings.recording_hotkey, settings.scroll_capture_hotkey};
}

}  // namespace larkspurnote
