#pragma once
// The six global hotkeys on the X11 hotkey service: their registration at start-up, the re-registration when the
// settings change them, and the Wayland detection that decides whether the portal task runs as well. What a hotkey
// does is not known here: the caller hands in each role's handler.
#include "base/status.hpp"
#include "settings/hotkey_role.hpp"
#include "settings/settings.hpp"

#include <fw/global_shortcut.hpp>

#include <functional>
#include <optional>
#include <string>

namespace larkspurnote {

// Whether the session is Wayland: XDG_SESSION_TYPE decides when it is set ("wayland" in any letter case), else
// whether WAYLAND_DISPLAY is set at all.
bool wayland_session_from(const std::function<const char*(const char*)>& getenv);

// The same for this process, computed once.
bool is_wayland();

// Moves a hotkey from old_text to new_text. Equal texts change nothing; an old text that parses is unregistered
// (a failure is ignored); a new text that does not parse is logged and left unregistered. Returns the service's
// error text when registering the new one fails.
Status reregister_shortcut(fw::GlobalShortcuts& shortcuts, const std::string& old_text,
                                               const std::string& new_text, fw::ShortcutHandler handler);

// The handler a role's hotkey is registered with.
using HotkeyHandlers = std::function<fw::ShortcutHandler(HotkeyRole role)>;

// Registers the six hotkeys of the loaded settings: panel, screenshot, recording, scroll capture, then the two
// translation hotkeys. Nothing here makes the start-up fail: a hotkey that cannot be used is logged and skipped, the
// panel's at ERROR level (only the tray is left to open the panel), the others as warnings.
void register_startup_hotkeys(fw::GlobalShortcuts& shortcuts, const Settings& settings,
                              const HotkeyHandlers& handler_for);

}  // namespace larkspurnote
