/*
 * Registers hotkey texts with the shortcut service and turns parse errors into results or log
 * lines. At start-up each text that is set goes through register_text with the handler that
 * handler_for gives for its role, and a failure costs only that one hotkey. A later change goes
 * through reregister_shortcut, which gives up the old binding before it tries the new one. The
 * session check stands apart: wayland_session_from reads the environment through the function it
 * is given, and is_wayland keeps its answer for the process.
 */
#include "hotkeys/registration.hpp"

#include "logging/logging.hpp"

#include <glib.h>

#include <cstdlib>

namespace larkspurnote {
namespace {

constexpr std::string_view kHotkeysRegistrationLog = "larkspurnote_lib";

// The sizes are compared first, so the comparison stays within both views and a mere prefix such
// as "way" does not match "wayland".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void warn_unusable(const std::string& text, std::string_view reason) {
    log_warn(kHotkeysRegistrationLog, "[Shortcuts] cannot use hotkey '{}': {}", text, reason);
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
    // A pointer to member lets the table be constexpr while the text is read from whichever
    // Settings is passed in.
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
        // A readable session type settles it: "x11" gives false even when WAYLAND_DISPLAY is set.
        // Text that is not UTF-8 falls through to the check below.
        return equals_ignoring_ascii_case(session, "wayland");
    }
    return getenv("WAYLAND_DISPLAY") != nullptr;
}

bool is_wayland() {
    // Initialised on the first call, so later changes to the environment go unnoticed.
    static const bool wayland_session = wayland_session_from([](const char* name) { return std::getenv(name); });
    return wayland_session;
}

Status reregister_shortcut(fw::GlobalShortcuts& shortcuts, const std::string& old_text, const std::string& new_text,
                           fw::ShortcutHandler handler) {
    if (new_text == old_text) return Status::success();
    // The old binding is given up before the new text is even parsed, so there is no falling back
    // to it when the new one proves unusable.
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
        // Unparsable text counts as success, so the caller sees a failure only when the service
        // turns down the registration.
        return Status::success();
    }
    auto registered = Status::from_error_text(shortcuts.register_shortcut(shortcut, std::move(handler)));
    if (registered.failed()) warn_unusable(new_text, registered.error());
    return registered;
}

void register_startup_hotkeys(fw::GlobalShortcuts& shortcuts, const Settings& settings,
                              const HotkeyHandlers& handler_for) {
    // A panel hotkey that cannot be used leaves the panel to the tray; the user can pick another in the settings.
    if (!settings.hotkey.empty()) {
        if (const Status registered = register_text(shortcuts, settings.hotkey, handler_for(HotkeyRole::Panel));
            registered.failed()) {
            log_error(kHotkeysRegistrationLog, "[Shortcuts] cannot use the panel hotkey '{}': {}", settings.hotkey,
                      registered.error());
        }
    }
    // The handler is requested only for a text that is set, and a failure moves on to the next
    // entry.
    for (const auto& capture : kCaptureHotkeys) {
        const std::string& text = settings.*capture.field;
        if (text.empty()) continue;
        log_info(kHotkeysRegistrationLog, "{} '{}'", capture.registering, text);
        if (const Status registered = register_text(shortcuts, text, handler_for(capture.role)); registered.failed()) {
            log_error(kHotkeysRegistrationLog, "{} Failed to register hotkey: {}", capture.tag, registered.error());
        } else {
            log_info(kHotkeysRegistrationLog, "{} Hotkey registered successfully", capture.tag);
        }
    }
    const std::pair<HotkeyRole, const std::string*> translation[] = {
        {HotkeyRole::TranslateSelection, &settings.translate_selection_hotkey},
        {HotkeyRole::TranslateSilent, &settings.translate_silent_hotkey},
    };
    for (const auto& [role, text] : translation) {
        if (text->empty()) continue;
        // Unlike the capture hotkeys, these log nothing on success.
        if (const Status registered = register_text(shortcuts, *text, handler_for(role)); registered.failed()) {
            warn_unusable(*text, registered.error());
        }
    }
}

}  // namespace larkspurnote
