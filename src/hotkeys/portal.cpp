/*
 * Runs the hotkey task on a thread of its own, in two stages that follow each other. While the
 * portal session lives, one loop takes activations, new settings and the session's end from a
 * single queue, so binding and dispatching happen in turn on one thread. When the session ends or
 * throws PortalError, the configuration bound last, or the initial one after a throw, goes to the
 * GNOME writer, which then follows its own channel. The two slots in ShortcutChannels tell
 * send_shortcut_config which stage is listening.
 */
#include "hotkeys/portal.hpp"

#include "hotkeys/gnome.hpp"
#include "hotkeys/tokens.hpp"
#include "logging/logging.hpp"

#include <system_error>
#include <variant>

namespace larkspurnote {
namespace {

constexpr std::string_view kHotkeysPortalLog = "larkspurnote_lib::portal_shortcuts::linux";

// Ties a portal id to the settings text it is bound from and the role it fires. The member pointer
// lets one loop read the right field of whatever configuration it is given.
struct PortalShortcutRow {
    std::string_view id;
    std::string_view description;
    std::string ShortcutConfig::*text;
    HotkeyRole role;
};

// The id goes out in portal_shortcut_list and comes back with each activation, where
// dispatch_portal_activation looks it up here, so both directions must use this one table. Row
// order is the binding order.
constexpr PortalShortcutRow kShortcuts[] = {
    {"toggle-panel", "Toggle Clipboard Panel", &ShortcutConfig::toggle_panel, HotkeyRole::Panel},
    {"screenshot", "Take Screenshot", &ShortcutConfig::screenshot, HotkeyRole::Screenshot},
    {"recording", "Screen Recording", &ShortcutConfig::recording, HotkeyRole::Recording},
    {"scroll-capture", "Scroll Capture", &ShortcutConfig::scroll_capture, HotkeyRole::ScrollCapture},
};

struct Activation {
    std::string shortcut_id;
};
struct SessionEnded {};
// Everything the session loop waits for, in the order it happened.
using PortalEvent = std::variant<Activation, ShortcutConfig, SessionEnded>;

// Waits for the write to finish, which is why the lambda may capture both arguments by reference.
void write_on_blocking_pool(const GnomeKeybindingWriter& write, const ShortcutConfig& config) {
    fw::spawn_blocking([&] { write(config); }).get();
}

// The portal session, from connecting to the end of its activations. Returns the configuration bound last;
// throws PortalError when the portal cannot be used.
ShortcutConfig run_portal_session(const PortalShortcutsEnvironment& environment, const ShortcutConfig& initial,
                                  const ShortcutConfigChannel& receiver) {
    // The callbacks and the forwarding task hold copies of this channel, as they may still run
    // when this function has returned.
    fw::Channel<PortalEvent> events;
    // Closes the queue on a normal return and on a throw alike; send then reports false, which is
    // how the forwarding task learns to stop.
    struct CloseOnExit {
        fw::Channel<PortalEvent>& events;
        ~CloseOnExit() { events.close(); }
    } close_on_exit{events};

    const auto portal = environment.connect();
    log_info(kHotkeysPortalLog, "[PortalShortcuts] Connected to GlobalShortcuts portal");
    const auto session = portal->create_session();
    log_info(kHotkeysPortalLog, "[PortalShortcuts] Session created");
    // The callbacks only queue, so the connection's thread is free to deliver the Response that a
    // bind on this thread waits for. Listening comes before the first bind so that no early
    // activation is lost.
    session->listen({[events](const std::string& id) { events.send(Activation{id}); },
                     [events] { events.send(SessionEnded{}); }});
    log_info(kHotkeysPortalLog, "[PortalShortcuts] Listening for shortcut activations");
    // Settings changes join the same queue; once the session is over the queue is closed and the next change ends
    // the forwarding.
    fw::spawn([receiver, events] {
        while (auto config = receiver.recv()) {
            if (!events.send(std::move(*config))) return;
        }
    });

    // The configuration handed to the GNOME fallback when the session ends.
    ShortcutConfig current = initial;
    bind_portal_shortcuts(*session, current, environment.write_gnome_keybindings);
    // The queue is closed only when this function exits, so the loop is left through the break
    // below. Activations queued ahead of the session's end are still dispatched.
    while (auto event = events.recv()) {
        if (auto* activation = std::get_if<Activation>(&*event)) {
            log_info(kHotkeysPortalLog, "[PortalShortcuts] Activated: {}", activation->shortcut_id);
            environment.dispatch(activation->shortcut_id);
        } else if (auto* config = std::get_if<ShortcutConfig>(&*event)) {
            log_info(kHotkeysPortalLog, "[PortalShortcuts] Rebinding shortcuts from settings change");
            bind_portal_shortcuts(*session, *config, environment.write_gnome_keybindings);
            // Moved only after the bind has read it. It becomes current even when the bind was
            // refused, since the user's latest texts are what the fallback should write.
            current = std::move(*config);
        } else {
            log_warn(kHotkeysPortalLog, "[PortalShortcuts] Activation stream ended (portal session died)");
            break;
        }
    }
    return current;
}

// GNOME key bindings for the rest of the process, kept in step with later settings changes.
void run_gnome_fallback(const PortalShortcutsEnvironment& environment, const ShortcutConfig& config) {
    // Published before the first write, so a change that arrives while gsettings is still running
    // waits here and is written next.
    ShortcutConfigChannel updates;
    (void)environment.channels->gsettings_shortcuts_channel.set(updates);
    write_on_blocking_pool(environment.write_gnome_keybindings, config);
    while (auto next = updates.recv()) {
        log_info(kHotkeysPortalLog, "[PortalShortcuts] Updating gsettings shortcuts");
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
        // With only the panel and recording texts set, the portal is asked for two shortcuts, in
        // table order.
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
    // The GNOME slot is asked first because the portal slot stays set after the fallback has taken
    // over.
    const ShortcutConfigChannel* channel = channels.gsettings_shortcuts_channel.get();
    if (!channel) channel = channels.portal_shortcuts_channel.get();
    if (channel) (void)channel->send(config);
}

void bind_portal_shortcuts(PortalShortcutsSession& session, const ShortcutConfig& config,
                           const GnomeKeybindingWriter& write_gnome_keybindings) {
    // Sends the whole list each time, not just the texts that changed.
    const auto outcome = session.bind_shortcuts(portal_shortcut_list(config));
    switch (outcome.kind) {
        case BindOutcome::Kind::CallFailed:
            log_warn(kHotkeysPortalLog, "[PortalShortcuts] BindShortcuts call failed: {} — falling back to gsettings",
                     outcome.error);
            write_on_blocking_pool(write_gnome_keybindings, config);
            return;
        case BindOutcome::Kind::Refused:
            log_warn(kHotkeysPortalLog, "[PortalShortcuts] BindShortcuts response error: {} — falling back to gsettings",
                     outcome.error);
            write_on_blocking_pool(write_gnome_keybindings, config);
            return;
        case BindOutcome::Kind::Bound:
            for (const auto& shortcut : outcome.shortcuts) {
                log_info(kHotkeysPortalLog, "[PortalShortcuts] Bound: id={} trigger={}", shortcut.id,
                         shortcut.trigger_description);
            }
            return;
    }
}

void dispatch_portal_activation(const std::string& shortcut_id, const HotkeyFired& fired) {
    // An id matches one row at most, so the first hit fires its role and ends the search.
    for (const auto& row : kShortcuts) {
        if (shortcut_id != row.id) continue;
        fired(row.role);
        return;
    }
    log_warn(kHotkeysPortalLog, "[PortalShortcuts] Unknown shortcut: {}", shortcut_id);
}

void run_portal_shortcuts(const PortalShortcutsEnvironment& environment, ShortcutConfig initial,
                          ShortcutConfigChannel receiver) {
    // Stays at the initial configuration if the session throws, because the assignment inside the
    // try is then never reached.
    ShortcutConfig fallback = initial;
    std::string failure;
    try {
        fallback = run_portal_session(environment, initial, receiver);
        failure = "Portal session ended";
    } catch (const PortalError& error) {
        failure = error.what();
    }
    // Reached by both routes: a session that ended by itself and a portal that could not be used.
    log_error(kHotkeysPortalLog, "[PortalShortcuts] Portal failed: {} — falling back to gsettings", failure);
    run_gnome_fallback(environment, fallback);
}

void run_portal_shortcuts(HotkeyFired fired, ShortcutConfig initial, ShortcutConfigChannel receiver) {
    // Dispatch is called from the session loop, so the fired callback runs on the task's thread
    // and holds up later activations and rebinds until it returns.
    PortalShortcutsEnvironment environment{
        connect_global_shortcuts_portal,
        [](const ShortcutConfig& config) { apply_gnome_keybindings(config); },
        [fired = std::move(fired)](const std::string& id) { dispatch_portal_activation(id, fired); },
        &shortcut_channels(),
    };
    run_portal_shortcuts(environment, std::move(initial), std::move(receiver));
}

void spawn_detached_thread(const std::string& name, std::function<void()> body) {
    // Nobody joins the thread, so the body must own all it uses or refer only to things that last
    // as long as the process.
    fw::spawn_named_thread(name, std::move(body)).detach();
}

void start_portal_shortcuts(const Settings& settings, HotkeyFired fired, const ThreadSpawner& spawn) {
    constexpr std::string_view kStartTarget = "larkspurnote_lib";
    log_info(kStartTarget, "[Shortcuts] Wayland detected, starting Portal GlobalShortcuts (alongside X11)");
    // Put in its slot before the thread starts, so settings changed in the meantime wait in the
    // channel until the session loop forwards them.
    ShortcutConfigChannel channel;
    (void)shortcut_channels().portal_shortcuts_channel.set(channel);
    try {
        // The hotkey texts are read from the settings here, on the caller's thread; the task holds
        // its own copy and never touches the Settings object. The lambda is mutable so that it can
        // move its captures out.
        spawn("portal-hotkeys", [fired = std::move(fired), config = shortcut_config(settings), channel]() mutable {
            run_portal_shortcuts(std::move(fired), std::move(config), channel);
        });
    } catch (const std::system_error& error) {
        log_error(kStartTarget, "[Shortcuts] cannot start the portal shortcut task: {}", error.what());
    }
}

}  // namespace larkspurnote
