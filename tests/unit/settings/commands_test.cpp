/*
 * Drives save_settings, set_language and get_settings against a real settings file and records
 * what they ask of the outside world. The fixture gives each test a SettingsState on a folder and
 * side effects that append to calls or sent, so memory, file and the order of effects can be
 * compared. The tests rest on one sequence: a change goes into memory, then to the file, and only
 * then do the language and hotkey effects run.
 */
#include "settings/commands.hpp"

#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

namespace larkspurnote {
namespace {

using Calls = std::vector<std::string>;
// The panel and capture hotkey texts handed to the Wayland shortcut task, in that order.
using PanelAndCaptureTexts = std::vector<std::string>;

const char* role_name(HotkeyRole role) {
    switch (role) {
        case HotkeyRole::Panel: return "panel";
        case HotkeyRole::Screenshot: return "screenshot";
        case HotkeyRole::Recording: return "recording";
        case HotkeyRole::ScrollCapture: return "scroll";
        case HotkeyRole::TranslateSelection: return "selection";
        case HotkeyRole::TranslateSilent: return "silent";
    }
    return "?";
}

// The record on a real settings file, with side effects that are only written down.
class SettingsCommands : public ::testing::Test {
protected:
    SettingsCommands() {
        Settings initial = default_settings();
        initial.language = "en-US";
        // Outside the range 10 to 20 that a save clamps to, so it shows that a form without a font
        // size leaves the stored one alone.
        initial.font_size = 33;
        initial.ignored_apps = {"KeePassXC"};
        state = std::make_unique<SettingsState>(initial, dir.path());

        effects.apply_language = [this](const std::string& language) { calls.push_back("apply " + language); };
        effects.rebuild_tray_menu = [this] { calls.push_back("tray"); };
        effects.emit_language_changed = [this](const std::string& language) { calls.push_back("event " + language); };
        effects.reregister = [this](HotkeyRole role, const std::string& old_text,
                                    const std::string& new_text) -> Status {
            calls.push_back(fmt::format("hotkey {} '{}' -> '{}'", role_name(role), old_text, new_text));
            // The call is recorded before the refusal, so a refused role still appears in calls.
            if (refused.contains(role)) return Status::failure("Ctrl+Shift+X is already taken by another application");
            return Status::success();
        };
        // Keeps four of the six hotkey texts; the two translation ones are not part of the
        // hand-over.
        effects.send_shortcut_config = [this](const Settings& saved) {
            sent.push_back(
                {saved.hotkey, saved.screenshot_hotkey, saved.recording_hotkey, saved.scroll_capture_hotkey});
        };
    }

    // Fills only the two keys a save requires. The hotkey is the current one, so a save changes no
    // hotkey unless the test sets one.
    SettingsForm form() const {
        SettingsForm form;
        form.hotkey = state->snapshot().hotkey;
        form.max_clips = 500;
        return form;
    }

    // Parses the file anew on each call, so it shows what was written and not what is in memory.
    Settings on_disk() const { return parse_settings(testing::read_bytes(dir.path() / settings_file_name)); }

    testing::TempDir dir;
    std::unique_ptr<SettingsState> state;
    SettingsSideEffects effects;
    Calls calls;
    std::set<HotkeyRole> refused;
    std::vector<PanelAndCaptureTexts> sent;
};

TEST_F(SettingsCommands, GetSettingsAnswersTheWholeRecordInFileOrder) {
    const auto answer = get_settings(*state);
    // Compared as text, because dump shows the order of the keys as well as their values.
    EXPECT_EQ(answer.dump(), settings_to_json(state->snapshot()).dump());
    EXPECT_EQ(answer.size(), 20u);
}

TEST_F(SettingsCommands, SaveStoresTheFormWithTheFontSizeClamped) {
    const struct {
        std::optional<std::uint32_t> font_size;
        std::uint32_t want;
    } cases[] = {{std::nullopt, 33}, {4, 10}, {25, 20}, {14, 14}, {10, 10}, {20, 20}, {std::nullopt, 20}};
    // Rows build on each other through the same state: the first absent size keeps the initial 33,
    // the last keeps the 20 saved just before it.
    for (const auto& c : cases) {
        auto f = form();
        f.font_size = c.font_size;
        save_settings(*state, f, effects);
        EXPECT_EQ(state->snapshot().font_size, c.want);
        EXPECT_EQ(on_disk().font_size, c.want);
    }
}

TEST_F(SettingsCommands, SaveWithOnlyTheRequiredKeysKeepsEverythingElse) {
    const Settings before = state->snapshot();
    for (std::int64_t max_clips : {0, 100000}) {
        auto f = form();
        f.max_clips = max_clips;
        save_settings(*state, f, effects);
        // Everything but max_clips must equal the record from before the loop; 0 is stored as a
        // value and not taken as absent.
        Settings want = before;
        want.max_clips = static_cast<std::uint64_t>(max_clips);
        EXPECT_EQ(state->snapshot(), want);
        EXPECT_EQ(on_disk(), want);
    }
    EXPECT_EQ(calls, Calls{}) << "no hotkey, language or tray work when nothing of theirs changed";
}

TEST_F(SettingsCommands, AHotkeyTextLongerThanAnyAcceleratorIsRefusedAndNothingChanges) {
    const std::string longest(kMaxHotkeyTextBytes, 'K');
    const std::string overlong(10 * 1024 * 1024, 'K');
    const struct {
        void (*fill)(SettingsForm&, const std::string&);
        std::string_view name;
    } fields[] = {
        {[](SettingsForm& f, const std::string& text) { f.hotkey = text; }, "hotkey"},
        {[](SettingsForm& f, const std::string& text) { f.screenshot_hotkey = text; }, "screenshotHotkey"},
        {[](SettingsForm& f, const std::string& text) { f.recording_hotkey = text; }, "recordingHotkey"},
        {[](SettingsForm& f, const std::string& text) { f.scroll_capture_hotkey = text; }, "scrollCaptureHotkey"},
        {[](SettingsForm& f, const std::string& text) { f.translate_selection_hotkey = text; },
         "translateSelectionHotkey"},
        {[](SettingsForm& f, const std::string& text) { f.translate_silent_hotkey = text; }, "translateSilentHotkey"},
    };
    const Settings before = state->snapshot();
    for (const auto& field : fields) {
        calls.clear();
        auto f = form();
        // A valid change in the same form, to show that one overlong text refuses the whole save.
        f.max_clips = 7;
        field.fill(f, overlong);
        try {
            save_settings(*state, f, effects);
            ADD_FAILURE() << field.name << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), fmt::format("hotkey text too long in {}: 10485760 bytes, at most {}", field.name,
                                                kMaxHotkeyTextBytes));
        }
        EXPECT_EQ(state->snapshot(), before) << field.name;
        EXPECT_TRUE(calls.empty()) << field.name;
    }
    // Holds because no save has succeeded yet in this test; the one below creates the file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / settings_file_name)) << "nothing was written";

    auto f = form();
    f.screenshot_hotkey = longest;
    save_settings(*state, f, effects);
    EXPECT_EQ(on_disk().screenshot_hotkey, longest) << "a text at the limit is stored";
}

// Rows run on one state that starts at en-US, so the second de-DE is no change and stays silent.
// The order is fixed: apply the language, rebuild the tray menu, then send the event.
TEST_F(SettingsCommands, LanguageIsSwitchedAndAnnouncedOnlyWhenItChanges) {
    const struct {
        std::optional<std::string> language;
        Calls want;
    } cases[] = {
        {std::nullopt, {}},
        {"en-US", {}},
        {"de-DE", {"apply de-DE", "tray", "event de-DE"}},
        {"de-DE", {}},
        {"system", {"apply system", "tray", "event system"}},
    };
    for (const auto& c : cases) {
        calls.clear();
        auto f = form();
        f.language = c.language;
        save_settings(*state, f, effects);
        EXPECT_EQ(calls, c.want) << c.language.value_or("<absent>");
    }
}

TEST_F(SettingsCommands, HotkeysAreMovedInOrderAndARefusalStopsTheRest) {
    auto f = form();
    f.hotkey = "Alt+V";
    f.screenshot_hotkey = "Shift+CmdOrCtrl+X";
    f.recording_hotkey = "Alt+R";
    f.translate_silent_hotkey = "Alt+T";
    f.language = "fr-FR";
    // The second role in the order refuses, so the panel hotkey is moved before it, while
    // recording and the silent translation are not tried.
    refused.insert(HotkeyRole::Screenshot);
    effects.wayland = true;
    try {
        save_settings(*state, f, effects);
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Ctrl+Shift+X is already taken by another application");
    }
    EXPECT_EQ(calls, (Calls{"apply fr-FR", "tray", "event fr-FR", "hotkey panel 'Shift+CmdOrCtrl+V' -> 'Alt+V'",
                            "hotkey screenshot 'Shift+CmdOrCtrl+A' -> 'Shift+CmdOrCtrl+X'"}));
    EXPECT_TRUE(sent.empty()) << "no hand-over after a refusal among the four";
    // The file was written before the hotkeys were moved, so it holds the new texts, even the
    // refused one and those not reached.
    const Settings saved = on_disk();
    EXPECT_EQ(saved.screenshot_hotkey, "Shift+CmdOrCtrl+X");
    EXPECT_EQ(saved.recording_hotkey, "Alt+R");
    EXPECT_EQ(saved.translate_silent_hotkey, "Alt+T");
}

// Only a real change to one of the four counts: a new selection hotkey sends nothing, nor does
// Shift+CmdOrCtrl+A, which is already stored.
TEST_F(SettingsCommands, WaylandGetsTheFourTextsWhenOneOfThemChanged) {
    const struct {
        bool wayland;
        std::string hotkey;
        std::optional<std::string> screenshot;
        std::optional<std::string> selection;
        bool sends;
    } cases[] = {
        {true, "Shift+CmdOrCtrl+V", std::nullopt, "Alt+S", false},
        {true, "Shift+CmdOrCtrl+V", "Shift+CmdOrCtrl+A", std::nullopt, false},
        {true, "Alt+V", std::nullopt, std::nullopt, true},
        {true, "Shift+CmdOrCtrl+V", "Alt+A", std::nullopt, true},
        {false, "Alt+V", "Alt+A", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A fresh record for each row, so the stored texts are the defaults again and an earlier
        // row cannot hide or cause a change.
        state = std::make_unique<SettingsState>(default_settings(), dir.path());
        sent.clear();
        effects.wayland = c.wayland;
        auto f = form();
        f.hotkey = c.hotkey;
        f.screenshot_hotkey = c.screenshot;
        f.translate_selection_hotkey = c.selection;
        save_settings(*state, f, effects);
        if (!c.sends) {
            EXPECT_TRUE(sent.empty()) << c.hotkey;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.hotkey;
        // All four go out when one changes; those the form leaves out come from the stored record.
        EXPECT_EQ(sent[0], (PanelAndCaptureTexts{c.hotkey, c.screenshot.value_or("Shift+CmdOrCtrl+A"),
                                                 "Shift+CmdOrCtrl+R", "Shift+CmdOrCtrl+S"}));
    }
}

TEST_F(SettingsCommands, AFailedWriteKeepsTheChangeInMemoryAndDoesNothingElse) {
    // The data folder's place is taken by a file, so settings.json cannot be written.
    const auto blocked = dir.path() / "blocked";
    testing::write_bytes(blocked, "x");
    state = std::make_unique<SettingsState>(default_settings(), blocked);
    auto f = form();
    f.hotkey = "Alt+V";
    f.language = "de-DE";
    EXPECT_THROW(save_settings(*state, f, effects), std::runtime_error);
    // Called after the failed save: it too changes memory before writing, so the language ends as
    // it-IT and not de-DE.
    EXPECT_THROW(set_language(*state, "it-IT", effects), std::runtime_error);
    EXPECT_EQ(state->snapshot().hotkey, "Alt+V");
    EXPECT_EQ(state->snapshot().language, "it-IT");
    EXPECT_EQ(calls, Calls{});
}

TEST_F(SettingsCommands, SetLanguageWritesAndAnnouncesOnlyANewText) {
    set_language(*state, "en-US", effects);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / settings_file_name)) << "the same text writes nothing";
    EXPECT_EQ(calls, Calls{});

    // The text is not held against a list of known languages; a new one is stored and announced as
    // it stands.
    set_language(*state, "xx-Unknown", effects);
    EXPECT_EQ(on_disk().language, "xx-Unknown");
    EXPECT_EQ(calls, (Calls{"apply xx-Unknown", "tray", "event xx-Unknown"}));
}

}  // namespace
}  // namespace larkspurnote
