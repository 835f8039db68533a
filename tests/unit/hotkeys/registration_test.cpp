/*
 * Checks how hotkeys are registered with the global shortcut service and how a Wayland session is
 * recognised. FakeGlobalShortcuts records each register and unregister call, refuses the texts put
 * in its refused set and keeps the handlers of accepted shortcuts, so the tests can compare the
 * call order and then fire the handlers. Changing one hotkey reports a refusal to the caller,
 * while start-up skips an unusable hotkey and carries on.
 */
#include "hotkeys/registration.hpp"

#include "support/fakes/fake_app_handle.hpp"
#include "support/fakes/fake_global_shortcuts.hpp"
#include "support/logged_lines.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace larkspurnote {
namespace {

using FakeShortcuts = testing::FakeGlobalShortcuts;
using Calls = std::vector<std::string>;

// A session type that is set decides alone, in any letter case, and an empty one counts as set:
// with "" and wayland-0 the answer is false. An unset or invalid type leaves the decision to the
// display variable, where being set is enough, even when empty.
TEST(WaylandDetection, SessionTypeDecidesWhenSet) {
    const struct {
        std::optional<std::string> session_type;
        std::optional<std::string> wayland_display;
        bool want;
    } cases[] = {
        {"wayland", std::nullopt, true},
        {"Wayland", std::nullopt, true},
        {"WAYLAND", "", true},
        {"x11", "wayland-0", false},
        {"", "wayland-0", false},
        {"\xff", "wayland-0", true},  // not valid text: as if unset
        {std::nullopt, "", true},
        {std::nullopt, "wayland-0", true},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto getenv = [&](const char* name) -> const char* {
            // Both choices are members of c, so this binds a reference without copying. A copy
            // would die on return and leave the caller with a dangling c_str().
            const auto& value = std::string_view(name) == "XDG_SESSION_TYPE" ? c.session_type : c.wayland_display;
            return value ? value->c_str() : nullptr;
        };
        EXPECT_EQ(wayland_session_from(getenv), c.want)
            << c.session_type.value_or("<unset>") << " / " << c.wayland_display.value_or("<unset>");
    }
}

// Calls show the parsed shortcut with its modifiers in one order, so Shift+CmdOrCtrl+X is recorded
// as Ctrl+Shift+X. A text that cannot be parsed, such as Hyper+V, is treated like an empty one:
// nothing is called for it and the change still succeeds.
TEST(Reregister, MovesAHotkeyFromOldTextToNew) {
    const struct {
        const char* old_text;
        const char* new_text;
        Calls want;
    } cases[] = {
        {"Shift+CmdOrCtrl+V", "Shift+CmdOrCtrl+V", {}},
        {"", "", {}},
        {"", "Shift+CmdOrCtrl+X", {"register Ctrl+Shift+X"}},
        {"Shift+CmdOrCtrl+V", "", {"unregister Ctrl+Shift+V"}},
        {"Shift+CmdOrCtrl+V", "CmdOrCtrl+Alt+F5", {"unregister Ctrl+Shift+V", "register Ctrl+Alt+F5"}},
        {"Hyper+V", "Shift+A", {"register Shift+A"}},
        {"Shift+A", "Hyper+A", {"unregister Shift+A"}},
    };
    for (const auto& c : cases) {
        FakeShortcuts shortcuts;
        EXPECT_TRUE(reregister_shortcut(shortcuts, c.old_text, c.new_text, {}).succeeded()) << c.new_text;
        EXPECT_EQ(shortcuts.calls, c.want) << c.old_text << " -> " << c.new_text;
    }
}

TEST(Reregister, ARefusedRegistrationReturnsTheServiceText) {
    FakeShortcuts shortcuts;
    // Refusals are matched against the normalised text, not the one in the settings. The old
    // hotkey is released before the new one is tried and is not registered again after the
    // refusal.
    shortcuts.refused.insert("Ctrl+Shift+X");
    EXPECT_EQ(reregister_shortcut(shortcuts, "Shift+CmdOrCtrl+V", "Shift+CmdOrCtrl+X", {}).error(), "taken");
    EXPECT_EQ(shortcuts.calls, (Calls{"unregister Ctrl+Shift+V", "register Ctrl+Shift+X"}));
}

TEST(StartupHotkeys, AnUnusableHotkeyIsSkippedAndTheOthersRegistered) {
    Settings settings = default_settings();
    settings.hotkey = "Hyper+V";
    settings.screenshot_hotkey = "Shift+CmdOrCtrl+A";
    settings.recording_hotkey = "Shift+CmdOrCtrl+R";
    settings.scroll_capture_hotkey = "";
    settings.translate_selection_hotkey = "";
    settings.translate_silent_hotkey = "Alt+T";
    FakeShortcuts shortcuts;
    shortcuts.refused.insert("Ctrl+Shift+A");
    std::map<std::string, HotkeyRole> fired;
    register_startup_hotkeys(shortcuts, settings, [&fired](HotkeyRole role) -> fw::ShortcutHandler {
        return [&fired, role](fw::AppHandle&, const fw::Shortcut& shortcut, fw::ShortcutState) {
            fired[fw::shortcut_text(shortcut)] = role;
        };
    });
    // The refused Ctrl+Shift+A appears because the attempt is recorded. Hyper+V does not, since it
    // fails to parse before the service is asked, and empty texts are passed over.
    EXPECT_EQ(shortcuts.calls, (Calls{"register Ctrl+Shift+A", "register Ctrl+Shift+R", "register Alt+T"}));
    testing::FakeAppHandle app;
    for (const auto& [shortcut, handler] : shortcuts.handlers) handler(app, shortcut, fw::ShortcutState::Pressed);
    EXPECT_EQ(fired, (std::map<std::string, HotkeyRole>{{"Ctrl+Shift+R", HotkeyRole::Recording},
                                                         {"Alt+T", HotkeyRole::TranslateSilent}}))
        << "each registered text has its own role's handler";
}

// The panel is the one hotkey a user cannot do without: losing it is an error, and the start-up goes on.
TEST(StartupHotkeysDeathTest, AnUnusablePanelHotkeyIsOneErrorLine) {
    const struct {
        const char* hotkey;
        const char* refused;
        const char* line;
    } cases[] = {
        {"Hyper+V", "", "ERROR larkspurnote_lib: [Shortcuts] cannot use the panel hotkey 'Hyper+V': "},
        {"Shift+CmdOrCtrl+V", "Ctrl+Shift+V",
         "ERROR larkspurnote_lib: [Shortcuts] cannot use the panel hotkey 'Shift+CmdOrCtrl+V': taken"},
    };
    for (const auto& c : cases) {
        Settings settings = default_settings();
        settings.hotkey = c.hotkey;
        // Emptied so that the panel hotkey is the one that can fail among these, and Alt+S below
        // it shows that registration went on.
        settings.screenshot_hotkey = settings.recording_hotkey = settings.scroll_capture_hotkey = "";
        settings.translate_selection_hotkey = "Alt+S";
        const auto lines = testing::lines_logged_by([&] {
            FakeShortcuts shortcuts;
            shortcuts.refused.insert(c.refused);
            register_startup_hotkeys(shortcuts, settings, [](HotkeyRole) { return fw::ShortcutHandler{}; });
            // The start-up goes on: the hotkeys after the panel's still register.
            if (!shortcuts.handlers.contains(fw::parse_shortcut("Alt+S"))) std::exit(3);
        });
        ASSERT_EQ(lines.size(), 1u) << c.hotkey << ": " << ::testing::PrintToString(lines);
        // Compares just the start, because the first row leaves the parser's own explanation after
        // the colon open.
        EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0];
    }
}

}  // namespace
}  // namespace larkspurnote
