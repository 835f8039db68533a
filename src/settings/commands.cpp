#include "settings/commands.hpp"

#include "base/i18n.hpp"

#include <fw/global_shortcut.hpp>

#include <algorithm>
#include <stdexcept>

namespace larkspurnote {
namespace {

template <typename T>
void apply_if_given(T& field, const std::optional<T>& value) {
    if (value) field = *value;
}

void switch_language(const std::string& language, const SettingsSideEffects& effects) {
    effects.apply_language(language);
    effects.rebuild_tray_menu();
    effects.emit_language_changed(language);
}

void reregister_or_throw(const SettingsSideEffects& effects, HotkeyRole role, const std::string& old_text,
                         const std::string& new_text) {
    if (new_text == old_text) return;
    const Status moved = effects.reregister(role, old_text, new_text);
    if (moved.failed()) throw std::runtime_error(moved.error());
}

}  // namespace

SettingsSideEffects app_settings_side_effects(fw::AppHandle& app) {
    SettingsSideEffects effects;
    effects.apply_language = [](const std::string& language) { apply_language(language); };
    effects.rebuild_tray_menu = [&app] {
        auto hook = app.state().try_get<TrayMenuHook>();
        if (hook && hook->rebuild_tray_menu) hook->rebuild_tray_menu();
    };
    effects.emit_language_changed = [&app](const std::string& language) {
        try {
            app.emit(std::string(kLanguageChanged), nlohmann::json(language));
        } catch (const std::exception&) {
            // A window that cannot take the event reads the language when it next loads.
        }
    };
    effects.reregister = [&app](HotkeyRole role, const std::string& old_text,
                                const std::string& new_text) -> Status {
        auto shortcuts = app.state().try_get<fw::GlobalShortcuts>();
        if (!shortcuts) return Status::failure("the global-shortcut service is not running");
        return reregister_shortcut(*shortcuts, old_text, new_text,
                                   hotkey_handler(role, HotkeyStage::AfterChange));
    };
    effects.wayland = is_wayland();
    effects.send_shortcut_config = [](const ShortcutConfig& config) {
        send_shortcut_config(shortcut_channels(), config);
    };
    return effects;
}

nlohmann::ordered_json get_settings(const SettingsState& state) { return settings_to_json(state.snapshot()); }

void save_settings(SettingsState& state, const SettingsForm& form, const SettingsSideEffects& effects) {
    Settings before;
    Settings after;
    bool language_changed = false;
    const Status written = state.update([&](Settings& settings) {
        before = settings;
        settings.hotkey = form.hotkey;
        settings.max_clips = static_cast<std::uint64_t>(std::max<std::int64_t>(form.max_clips, 0));
        apply_if_given(settings.ignored_apps, form.ignored_apps);
        if (form.font_size) settings.font_size = std::clamp(*form.font_size, kMinFontSize, kMaxFontSize);
        apply_if_given(settings.screenshot_hotkey, form.screenshot_hotkey);
        apply_if_given(settings.recording_hotkey, form.recording_hotkey);
        apply_if_given(settings.scroll_capture_hotkey, form.scroll_capture_hotkey);
        apply_if_given(settings.tray_only, form.tray_only);
        apply_if_given(settings.show_on_copy, form.show_on_copy);
        apply_if_given(settings.translate_model, form.translate_model);
        apply_if_given(settings.translate_prompt, form.translate_prompt);
        apply_if_given(settings.translate_first_language, form.translate_first_language);
        apply_if_given(settings.translate_second_language, form.translate_second_language);
        apply_if_given(settings.translate_selection_hotkey, form.translate_selection_hotkey);
        apply_if_given(settings.translate_silent_hotkey, form.translate_silent_hotkey);
        if (form.language) {
            language_changed = *form.language != settings.language;
            settings.language = *form.language;
        }
        after = settings;
    });
    if (written.failed()) throw std::runtime_error(written.error());

    if (language_changed) switch_language(after.language, effects);

    // A capture hotkey the form left out is unchanged, so comparing old and new covers "given and different".
    reregister_or_throw(effects, HotkeyRole::Panel, before.hotkey, after.hotkey);
    reregister_or_throw(effects, HotkeyRole::Screenshot, before.screenshot_hotkey, after.screenshot_hotkey);
    reregister_or_throw(effects, HotkeyRole::Recording, before.recording_hotkey, after.recording_hotkey);
    reregister_or_throw(effects, HotkeyRole::ScrollCapture, before.scroll_capture_hotkey,
                        after.scroll_capture_hotkey);

    if (effects.wayland && shortcut_config(before) != shortcut_config(after)) {
        effects.send_shortcut_config(shortcut_config(after));
    }

    reregister_or_throw(effects, HotkeyRole::TranslateSelection, before.translate_selection_hotkey,
                        after.translate_selection_hotkey);
    reregister_or_throw(effects, HotkeyRole::TranslateSilent, before.translate_silent_hotkey,
                        after.translate_silent_hotkey);
}

void set_language(SettingsState& state, const std::string& language, const SettingsSideEffects& effects) {
    const auto [changed, written] = state.update_if([&](Settings& settings) {
        if (settings.language == language) return false;
        settings.language = language;
        return true;
    });
    if (!changed) return;
    if (written.failed()) throw std::runtime_error(written.error());
    switch_language(language, effects);
}

}  // namespace larkspurnote
