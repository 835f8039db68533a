#pragma once
// What each global hotkey does, in one table for every way a press arrives: the X11 hotkeys registered at start-up,
// the same hotkeys registered again once the settings changed them, and the Wayland portal's activations. The
// hotkey layer only says which hotkey fired; what runs, and on which thread, is decided here.
#include "base/threads.hpp"
#include "settings/hotkey_role.hpp"
#include "settings/settings.hpp"

#include <fw/app.hpp>
#include <fw/global_shortcut.hpp>

#include <functional>
#include <string>

namespace larkspurnote {

// How a press arrived; the capture hotkeys act differently on each.
enum class HotkeySource { Startup, AfterChange, Portal };

// Starts threads through `spawn`; a thread that cannot start is logged at ERROR level and that one press is dropped,
// the hotkey itself stays in force.
ThreadStarter hotkey_thread_starter(ThreadSpawner spawn);

// The hotkeys' thread starter on the system's threads.
bool start_hotkey_thread(const std::string& name, std::function<void()> body);

// Runs the action of one press. The panel and translation hotkeys act at once; a capture only starts a short-lived
// named thread that hands it to the runtime (the rebound screenshot hotkey's thread runs the external tool itself),
// so the thread the press arrives on never waits for a capture.
void run_hotkey_action(fw::AppHandle& app, HotkeyRole role, HotkeySource source, const ThreadStarter& start_thread);

// The X11 handler of a hotkey: its action on key press only.
fw::ShortcutHandler hotkey_handler(HotkeyRole role, HotkeySource source,
                                   ThreadStarter start_thread = start_hotkey_thread);

// Start-up: on a Wayland session the portal task for the panel and capture hotkeys, then the six X11 hotkeys.
void start_hotkeys(fw::AppHandle& app, const Settings& settings);

}  // namespace larkspurnote
