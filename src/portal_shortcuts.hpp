#pragma once
// What the rest of the application shares with the Wayland shortcut task: the four hotkey texts it binds and the
// two set-once channels that carry new texts to it.
#include <fw/runtime.hpp>

#include <string>
#include <string_view>

namespace larkspurnote {

struct ShortcutConfig {
    std::string toggle_panel;
    std::string screenshot;
    std::string recording;
    std::string scroll_capture;
    bool operator==(const ShortcutConfig&) const = default;
};

using ShortcutConfigChannel = fw::Channel<ShortcutConfig>;

struct ShortcutChannels {
    // Set by the start-up on a Wayland session; read by the portal task.
    fw::OnceSlot<ShortcutConfigChannel> portal_shortcuts_channel;
    // Set by the portal task once it has fallen back to GNOME key bindings.
    fw::OnceSlot<ShortcutConfigChannel> gsettings_shortcuts_channel;
};

// The trigger the portal is asked for: "Shift+CmdOrCtrl+V" -> "SHIFT+CTRL+v", "Alt+F2" -> "ALT+F2".
std::string to_portal_trigger(std::string_view hotkey);

// The process's channels.
ShortcutChannels& shortcut_channels();

// Hands new texts to the task that binds them: the GNOME fallback when it runs, else the portal task, else nobody.
// A channel whose receiver is gone drops the texts.
void send_shortcut_config(const ShortcutChannels& channels, const ShortcutConfig& config);

}  // namespace larkspurnote
