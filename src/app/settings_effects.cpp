/*
 * Fills a SettingsSideEffects with callbacks that carry a settings change into the running
 * application. Several of them hold `app` by reference, so the handle must outlive the returned
 * object.
 */
#include "app/settings_effects.hpp"

#include "app/hotkey_actions.hpp"
#include "base/i18n.hpp"
#include "hotkeys/portal.hpp"
#include "hotkeys/registration.hpp"
#include "hotkeys/shortcut_config.hpp"
#include "ui/tray.hpp"

#include <fw/global_shortcut.hpp>

namespace larkspurnote {

SettingsSideEffects app_settings_side_effects(fw::AppHandle& app) {
    SettingsSideEffects effects;
    effects.apply_language = [](const std::string& language) { apply_language(language); };
    effects.rebuild_tray_menu = [&app] { rebuild_tray_menu(app); };
    effects.emit_language_changed = [&app](const std::string& language) {
        try {
            app.emit(std::string(kLanguageChanged), nlohmann::json(language));
        } catch (const std::exception&) {
            // A window that cannot take the event reads the language when it next loads.
        }
    };
    effects.reregister = [&app](HotkeyRole role, const std::string& old_text,
                                const std::string& new_text) -> Status {
        // Looked up on each call, so a missing service comes back as a failed Status and not as a
        // null pointer used later.
        auto shortcuts = app.state().try_get<fw::GlobalShortcuts>();
        if (!shortcuts) return Status::failure("the global-shortcut service is not running");
        // The AfterChange tag matters: a rebound screenshot hotkey runs the external tool, not the
        // area selection of start-up.
        return reregister_shortcut(*shortcuts, old_text, new_text, hotkey_handler(role, HotkeySource::AfterChange));
    };
    // Determined once here; the callbacks do not check the session type themselves.
    effects.wayland = is_wayland();
    effects.send_shortcut_config = [](const Settings& saved) {
        send_shortcut_config(shortcut_channels(), shortcut_config(saved));
    };
    return effects;
}

}  // namespace larkspurnote
