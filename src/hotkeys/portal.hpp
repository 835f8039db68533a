#pragma once
// The Wayland shortcut task: it binds the panel and capture hotkeys through the desktop portal's GlobalShortcuts
// interface, says which hotkey fired on each activation and rebinds when the settings change them. When the portal
// cannot be used or its session ends it writes GNOME custom key bindings instead, for the rest of the process.
#include "base/threads.hpp"
#include "hotkeys/portal_client.hpp"
#include "hotkeys/shortcut_config.hpp"
#include "settings/hotkey_role.hpp"
#include "settings/settings.hpp"

#include <fw/runtime.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

using ShortcutConfigChannel = fw::Channel<ShortcutConfig>;

struct ShortcutChannels {
    // Set by the start-up on a Wayland session; read by the portal task.
    fw::OnceSlot<ShortcutConfigChannel> portal_shortcuts_channel;
    // Set by the portal task once it has fallen back to GNOME key bindings.
    fw::OnceSlot<ShortcutConfigChannel> gsettings_shortcuts_channel;
};

// The trigger the portal is asked for: "Shift+CmdOrCtrl+V" -> "SHIFT+CTRL+v", "Alt+F2" -> "ALT+F2".
std::string to_portal_trigger(std::string_view hotkey);

// The shortcuts to bind, in binding order, each with its description and preferred trigger; empty texts left out.
std::vector<PortalShortcut> portal_shortcut_list(const ShortcutConfig& config);

// The process's channels.
ShortcutChannels& shortcut_channels();

// Hands new texts to the task that binds them: the GNOME fallback when it runs, else the portal task, else nobody.
// A channel whose receiver is gone drops the texts.
void send_shortcut_config(const ShortcutChannels& channels, const ShortcutConfig& config);

// Writes GNOME key bindings for a configuration; blocking, so the task runs it on the blocking pool.
using GnomeKeybindingWriter = std::function<void(const ShortcutConfig&)>;

// Binds the configuration in the session. A failed call or a refused bind is logged and the configuration goes to
// GNOME key bindings instead; the session carries on either way.
void bind_portal_shortcuts(PortalShortcutsSession& session, const ShortcutConfig& config,
                           const GnomeKeybindingWriter& write_gnome_keybindings);

// What the task calls with the role of each activation; it runs on the task's thread and should not wait long.
using HotkeyFired = std::function<void(HotkeyRole role)>;

// Says which hotkey an activation's shortcut id stands for. An unknown id is logged and ignored.
void dispatch_portal_activation(const std::string& shortcut_id, const HotkeyFired& fired);

// What the task works with; the other run_portal_shortcuts uses the real portal and gsettings.
struct PortalShortcutsEnvironment {
    std::function<std::unique_ptr<GlobalShortcutsPortal>()> connect;
    GnomeKeybindingWriter write_gnome_keybindings;
    std::function<void(const std::string& shortcut_id)> dispatch;
    ShortcutChannels* channels = nullptr;
};

// The task: Connecting, then Session while the portal session lives, then Fallback until the GNOME channel closes
// (never, in the application). Returns only then.
void run_portal_shortcuts(const PortalShortcutsEnvironment& environment, ShortcutConfig initial,
                          ShortcutConfigChannel receiver);
void run_portal_shortcuts(HotkeyFired fired, ShortcutConfig initial, ShortcutConfigChannel receiver);

// A detached named thread on the system's threads.
void spawn_detached_thread(const std::string& name, std::function<void()> body);

// On a Wayland session: opens the channel to the portal task and starts the task on its own thread with the panel
// and capture hotkeys of the loaded settings. A task that cannot start is logged at ERROR level and the start-up goes
// on with the X11 hotkeys alone.
void start_portal_shortcuts(const Settings& settings, HotkeyFired fired,
                            const ThreadSpawner& spawn = spawn_detached_thread);

}  // namespace larkspurnote
