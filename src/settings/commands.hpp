#pragma once
// The pages' commands over the settings record: read it whole, save the settings page's form and bring the
// running application in line with it (interface language, tray menu, hotkeys), and switch only the language.
#include "base/status.hpp"
#include "commands/dispatch.hpp"
#include "settings/hotkey_role.hpp"
#include "settings/settings.hpp"

#include <fw/app.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace larkspurnote {

// What the commands change besides the record, all of it in areas above the settings, so app/ hands them in. Each
// call reports nothing and swallows its own failures, except `reregister`, which returns the hotkey service's error
// text.
struct SettingsSideEffects {
    std::function<void(const std::string& language)> apply_language;
    std::function<void()> rebuild_tray_menu;  // returns once the menu is rebuilt
    std::function<void(const std::string& language)> emit_language_changed;
    std::function<Status(HotkeyRole role, const std::string& old_text, const std::string& new_text)> reregister;
    bool wayland = false;
    // Hands the saved panel and capture hotkey texts to the Wayland shortcut task.
    std::function<void(const Settings& saved)> send_shortcut_config;
};

// The side effects in the running application, built for each call that needs them.
using SettingsSideEffectsOf = std::function<SettingsSideEffects(fw::AppHandle& app)>;

// The settings' command rows: get_settings, save_settings and set_language.
std::vector<CommandRow> settings_commands(SettingsSideEffectsOf side_effects);

// The settings page's form; an absent optional keeps its field.
struct SettingsForm {
    std::string hotkey;
    std::int64_t max_clips = 0;  // never negative: the dispatcher refuses that
    std::optional<std::vector<std::string>> ignored_apps;
    std::optional<std::uint32_t> font_size;
    std::optional<std::string> screenshot_hotkey;
    std::optional<std::string> recording_hotkey;
    std::optional<std::string> scroll_capture_hotkey;
    std::optional<bool> tray_only;
    std::optional<bool> show_on_copy;
    std::optional<std::string> translate_model;
    std::optional<std::string> translate_prompt;
    std::optional<std::string> translate_first_language;
    std::optional<std::string> translate_second_language;
    std::optional<std::string> translate_selection_hotkey;
    std::optional<std::string> translate_silent_hotkey;
    std::optional<std::string> language;
};

inline constexpr std::uint32_t kMinFontSize = 10;
inline constexpr std::uint32_t kMaxFontSize = 20;
// Far beyond the longest real accelerator (every modifier and the longest key name); a longer hotkey text is refused.
inline constexpr std::size_t kMaxHotkeyTextBytes = 128;

nlohmann::ordered_json get_settings(const SettingsState& state);

// Throws std::runtime_error with the text the page receives: a hotkey text over kMaxHotkeyTextBytes (nothing is
// changed then), the settings file's write error, or the hotkey service's refusal (the file then already holds the
// new texts; later hotkeys are left as they were).
void save_settings(SettingsState& state, const SettingsForm& form, const SettingsSideEffects& effects);

// Stores and applies a new interface language; the same text as now changes nothing. Throws std::runtime_error
// with the write error.
void set_language(SettingsState& state, const std::string& language, const SettingsSideEffects& effects);

}  // namespace larkspurnote
