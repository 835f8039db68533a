#include "hotkeys/registration.hpp"

#include "logging/logging.hpp"
#include "hotkeys/portal.hpp"
#include "capture/standins.hpp"
#include "translate/standins.hpp"

#include <fw/runtime.hpp>

#include <glib.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace larkspurnote {
namespace {

constexpr std::string_view kTarget = "larkspurnote_lib";

using AppAction = void (*)(fw::AppHandle&);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Acts on key press only.
fw::ShortcutHandler on_press(std::function<void(fw::AppHandle&)> action) {
    return [action = std::move(action)](fw::AppHandle& app, const fw::Shortcut&, fw::ShortcutState state) {
        if (state == fw::ShortcutState::Pressed) action(app);
    };
}

// The thread only submits the action to the runtime and ends; the capture itself runs there.
fw::ShortcutHandler hand_off(std::string_view pressed_line, std::string thread_name, AppAction action,
                             ThreadStarter start_thread) {
    return on_press([pressed_line, thread_name = std::move(thread_name), action,
                     start_thread = std::move(start_thread)](fw::AppHandle& app) {
        if (!pressed_line.empty()) log_info(kTarget, "{}", pressed_line);
        start_thread(thread_name, [&app, action] { fw::spawn([&app, action] { action(app); }); });
    });
}

// The rebound screenshot hotkey runs the external tool on its thread itself.
fw::ShortcutHandler on_own_thread(std::string thread_name, AppAction action, ThreadStarter start_thread) {
    return on_press([thread_name = std::move(thread_name), action, start_thread = std::move(start_thread)](
                        fw::AppHandle& app) { start_thread(thread_name, [&app, action] { action(app); }); });
}

void warn_unusable(const std::string& text, std::string_view reason) {
    log_warn(kTarget, "[Shortcuts] cannot use hotkey '{}': {}", text, reason);
}

// Parses and registers; the parser's or the service's error text on failure.
Status register_text(fw::GlobalShortcuts& shortcuts, const std::string& text, fw::ShortcutHandler handler) {
    try {
        return Status::from_error_text(shortcuts.register_shortcut(fw::parse_shortcut(text), std::move(handler)));
    } catch (const fw::ShortcutParseError& error) {
        return Status::failure(error.what());
    }
}

// The start-up lines of one capture hotkey.
struct CaptureLines {
    HotkeyRole role;
    std::string Settings::*field;
    std::string_view registering;  // followed by the text in quotes
    std::string_view tag;
};

constexpr CaptureLines kCaptureHotkeys[] = {
    {HotkeyRole::Screenshot, &Settings::screenshot_hotkey, "[Screenshot] Registering screenshot hotkey:",
     "[Screenshot]"},
    {HotkeyRole::Recording, &Settings::recording_hotkey, "[Recording] Registering recording hotkey:", "[Recording]"},
    {HotkeyRole::ScrollCapture, &Settings::scroll_capture_hotkey, "[ScrollCapture] Registering hotkey:",
     "[ScrollCapture]"},
};

}  // namespace

bool wayland_session_from(const std::function<const char*(const char*)>& getenv) {
    if (const char* session = getenv("XDG_SESSION_TYPE"); session && g_utf8_validate(session, -1, nullptr)) {
        return equals_ignoring_ascii_case(session, "wayland");
    }
    return getenv("WAYLAND_DISPLAY") != nullptr;
}

bool is_wayland() {
    static const bool wayland_session = wayland_session_from([](const char* name) { return std::getenv(name); });
    return wayland_session;
}

bool start_hotkey_thread(const std::string& name, std::function<void()> body) {
    try {
        fw::spawn_named_thread(name, std::move(body)).detach();
        return true;
    } catch (const std::system_error& error) {
        log_error(kTarget, "[Shortcuts] cannot start thread {}, this hotkey press is dropped: {}", name,
                  error.what());
        return false;
    }
}

fw::ShortcutHandler hotkey_handler(HotkeyRole role, HotkeyStage stage, ThreadStarter start_thread) {
    const bool startup = stage == HotkeyStage::Startup;
    switch (role) {
        case HotkeyRole::Panel:
            return on_press([](fw::AppHandle& app) { toggle_window(app); });
        case HotkeyRole::Screenshot:
            return startup ? hand_off("[Screenshot] Hotkey pressed!", "screenshot-hk", area_selection_task,
                                      std::move(start_thread))
                           : on_own_thread("screencap-tool", screenshot_to_editor_with_tool, std::move(start_thread));
        case HotkeyRole::Recording:
            return startup ? hand_off("[Recording] Hotkey pressed!", "recording-hk", recording_hotkey_task,
                                      std::move(start_thread))
                           : hand_off("", "rec-hotkey", toggle_recording, std::move(start_thread));
        case HotkeyRole::ScrollCapture:
            return startup ? hand_off("[ScrollCapture] Hotkey pressed!", "scrollcap-hk", scroll_capture_hotkey_task,
                                      std::move(start_thread))
                           : hand_off("", "scrcap-hotkey", toggle_scroll_capture, std::move(start_thread));
        case HotkeyRole::TranslateSelection:
            return on_press(on_selection_translate_hotkey);
        case HotkeyRole::TranslateSilent:
            return on_press(on_silent_translate_hotkey);
    }
    return {};
}

Status reregister_shortcut(fw::GlobalShortcuts& shortcuts, const std::string& old_text, const std::string& new_text,
                           fw::ShortcutHandler handler) {
    if (new_text == old_text) return Status::success();
    if (!old_text.empty()) {
        try {
            (void)shortcuts.unregister_shortcut(fw::parse_shortcut(old_text));
        } catch (const fw::ShortcutParseError&) {
            // It was never registered.
        }
    }
    if (new_text.empty()) return Status::success();
    fw::Shortcut shortcut;
    try {
        shortcut = fw::parse_shortcut(new_text);
    } catch (const fw::ShortcutParseError& error) {
        warn_unusable(new_text, error.what());
        return Status::success();
    }
    auto registered = Status::from_error_text(shortcuts.register_shortcut(shortcut, std::move(handler)));
    if (registered.failed()) warn_unusable(new_text, registered.error());
    return registered;
}

void register_startup_hotkeys(fw::GlobalShortcuts& shortcuts, const Settings& settings, ThreadStarter start_thread) {
    // A panel hotkey that cannot be used leaves the panel to the tray; the user can pick another in the settings.
    if (!settings.hotkey.empty()) {
        const Status registered = register_text(shortcuts, settings.hotkey,
                                                hotkey_handler(HotkeyRole::Panel, HotkeyStage::Startup, start_thread));
        if (registered.failed()) warn_unusable(settings.hotkey, registered.error());
    }
    for (const auto& capture : kCaptureHotkeys) {
        const std::string& text = settings.*capture.field;
        if (text.empty()) continue;
        log_info(kTarget, "{} '{}'", capture.registering, text);
        auto handler = hotkey_handler(capture.role, HotkeyStage::Startup, start_thread);
        if (const Status registered = register_text(shortcuts, text, std::move(handler)); registered.failed()) {
            log_error(kTarget, "{} Failed to register hotkey: {}", capture.tag, registered.error());
        } else {
            log_info(kTarget, "{} Hotkey registered successfully", capture.tag);
        }
    }
    const std::pair<HotkeyRole, const std::string*> translation[] = {
        {HotkeyRole::TranslateSelection, &settings.translate_selection_hotkey},
        {HotkeyRole::TranslateSilent, &settings.translate_silent_hotkey},
    };
    for (const auto& [role, text] : translation) {
        if (text->empty()) continue;
        const Status registered =
            register_text(shortcuts, *text, hotkey_handler(role, HotkeyStage::Startup, start_thread));
        if (registered.failed()) warn_unusable(*text, registered.error());
    }
}

void start_portal_shortcuts(fw::AppHandle& app, const Settings& settings) {
    log_info(kTarget, "[Shortcuts] Wayland detected, starting Portal GlobalShortcuts (alongside X11)");
    ShortcutConfig config = shortcut_config(settings);
    ShortcutConfigChannel channel;
    (void)shortcut_channels().portal_shortcuts_channel.set(channel);
    try {
        fw::spawn_named_thread("portal-hotkeys", [&app, config = std::move(config), channel] {
            run_portal_shortcuts(app, config, channel);
        }).detach();
    } catch (const std::system_error& error) {
        log_error(kTarget, "[Shortcuts] cannot start the portal shortcut task: {}", error.what());
    }
}

}  // namespace larkspurnote
