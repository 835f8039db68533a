/*
 * Checks both directions between hotkey text and a Shortcut, which is a set of modifier bits and a
 * GDK key value. parse_shortcut accepts many spellings or throws with a reason, and shortcut_text
 * writes a single one. That text must parse back to an equal Shortcut, or a stored hotkey would
 * change on its way through.
 */
#include <fw/global_shortcut.hpp>

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace fw {
namespace {

// Modifiers are bits joined by OR, so neither their order nor a repeat changes the result.
constexpr unsigned kCtrlShift = kShortcutControl | kShortcutShift;

TEST(ShortcutParser, AcceptsTheTextsTheSettingsPageWrites) {
    // Letters are kept in lower case and Shift lives only in the bits, so Shift+A is the Shift bit
    // with GDK_KEY_a, not GDK_KEY_A.
    const struct {
        const char* text;
        Shortcut want;
    } cases[] = {
        {"Shift+CmdOrCtrl+V", {kCtrlShift, GDK_KEY_v}},
        {"CmdOrCtrl+Shift+V", {kCtrlShift, GDK_KEY_v}},
        {"CmdOrCtrl+Shift+v", {kCtrlShift, GDK_KEY_v}},
        {"shift+cmdorctrl+V", {kCtrlShift, GDK_KEY_v}},
        {"Shift+A", {kShortcutShift, GDK_KEY_a}},
        {"Escape", {0, GDK_KEY_Escape}},
        {"CmdOrCtrl+Shift+F5", {kCtrlShift, GDK_KEY_F5}},
        {"Alt+F12", {kShortcutAlt, GDK_KEY_F12}},
        {"CmdOrCtrl+Alt+ArrowUp", {kShortcutControl | kShortcutAlt, GDK_KEY_Up}},
        {"Ctrl+Enter", {kShortcutControl, GDK_KEY_Return}},
        {"Super+Space", {kShortcutSuper, GDK_KEY_space}},
        {"Meta+K", {kShortcutSuper, GDK_KEY_k}},
        {"Option+PageDown", {kShortcutAlt, GDK_KEY_Page_Down}},
        {" Ctrl + Shift + 1 ", {kCtrlShift, GDK_KEY_1}},
        {"CmdOrCtrl+ ", {kShortcutControl, GDK_KEY_space}},
        {"CmdOrCtrl+,", {kShortcutControl, GDK_KEY_comma}},
        {"CmdOrCtrl++", {kShortcutControl, GDK_KEY_plus}},
        {"Ctrl+Plus", {kShortcutControl, GDK_KEY_plus}},
        {"Alt+Ä", {kShortcutAlt, GDK_KEY_adiaeresis}},
        {"Ctrl+Ctrl+X", {kShortcutControl, GDK_KEY_x}},
    };
    // Blanks around a part are trimmed, yet a lone space after the last plus is the space key, and
    // a plus there is the plus key.
    for (const auto& c : cases) {
        Shortcut got{};
        // A text that throws ends the test, while a wrong result is only recorded and the loop
        // goes on.
        ASSERT_NO_THROW(got = parse_shortcut(c.text)) << c.text;
        EXPECT_EQ(got, c.want) << c.text << " gave " << shortcut_text(got);
    }
}

TEST(ShortcutParser, RefusesWithAReason) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "the hotkey is empty"},
        {"   ", "the hotkey is empty"},
        {"Shift+", "no key after the modifiers"},
        {"CmdOrCtrl+Shift", "no key after the modifiers"},
        {"Hyper+V", "unknown modifier `Hyper`"},
        {"V+Shift", "unknown modifier `V`"},
        {"Ctrl+Foo", "unknown key `Foo`"},
        {"Ctrl+F0", "unknown key `F0`"},
        {"Ctrl+F36", "unknown key `F36`"},
        {"+V", "empty part between `+`"},
        {"Ctrl++V", "empty part between `+`"},
        {"Ctrl+\t", "no key after the modifiers"},
    };
    // Parts before the last must be modifiers, so V+Shift blames V. Ctrl++V has an empty part in
    // the middle, unlike Ctrl++, where the second plus is the key. A tab is trimmed away and
    // leaves no key. F0 and F36 lie just outside GDK's F1 to F35.
    for (const auto& c : cases) {
        try {
            parse_shortcut(c.text);
            // Reached only when nothing was thrown; without it an accepted text would pass
            // unnoticed.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ShortcutParseError& error) {
            EXPECT_STREQ(error.what(), c.reason) << c.text;
        }
    }
}

TEST(ShortcutParser, SpellsShortcutsInOneOrderAsTextsItParses) {
    const struct {
        const char* text;
        const char* spelled;
    } cases[] = {
        {"Shift+CmdOrCtrl+V", "Ctrl+Shift+V"},
        {"Super+Alt+F5", "Alt+Super+F5"},
        {"Escape", "Escape"},
        {"Ctrl+Alt+PageDown", "Ctrl+Alt+PageDown"},
        {"Shift+Up", "Shift+ArrowUp"},
        {"PrintScreen", "PrintScreen"},
        {"Ctrl+Return", "Ctrl+Enter"},
        {"Ctrl+ ", "Ctrl+Space"},
        {"Alt++", "Alt+Plus"},
        {"Ctrl+\xC4\xB1", "Ctrl+\xC4\xB1"},  // dotless i upper-cases to I, which is another key
        {"Ctrl+\xC3\xA9", "Ctrl+\xC3\x89"},
        {" \xD6\x8C ", "\xD6\x8C"},  // an unassigned character: no name and no case, so spelled as itself
    };
    // Aliases come out under one name, so Return is written as Enter and Up as ArrowUp. Letters
    // are shown in upper case only where that leads back to the same key.
    for (const auto& c : cases) {
        const Shortcut shortcut = parse_shortcut(c.text);
        EXPECT_EQ(shortcut_text(shortcut), c.spelled) << c.text;
        EXPECT_EQ(parse_shortcut(shortcut_text(shortcut)), shortcut) << c.text;
    }
}

}  // namespace
}  // namespace fw
