/*
 * Maps a hotkey press to its action and to the thread that runs it. A press enters through
 * hotkey_handler or the portal callback, run_hotkey_action looks up the table row by role and the
 * column by source, and the Run value found there decides how the action is started. Threads are
 * started through a ThreadStarter passed along the way, which reports failure as false and does
 * not throw. The table is constant, so presses share no mutable state here.
 */
#include "app/hotkey_actions.hpp"

#include "capture/area_selection.hpp"
#include "capture/recording_hotkey.hpp"
#include "capture/screenshot_tool.hpp"
#include "capture/scroll_capture.hpp"
#include "hotkeys/portal.hpp"
#include "hotkeys/registration.hpp"
#include "logging/logging.hpp"
#include "translate/handler.hpp"
#include "translate/silent.hpp"
#include "ui/panel_visibility.hpp"

#include <fw/runtime.hpp>

#include <string_view>
#include <system_error>

namespace larkspurnote {
namespace {

constexpr std::string_view kAppHotkeyActionsLog = "larkspurnote_lib";

using AppAction = void (*)(fw::AppHandle&);
// An action that runs on the press's thread and starts its own named thread for what may take long.
using StartingAction = void (*)(fw::AppHandle&, const ThreadStarter&);

enum class Run {
    Nothing,    // the hotkey is not bound this way
    AtOnce,     // on the thread the press arrives on
    HandOff,    // a short-lived named thread hands the action to the runtime and ends
    OwnThread,  // a short-lived named thread runs the action itself
    Starting,   // on the thread the press arrives on, with the thread starter
};

// `run` tells which other members count: `thread` for HandOff and OwnThread, `starting` for
// Starting alone, where `action` is null. The helpers below keep these combinations valid, so
// build actions through them.
struct Action {
    Run run;
    AppAction action;
    std::string_view thread;
    std::string_view pressed_line;  // logged on each press when set
    StartingAction starting = nullptr;
};

constexpr Action at_once(AppAction action) { return {Run::AtOnce, action, {}, {}}; }

constexpr Action starting(StartingAction action) { return {Run::Starting, nullptr, {}, {}, action}; }

constexpr Action hand_off(AppAction action, std::string_view thread, std::string_view pressed_line = {}) {
    return {Run::HandOff, action, thread, pressed_line};
}

constexpr Action on_own_thread(AppAction action, std::string_view thread) {
    return {Run::OwnThread, action, thread, {}};
}

constexpr Action not_bound() { return {Run::Nothing, nullptr, {}, {}}; }

// One table row: a role with one action for each HotkeySource. A new source needs a column here
// and a case in action_of.
struct HotkeyActions {
    HotkeyRole role;
    Action startup;
    Action after_change;
    Action portal;
};

// Nobody waits for a result once the runtime runs this, so a failed start can only be logged.
void portal_screenshot_task(fw::AppHandle& app) {
    if (const Status started = start_area_selection(app); started.failed()) {
        log_error("larkspurnote_lib::portal_shortcuts::linux", "[PortalShortcuts] Screenshot failed: {}", started.error());
    }
}

// The portal binds only the panel and capture hotkeys.
constexpr HotkeyActions kHotkeyActions[] = {
    {HotkeyRole::Panel, at_once(toggle_window), at_once(toggle_window), at_once(toggle_window)},
    {HotkeyRole::Screenshot, hand_off(area_selection_task, "screenshot-hk", "[Screenshot] Hotkey pressed!"),
     on_own_thread(screenshot_tool_to_clipboard, "screencap-tool"), hand_off(portal_screenshot_task, "portal-shot")},
    {HotkeyRole::Recording, hand_off(recording_hotkey_task, "recording-hk", "[Recording] Hotkey pressed!"),
     hand_off(toggle_recording, "rec-hotkey"), hand_off(toggle_recording, "portal-rec")},
    {HotkeyRole::ScrollCapture,
     hand_off(scroll_capture_hotkey_task, "scrollcap-hk", "[ScrollCapture] Hotkey pressed!"),
     hand_off(toggle_scroll_capture, "scrcap-hotkey"), hand_off(toggle_scroll_capture, "portal-scrcap")},
    {HotkeyRole::TranslateSelection, starting(on_selection_translate_hotkey), starting(on_selection_translate_hotkey),
     not_bound()},
    {HotkeyRole::TranslateSilent, starting(on_silent_translate_hotkey), starting(on_silent_translate_hotkey),
     not_bound()},
};

// Returns the first row that matches the role. A role without a row, like a translation hotkey
// from the portal, ends up as not_bound, which makes the press a no-op.
Action action_of(HotkeyRole role, HotkeySource source) {
    for (const auto& row : kHotkeyActions) {
        if (row.role != role) continue;
        switch (source) {
            case HotkeySource::Startup: return row.startup;
            case HotkeySource::AfterChange: return row.after_change;
            case HotkeySource::Portal: return row.portal;
        }
    }
    return not_bound();
}

}  // namespace

ThreadStarter hotkey_thread_starter(ThreadSpawner spawn) {
    return [spawn = std::move(spawn)](const std::string& name, std::function<void()> body) {
        // std::thread reports that no thread could be started as std::system_error; other
        // exceptions pass on to the caller.
        try {
            spawn(name, std::move(body));
            // Means that the thread was started, not that the body has finished.
            return true;
        } catch (const std::system_error& error) {
            log_error(kAppHotkeyActionsLog, "[Shortcuts] cannot start thread {}, this hotkey press is dropped: {}", name,
                      error.what());
            return false;
        }
    };
}

bool start_hotkey_thread(const std::string& name, std::function<void()> body) {
    return hotkey_thread_starter(spawn_detached_thread)(name, std::move(body));
}

// The thread bodies keep a reference to `app` after this function returns, so the handle must
// outlive them. For example, Screenshot from Startup logs its line and starts "screenshot-hk",
// which spawns area_selection_task on the runtime; from AfterChange it logs no line, and
// "screencap-tool" runs the external tool itself.
void run_hotkey_action(fw::AppHandle& app, HotkeyRole role, HotkeySource source, const ThreadStarter& start_thread) {
    const Action action = action_of(role, source);
    // Logged before any thread is started, so the press is on record even if it is then dropped.
    if (!action.pressed_line.empty()) log_info(kAppHotkeyActionsLog, "{}", action.pressed_line);
    const std::string thread(action.thread);
    // A thread that cannot start is logged by the starter; this one press is dropped.
    switch (action.run) {
        case Run::Nothing:
            return;
        case Run::AtOnce:
            action.action(app);
            return;
        case Run::HandOff:
            (void)start_thread(thread, [&app, task = action.action] { fw::spawn([&app, task] { task(app); }); });
            // Only the function pointer and the handle's reference are captured, as `action` is a
            // local that is gone when the thread runs.
            return;
        case Run::OwnThread:
            (void)start_thread(thread, [&app, task = action.action] { task(app); });
            return;
        case Run::Starting:
            // The action gets the same starter, so its own threads fail in the same logged way.
            action.starting(app, start_thread);
            return;
    }
}

fw::ShortcutHandler hotkey_handler(HotkeyRole role, HotkeySource source, ThreadStarter start_thread) {
    return [role, source, start_thread = std::move(start_thread)](fw::AppHandle& app, const fw::Shortcut&,
                                                                  fw::ShortcutState state) {
        // Releases are ignored; otherwise one tap would run a toggle twice and undo it.
        if (state == fw::ShortcutState::Pressed) run_hotkey_action(app, role, source, start_thread);
    };
}

void start_hotkeys(fw::AppHandle& app, const Settings& settings) {
    // The portal does not replace the registration below, which runs on Wayland too and is the
    // only one to cover the translation hotkeys.
    if (is_wayland()) {
        start_portal_shortcuts(settings, [&app](HotkeyRole role) {
            run_hotkey_action(app, role, HotkeySource::Portal, start_hotkey_thread);
        });
    }
    // Without the shortcut service the X11 hotkeys are skipped silently and start-up goes on.
    if (auto shortcuts = app.state().try_get<fw::GlobalShortcuts>()) {
        // Handlers are tagged Startup; a hotkey changed later gets a new one tagged AfterChange,
        // from settings_effects.cpp.
        register_startup_hotkeys(*shortcuts, settings,
                                 [](HotkeyRole role) { return hotkey_handler(role, HotkeySource::Startup); });
    }
}

}  // namespace larkspurnote
