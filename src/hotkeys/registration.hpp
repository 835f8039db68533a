#pragma once
// The six global hotkeys: their handlers, the registration at start-up, the re-registration when the settings
// change them, and the Wayland detection that decides whether the portal task runs as well.
#include "base/status.hpp"
#include "ui/panel_visibility.hpp"
#include "settings/hotkey_role.hpp"
#include "settings/settings.hpp"

#include <fw/app.hpp>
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

// The capture hotkeys act differently once the settings have changed them.
enum class HotkeyStage { Startup, AfterChange };

// Starts a detached named thread; the default logs a thread that cannot start and drops that one activation.
bool start_hotkey_thread(const std::string& name, std::function<void()> body);

// The handler of a hotkey. Every handler acts on key press only. The capture handlers only start a short-lived
// named thread that hands the action to the runtime, so the main loop never waits for a capture.
fw::ShortcutHandler hotkey_handler(HotkeyRole role, HotkeyStage stage,
                                   ThreadStarter start_thread = start_hotkey_thread);

// Moves a hotkey from old_text to new_text. Equal texts change nothing; an old text that parses is unregistered
// (a failure is ignored); a new text that does not parse is logged and left unregistered. Fails with the service's
// error text when registering the new one fails.
Status reregister_shortcut(fw::GlobalShortcuts& shortcuts, const std::string& old_text, const std::string& new_text,
                           fw::ShortcutHandler handler);

// Registers the six hotkeys of the loaded settings with their start-up handlers: panel, screenshot, recording,
// scroll capture, then the two translation hotkeys. Nothing here makes the start-up fail: a hotkey that cannot be
// used is logged and skipped.
void register_startup_hotkeys(fw::GlobalShortcuts& shortcuts, const Settings& settings,
                              ThreadStarter start_thread = start_hotkey_thread);

// On a Wayland session: opens the channel to the portal task and starts the task with the four hotkey texts.
void start_portal_shortcuts(fw::AppHandle& app, const Settings& settings);

}  // namespace larkspurnote
