/*
 * Moves the settings page's form into the stored record and then brings the running application in
 * line with it. A save checks the hotkey lengths, edits the record in one update that also copies
 * its state before and after, and works out the side effects from those two copies. They run in a
 * fixed order: language, panel and capture hotkeys, the message to the Wayland task, translation
 * hotkeys. An exception at one step skips the steps after it and leaves the earlier ones in place.
 * The command rows at the end unpack the page's arguments and build the side effects for the call.
 */
#include "settings/commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace larkspurnote {
namespace {

// Given means present, not filled: an empty text or an empty list still overwrites the field, and
// only an absent optional leaves it alone.
template <typename T>
void apply_if_given(T& field, const std::optional<T>& value) {
    if (value) field = *value;
}

void switch_language(const std::string& language, const SettingsSideEffects& effects) {
    // The language goes first because the rebuilt tray menu has to take its texts from it; the
    // event goes out last, when both are done.
    effects.apply_language(language);
    effects.rebuild_tray_menu();
    effects.emit_language_changed(language);
}

// Whether the text changed; throws the hotkey service's refusal.
bool reregister_or_throw(const SettingsSideEffects& effects, HotkeyRole role, const std::string& old_text,
                         const std::string& new_text) {
    // Unchanged texts stop here, so a save that alters just the font size makes no call to the
    // hotkey service.
    if (new_text == old_text) return false;
    const Status moved = effects.reregister(role, old_text, new_text);
    if (moved.failed()) throw std::runtime_error(moved.error());
    return true;
}

// Pairs a role with a pointer to the member holding its text, so one loop can read the same field
// from two records, as before.*text and after.*text.
struct HotkeyField {
    HotkeyRole role;
    std::string Settings::*text;
};

// The panel and capture hotkeys: the Wayland shortcut task binds these four as well.
constexpr HotkeyField kPanelAndCaptureHotkeys[] = {
    {HotkeyRole::Panel, &Settings::hotkey},
    {HotkeyRole::Screenshot, &Settings::screenshot_hotkey},
    {HotkeyRole::Recording, &Settings::recording_hotkey},
    {HotkeyRole::ScrollCapture, &Settings::scroll_capture_hotkey},
};

// Kept apart from the four above because the Wayland task's configuration has no place for these
// two: a change here re-registers the hotkey but sends that task nothing.
constexpr HotkeyField kTranslationHotkeys[] = {
    {HotkeyRole::TranslateSelection, &Settings::translate_selection_hotkey},
    {HotkeyRole::TranslateSilent, &Settings::translate_silent_hotkey},
};

// Has to run before the record is edited. The names in the table are the page's argument names, so
// the error text points at the field the page sent.
void refuse_overlong_hotkeys(const SettingsForm& form) {
    const std::pair<std::string_view, const std::optional<std::string>*> optional_fields[] = {
        {"screenshotHotkey", &form.screenshot_hotkey},
        {"recordingHotkey", &form.recording_hotkey},
        {"scrollCaptureHotkey", &form.scroll_capture_hotkey},
        {"translateSelectionHotkey", &form.translate_selection_hotkey},
        {"translateSilentHotkey", &form.translate_silent_hotkey},
    };
    const auto check = [](std::string_view name, const std::string& text) {
        // The limit counts bytes, not characters: 128 ASCII letters pass and 129 do not, while 43
        // characters of three bytes each make 129 bytes and are refused.
        if (text.size() > kMaxHotkeyTextBytes) {
            throw std::runtime_error(fmt::format("hotkey text too long in {}: {} bytes, at most {}", name,
                                                 text.size(), kMaxHotkeyTextBytes));
        }
    };
    check("hotkey", form.hotkey);
    for (const auto& [name, field] : optional_fields) {
        // The table holds pointers to optionals: the first star reaches the optional, the second
        // its text. A hotkey the form left out is not checked.
        if (*field) check(name, **field);
    }
}

}  // namespace

nlohmann::ordered_json get_settings(const SettingsState& state) { return settings_to_json(state.snapshot()); }

void save_settings(SettingsState& state, const SettingsForm& form, const SettingsSideEffects& effects) {
    refuse_overlong_hotkeys(form);
    Settings before;
    Settings after;
    bool language_changed = false;
    auto write_error = state.update([&](Settings& settings) {
        // Both copies are taken inside the callback, so the later comparison starts from the very
        // record this edit changed and not from an older snapshot.
        before = settings;
        settings.hotkey = form.hotkey;
        // The form's count is signed and the record's is unsigned. Without the floor at 0, a count
        // of -1 would be stored as 18446744073709551615.
        settings.max_clips = static_cast<std::uint64_t>(std::max<std::int64_t>(form.max_clips, 0));
        apply_if_given(settings.ignored_apps, form.ignored_apps);
        // An out-of-range size is pulled to the nearest limit instead of being refused: 8 becomes
        // 10 and 30 becomes 20. Reading the file applies no such limits.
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
            // The comparison must come before the assignment on the next line; after it the two
            // texts would be equal and the change would go unnoticed.
            language_changed = *form.language != settings.language;
            settings.language = *form.language;
        }
        after = settings;
    });
    // A failed write ends the save before any side effect, so neither the interface language nor a
    // hotkey moves.
    if (write_error.failed()) throw std::runtime_error(write_error.error());

    // Placed ahead of the hotkeys so that a refused hotkey, which throws, cannot keep the saved
    // language from being applied.
    if (language_changed) switch_language(after.language, effects);

    // A capture hotkey the form left out is unchanged, so comparing old and new covers "given and different".
    bool panel_or_capture_changed = false;
    for (const auto& [role, text] : kPanelAndCaptureHotkeys) {
        // The compound assignment evaluates its right side even when the flag is already true. A
        // short-circuiting form such as flag || call would skip the remaining hotkeys after the
        // first change.
        panel_or_capture_changed |= reregister_or_throw(effects, role, before.*text, after.*text);
    }
    // Sent once, after the loop, with the complete saved record, however many of the four changed.
    // A refusal in the loop throws past this line, and the task then gets nothing.
    if (effects.wayland && panel_or_capture_changed) effects.send_shortcut_config(after);
    for (const auto& [role, text] : kTranslationHotkeys) reregister_or_throw(effects, role, before.*text, after.*text);
}

void set_language(SettingsState& state, const std::string& language, const SettingsSideEffects& effects) {
    // Test and assignment share one callback, so the decision is made on the record being edited.
    // Returning false reports that nothing changed.
    const auto [changed, write_error] = state.update_if([&](Settings& settings) {
        if (settings.language == language) return false;
        settings.language = language;
        return true;
    });
    // Choosing the current language again ends here, without a menu rebuild or an event.
    if (!changed) return;
    if (write_error.failed()) throw std::runtime_error(write_error.error());
    switch_language(language, effects);
}

std::vector<CommandRow> settings_commands(SettingsSideEffectsOf side_effects) {
    using namespace cmd;
    using enum CommandMode;
    // The lambdas copy side_effects and so stay usable after this function returns. In each row
    // the argument list and the function's parameters stand in the same order; many neighbours
    // share a type, so a swapped pair could compile and fill the wrong setting.
    return {
        command("get_settings", Task, args(shared<SettingsState>("state")), get_settings),
        command("save_settings", Task,
                args(shared<SettingsState>("state"), Text("hotkey"), Count("maxClips"),
                     OptTextList("ignoredApps"), OptU32("fontSize"), OptText("screenshotHotkey"),
                     OptText("recordingHotkey"), OptText("scrollCaptureHotkey"), OptBool("trayOnly"),
                     OptBool("showOnCopy"), OptText("translateModel"), OptText("translatePrompt"),
                     OptText("translateFirstLanguage"), OptText("translateSecondLanguage"),
                     OptText("translateSelectionHotkey"), OptText("translateSilentHotkey"), OptText("language"),
                     Application{}),
                [side_effects](SettingsState& state, std::string hotkey, std::int64_t max_clips,
                               std::optional<std::vector<std::string>> ignored_apps,
                               std::optional<std::uint32_t> font_size, std::optional<std::string> screenshot_hotkey,
                               std::optional<std::string> recording_hotkey,
                               std::optional<std::string> scroll_capture_hotkey, std::optional<bool> tray_only,
                               std::optional<bool> show_on_copy, std::optional<std::string> translate_model,
                               std::optional<std::string> translate_prompt,
                               std::optional<std::string> translate_first_language,
                               std::optional<std::string> translate_second_language,
                               std::optional<std::string> translate_selection_hotkey,
                               std::optional<std::string> translate_silent_hotkey,
                               std::optional<std::string> language, fw::AppHandle& app) {
                    // Naming the members ties each value to its field. Designated initializers
                    // must follow the declaration order of SettingsForm, so a new field needs the
                    // same position in both.
                    const SettingsForm form{.hotkey = std::move(hotkey),
                                            .max_clips = max_clips,
                                            .ignored_apps = std::move(ignored_apps),
                                            .font_size = font_size,
                                            .screenshot_hotkey = std::move(screenshot_hotkey),
                                            .recording_hotkey = std::move(recording_hotkey),
                                            .scroll_capture_hotkey = std::move(scroll_capture_hotkey),
                                            .tray_only = tray_only,
                                            .show_on_copy = show_on_copy,
                                            .translate_model = std::move(translate_model),
                                            .translate_prompt = std::move(translate_prompt),
                                            .translate_first_language = std::move(translate_first_language),
                                            .translate_second_language = std::move(translate_second_language),
                                            .translate_selection_hotkey = std::move(translate_selection_hotkey),
                                            .translate_silent_hotkey = std::move(translate_silent_hotkey),
                                            .language = std::move(language)};
                    save_settings(state, form, side_effects(app));
                }),
        command("set_language", Task, args(shared<SettingsState>("state"), Text("language"), Application{}),
                [side_effects](SettingsState& state, const std::string& language, fw::AppHandle& app) {
                    set_language(state, language, side_effects(app));
                }),
    };
}

}  // namespace larkspurnote
