#pragma once
// The Wayland shortcut task: it binds the panel and capture hotkeys through the desktop portal's GlobalShortcuts
// interface, runs the matching action on each activation and rebinds when the settings change them. When the portal
// cannot be used or its session ends it writes GNOME custom key bindings instead, for the rest of the process.
#include "ui/panel_visibility.hpp"
#include "hotkeys/portal_client.hpp"
#include "hotkeys/shortcut_config.hpp"

#include <fw/app.hpp>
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

// Runs the action of an activation: the panel toggle at once, a capture on a short-lived named thread that hands
// it to the runtime. An unknown id is logged and ignored.
void dispatch_portal_activation(fw::AppHandle& app, const std::string& shortcut_id, const ThreadStarter& start_thread);

// What the task works with; the defaults of run_portal_shortcuts are the real portal, gsettings and actions.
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
void run_portal_shortcuts(fw::AppHandle& app, ShortcutConfig initial, ShortcutConfigChannel receiver);

// The actions of the capture shortcuts, run as runtime tasks.
void portal_screenshot_task(fw::AppHandle& app);
void portal_recording_task(fw::AppHandle& app);
void portal_scroll_capture_task(fw::AppHandle& app);

}  // namespace larkspurnote
