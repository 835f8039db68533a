#include "hotkeys/portal.hpp"

#include "hotkeys/registration.hpp"
#include "hotkeys/gnome.hpp"
#include "hotkeys/tokens.hpp"
#include "logging/logging.hpp"
#include "capture/standins.hpp"

#include <variant>

namespace larkspurnote {
namespace {

constexpr std::string_view kTarget = "larkspurnote_lib::portal_shortcuts::linux";

struct PortalShortcutRow {
    std::string_view id;
    std::string_view description;
    std::string ShortcutConfig::*text;
};

constexpr PortalShortcutRow kShortcuts[] = {
    {"toggle-panel", "Toggle Clipboard Panel", &ShortcutConfig::toggle_panel},
    {"screenshot", "Take Screenshot", &ShortcutConfig::screenshot},
    {"recording", "Screen Recording", &ShortcutConfig::recording},
    {"scroll-capture", "Scroll Capture", &ShortcutConfig::scroll_capture},
};

struct CaptureAction {
    std::string_view id;
    std::string_view thread;
    void (*task)(fw::AppHandle&);
};

constexpr CaptureAction kCaptureActions[] = {
    {"screenshot", "portal-shot", portal_screenshot_task},
    {"recording", "portal-rec", portal_recording_task},
    {"scroll-capture", "portal-scrcap", portal_scroll_capture_task},
};

struct Activation {
    std::string shortcut_id;
};
struct SessionEnded {};
// Everything the session loop waits for, in the order it happened.
using PortalEvent = std::variant<Activation, ShortcutConfig, SessionEnded>;

void write_on_blocking_pool(const GnomeKeybindingWriter& write, const ShortcutConfig& config) {
    fw::spawn_blocking([&] { write(config); }).get();
}

// The portal session, from connecting to the end of its activations. Returns the configuration bound last;
// throws PortalError when the portal cannot be used.
ShortcutConfig run_portal_session(const PortalShortcutsEnvironment& environment, const ShortcutConfig& initial,
                                  const ShortcutConfigChannel& receiver) {
    fw::Channel<PortalEvent> events;
    struct CloseOnExit {
        fw::Channel<PortalEvent>& events;
        ~CloseOnExit() { events.close(); }
    } close_on_exit{events};

    const auto portal = environment.connect();
    log_info(kTarget, "[PortalShortcuts] Connected to GlobalShortcuts portal");
    const auto session = portal->create_session();
    log_info(kTarget, "[PortalShortcuts] Session created");
    session->listen({[events](const std::string& id) { events.send(Activation{id}); },
                     [events] { events.send(SessionEnded{}); }});
    log_info(kTarget, "[PortalShortcuts] Listening for shortcut activations");
    // Settings changes join the same queue; once the session is over the queue is closed and the next change ends
    // the forwarding.
    fw::spawn([receiver, events] {
        while (auto config = receiver.recv()) {
            if (!events.send(std::move(*config))) return;
        }
    });

    ShortcutConfig current = initial;
    bind_portal_shortcuts(*session, current, environment.write_gnome_keybindings);
    while (auto event = events.recv()) {
        if (auto* activation = std::get_if<Activation>(&*event)) {
            log_info(kTarget, "[PortalShortcuts] Activated: {}", activation->shortcut_id);
            environment.dispatch(activation->shortcut_id);
        } else if (auto* config = std::get_if<ShortcutConfig>(&*event)) {
            log_info(kTarget, "[PortalShortcuts] Rebinding shortcuts from settings change");
            bind_portal_shortcuts(*session, *config, environment.write_gnome_keybindings);
            current = std::move(*config);
        } else {
            log_warn(kTarget, "[PortalShortcuts] Activation stream ended (portal session died)");
            break;
        }
    }
    return current;
}

// GNOME key bindings for the rest of the process, kept in step with later settings changes.
void run_gnome_fallback(const PortalShortcutsEnvironment& environment, const ShortcutConfig& config) {
    ShortcutConfigChannel updates;
    (void)environment.channels->gsettings_shortcuts_channel.set(updates);
    write_on_blocking_pool(environment.write_gnome_keybindings, config);
    while (auto next = updates.recv()) {
        log_info(kTarget, "[PortalShortcuts] Updating gsettings shortcuts");
        write_on_blocking_pool(environment.write_gnome_keybindings, *next);
    }
}

}  // namespace

std::string to_portal_trigger(std::string_view hotkey) {
    return map_hotkey_tokens(hotkey, {"CTRL", "ALT", "SHIFT", "LOGO"});
}

std::vector<PortalShortcut> portal_shortcut_list(const ShortcutConfig& config) {
    std::vector<PortalShortcut> shortcuts;
    for (const auto& row : kShortcuts) {
        const std::string& text = config.*row.text;
        if (text.empty()) continue;
        shortcuts.push_back({std::string(row.id), std::string(row.description), to_portal_trigger(text)});
    }
    return shortcuts;
}

ShortcutChannels& shortcut_channels() {
    static ShortcutChannels channels;
    return channels;
}

void send_shortcut_config(const ShortcutChannels& channels, const ShortcutConfig& config) {
    const ShortcutConfigChannel* channel = channels.gsettings_shortcuts_channel.get();
    if (!channel) channel = channels.portal_shortcuts_channel.get();
    if (channel) (void)channel->send(config);
}

void bind_portal_shortcuts(PortalShortcutsSession& session, const ShortcutConfig& config,
                           const GnomeKeybindingWriter& write_gnome_keybindings) {
    const auto outcome = session.bind_shortcuts(portal_shortcut_list(config));
    switch (outcome.kind) {
        case BindOutcome::Kind::CallFailed:
            log_warn(kTarget, "[PortalShortcuts] BindShortcuts call failed: {} — falling back to gsettings",
                     outcome.error);
            write_on_blocking_pool(write_gnome_keybindings, config);
            return;
        case BindOutcome::Kind::Refused:
            log_warn(kTarget, "[PortalShortcuts] BindShortcuts response error: {} — falling back to gsettings",
                     outcome.error);
            write_on_blocking_pool(write_gnome_keybindings, config);
            return;
        case BindOutcome::Kind::Bound:
            for (const auto& shortcut : outcome.shortcuts) {
                log_info(kTarget, "[PortalShortcuts] Bound: id={} trigger={}", shortcut.id,
                         shortcut.trigger_description);
            }
            return;
    }
}

void dispatch_portal_activation(fw::AppHandle& app, const std::string& shortcut_id, const ThreadStarter& start_thread) {
    if (shortcut_id == "toggle-panel") {
        toggle_window(app);
        return;
    }
    for (const auto& action : kCaptureActions) {
        if (shortcut_id != action.id) continue;
        // A thread that cannot start is logged by the starter; this one activation is dropped.
        (void)start_thread(std::string(action.thread), [&app, task = action.task] { fw::spawn([&app, task] { task(app); }); });
        return;
    }
    log_warn(kTarget, "[PortalShortcuts] Unknown shortcut: {}", shortcut_id);
}

void run_portal_shortcuts(const PortalShortcutsEnvironment& environment, ShortcutConfig initial,
                          ShortcutConfigChannel receiver) {
    ShortcutConfig fallback = initial;
    std::string failure;
    try {
        fallback = run_portal_session(environment, initial, receiver);
        failure = "Portal session ended";
    } catch (const PortalError& error) {
        failure = error.what();
    }
    log_error(kTarget, "[PortalShortcuts] Portal failed: {} — falling back to gsettings", failure);
    run_gnome_fallback(environment, fallback);
}

void run_portal_shortcuts(fw::AppHandle& app, ShortcutConfig initial, ShortcutConfigChannel receiver) {
    PortalShortcutsEnvironment environment{
        connect_global_shortcuts_portal,
        [](const ShortcutConfig& config) { apply_gnome_keybindings(config); },
        [&app](const std::string& id) { dispatch_portal_activation(app, id, start_hotkey_thread); },
        &shortcut_channels(),
    };
    run_portal_shortcuts(environment, std::move(initial), std::move(receiver));
}

void portal_screenshot_task(fw::AppHandle& app) {
    const Status started = start_area_selection(app);
    if (started.failed()) log_error(kTarget, "[PortalShortcuts] Screenshot failed: {}", started.error());
}

void portal_recording_task(fw::AppHandle& app) { toggle_recording(app); }

void portal_scroll_capture_task(fw::AppHandle& app) { toggle_scroll_capture(app); }

}  // namespace larkspurnote
