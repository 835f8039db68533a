/*
 * Checks how hotkey texts become GNOME custom key bindings that run xdotool, from translating a
 * text to the exact gsettings commands. The table tests cover the steps without side effects:
 * writing one text in GNOME, xdotool and portal notation, judging the xdotool keys, and filtering
 * the list of binding paths that gsettings prints. The later tests run apply_gnome_keybindings
 * against a FakeProcessRunner with queued answers and compare the recorded argument lists. Given a
 * readable list, the commands come in a fixed order: the entries of the four hotkeys, a get of the
 * path list, then a set of the new one.
 */
#include "hotkeys/gnome.hpp"
#include "hotkeys/portal.hpp"

#include "support/fakes/fake_process_runner.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

using testing::FakeProcessRunner;

constexpr const char* kSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kBase = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

std::string path_of(const std::string& id) { return kBase + id + "/"; }
// gsettings addresses a schema that has no fixed path as schema:path, so each hotkey's entry is an
// instance of its own. The schema name ends in the singular custom-keybinding, while the path
// folder and the list key are plural.
std::string schema_of(const std::string& id) { return std::string(kSchema) + ".custom-keybinding:" + path_of(id); }

// Modifiers keep the order and repeats they were written with, so Cmd+Command+Control+Ctrl gives
// four Control modifiers, and a one-letter key becomes lower case even beyond ASCII. A trailing
// plus leaves an empty last token: it vanishes from the GNOME accelerator but survives in the two
// joined forms, which then end in a plus.
TEST(HotkeyTexts, MapToAcceleratorKeyListAndPortalTrigger) {
    const struct {
        const char* hotkey;
        const char* accelerator;
        const char* xdotool;
        const char* trigger;
    } cases[] = {
        {"Shift+CmdOrCtrl+V", "<Shift><Control>v", "shift+ctrl+v", "SHIFT+CTRL+v"},
        {"Alt+F2", "<Alt>F2", "alt+F2", "ALT+F2"},
        {"Cmd+Command+Control+Ctrl+x", "<Control><Control><Control><Control>x", "ctrl+ctrl+ctrl+ctrl+x",
         "CTRL+CTRL+CTRL+CTRL+x"},
        {"Option+Meta+Super+Q", "<Alt><Super><Super>q", "alt+super+super+q", "ALT+LOGO+LOGO+q"},
        // Matching is case-sensitive: a lower-case "shift" is the key, passed on as written.
        {"shift+CmdOrCtrl+A", "<Control>a", "shift+ctrl+a", "shift+CTRL+a"},
        // The last plain token is GNOME's key; xdotool and the portal get every token.
        {"Ctrl+A+B", "<Control>b", "ctrl+a+b", "CTRL+a+b"},
        {"  Shift +\tAlt+ K ", "<Shift><Alt>k", "shift+alt+k", "SHIFT+ALT+k"},
        {"Ctrl+\xC3\x89", "<Control>\xC3\xA9", "ctrl+\xC3\xA9", "CTRL+\xC3\xA9"},
        {"CmdOrCtrl", "<Control>", "ctrl", "CTRL"},
        {"Ctrl+", "<Control>", "ctrl+", "CTRL+"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_gnome_accelerator(c.hotkey), c.accelerator) << c.hotkey;
        EXPECT_EQ(to_xdotool_keys(c.hotkey), c.xdotool) << c.hotkey;
        EXPECT_EQ(to_portal_trigger(c.hotkey), c.trigger) << c.hotkey;
    }
}

// The keys become part of a command line that is split into words, so a space would start another
// argument and quotes or a backslash would change the splitting. One literal is written in two
// pieces because a hex escape takes every hex digit that follows, and the b would otherwise join
// \xA0.
TEST(XdotoolKeys, OnlyOneWordWithoutQuotesOrEscapesIsSafe) {
    const struct {
        const char* keys;
        bool safe;
    } cases[] = {
        {"shift+ctrl+v", true},
        {"ctrl+\xC3\xA9", true},
        {"ctrl+F12", true},
        {"ctrl+a exec touch /tmp/x", false},
        {"ctrl+it's", false},
        {"ctrl+\"", false},
        {"ctrl+\\", false},
        {"ctrl+a\tb", false},
        {"ctrl+\x1b", false},
        {"ctrl+a\xC2\xA0" "b", false},  // no-break space
        {"ctrl+\xC2\x85", false},        // next line
    };
    for (const auto& c : cases) EXPECT_EQ(is_safe_xdotool_keys(c.keys), c.safe) << c.keys;
}

// An empty list differs from no value: [] is readable with nothing to keep, while an error text,
// numbers, no output or broken UTF-8 give no value. Of the entries named in ids, only active ones
// stay, in the place they had. Nothing is added: with larkspur-toggle active and [] printed, the
// result is still empty.
TEST(GsettingsList, KeepsOtherProgramsAndOurActiveEntries) {
    const std::vector<std::string> ids{"larkspur-toggle", "larkspur-screenshot", "larkspur-recording",
                                       "larkspur-scroll"};
    const std::string custom0 = std::string(kBase) + "custom0/";
    const struct {
        const char* name;
        std::string output;
        std::vector<std::string> active;
        std::optional<std::vector<std::string>> kept;
    } cases[] = {
        {"typed empty list", "@as []\n", {}, std::vector<std::string>{}},
        {"empty brackets", "[]", {"larkspur-toggle"}, std::vector<std::string>{}},
        {"another program's entry", "['" + custom0 + "']\n", {}, std::vector<std::string>{custom0}},
        {"ours, active and inactive",
         "['" + path_of("larkspur-toggle") + "', '" + custom0 + "', '" + path_of("larkspur-screenshot") + "']",
         {"larkspur-toggle"},
         std::vector<std::string>{path_of("larkspur-toggle"), custom0}},
        {"double quotes and no slash", "[\"" + custom0 + "\", 'relative/', '']", {}, std::vector<std::string>{custom0}},
        {"not a list", "No such schema \xe2\x80\x9c" + std::string(kSchema) + "\xe2\x80\x9d\n", {}, std::nullopt},
        {"a list of another type", "[1, 2]", {}, std::nullopt},
        {"nothing printed", "", {}, std::nullopt},
        {"not UTF-8", "['/a\xff/']", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_gsettings_list(c.output, ids, c.active), c.kept) << c.name;
    }
}

// Every command succeeds until `gsettings get`, which answers get_answer.
void script_get(FakeProcessRunner& runner, std::size_t commands_before_get, ProcessResult get_answer) {
    for (std::size_t i = 0; i < commands_before_get; ++i) runner.answer(ProcessResult::exited(0));
    runner.answer(std::move(get_answer));
}

Argv set_list(const std::string& list) { return {"gsettings", "set", kSchema, "custom-keybindings", list}; }
Argv get_list() { return {"gsettings", "get", kSchema, "custom-keybindings"}; }
Argv reset_binding(const std::string& id) { return {"gsettings", "reset", schema_of(id), "binding"}; }

TEST(ApplyGnomeKeybindings, WritesThePanelEntryAndAppendsItAfterOtherPrograms) {
    FakeProcessRunner runner;
    const std::string custom0 = std::string(kBase) + "custom0/";
    // Six commands precede the get: name, command and binding for the one filled hotkey, and one
    // reset for each of the three empty ones.
    script_get(runner, 6, ProcessResult::exited(0, "['" + custom0 + "']\n"));
    apply_gnome_keybindings({"Shift+CmdOrCtrl+V", "", "", ""}, runner);

    const std::string toggle = schema_of("larkspur-toggle");
    // The values carry their own single quotes because gsettings parses them as GVariant text,
    // where a string is quoted.
    const std::vector<Argv> expected{
        {"gsettings", "set", toggle, "name", "'Larkspurnote Toggle'"},
        {"gsettings", "set", toggle, "command", "'xdotool key --clearmodifiers shift+ctrl+v'"},
        {"gsettings", "set", toggle, "binding", "'<Shift><Control>v'"},
        reset_binding("larkspur-screenshot"),
        reset_binding("larkspur-recording"),
        reset_binding("larkspur-scroll"),
        get_list(),
        set_list("['" + custom0 + "', '" + path_of("larkspur-toggle") + "']"),
    };
    std::vector<Argv> argvs;
    for (const auto& call : runner.calls()) {
        argvs.push_back(call.argv);
        EXPECT_EQ(call.mode, FakeProcessRunner::Mode::CaptureOutput);
    }
    EXPECT_EQ(argvs, expected);
}

TEST(ApplyGnomeKeybindings, ListEndsWithOurActivePathsOnceAndWithoutInactiveOnes) {
    const std::string custom0 = std::string(kBase) + "custom0/";
    // Our four paths stand before custom0, so a row that gets this list back unchanged shows that
    // active paths keep their place and are not appended a second time.
    const std::string all_ours = "['" + path_of("larkspur-toggle") + "', '" + path_of("larkspur-screenshot") + "', '" +
                                 path_of("larkspur-recording") + "', '" + path_of("larkspur-scroll") + "', '" +
                                 custom0 + "']";
    const struct {
        const char* name;
        ShortcutConfig config;
        // Three commands for each usable hotkey plus one reset for each other. Clearing the
        // screenshot hotkey gives 3 * 3 + 1 = 10; in the row with the exec text, Alt+A costs three
        // and the other hotkeys one each, so 6.
        std::size_t commands_before_get;
        std::string list_before;
        std::string list_after;
    } cases[] = {
        {"all texts empty", {}, 4, all_ours, "['" + custom0 + "']"},
        {"nothing there yet", {}, 4, "@as []", "[]"},
        {"same configuration again", {"Alt+P", "Alt+A", "Alt+R", "Alt+S"}, 12, all_ours, all_ours},
        {"screenshot cleared",
         {"Alt+P", "", "Alt+R", "Alt+S"},
         10,
         all_ours,
         "['" + path_of("larkspur-toggle") + "', '" + path_of("larkspur-recording") + "', '" +
             path_of("larkspur-scroll") + "', '" + custom0 + "']"},
        // A key list that would reach the command as several words counts as no hotkey at all.
        {"a text that would run another program",
         {"Ctrl+a exec touch /tmp/owned", "Alt+A", "", ""},
         6,
         "['" + custom0 + "', '" + path_of("larkspur-toggle") + "']",
         "['" + custom0 + "', '" + path_of("larkspur-screenshot") + "']"},
        {"a text with an apostrophe",
         {"Ctrl+'", "", "", ""},
         4,
         "['" + path_of("larkspur-toggle") + "']",
         "[]"},
    };
    for (const auto& c : cases) {
        FakeProcessRunner runner;
        script_get(runner, c.commands_before_get, ProcessResult::exited(0, c.list_before + "\n"));
        apply_gnome_keybindings(c.config, runner);
        const auto calls = runner.calls();
        // The two extra calls are the get and the set. This is an ASSERT because the next line
        // indexes into calls and would read past the end if there were fewer.
        ASSERT_EQ(calls.size(), c.commands_before_get + 2) << c.name;
        EXPECT_EQ(calls[c.commands_before_get].argv, get_list()) << c.name;
        EXPECT_EQ(calls.back().argv, set_list(c.list_after)) << c.name;
        for (const auto& call : calls) {
            for (const auto& argument : call.argv) {
                EXPECT_EQ(argument.find("exec"), std::string::npos) << c.name;
                EXPECT_EQ(argument.find("Ctrl+'"), std::string::npos) << c.name;
            }
        }
    }
}

TEST(ApplyGnomeKeybindings, UnsafeTextResetsItsBinding) {
    FakeProcessRunner runner;
    apply_gnome_keybindings({"Ctrl+a exec touch /tmp/owned", "", "", ""}, runner);
    const auto calls = runner.calls();
    ASSERT_FALSE(calls.empty());
    // The toggle hotkey is handled first, so its reset is the very first command. Without a reset,
    // a binding stored earlier would stay in force.
    EXPECT_EQ(calls.front().argv, reset_binding("larkspur-toggle"));
}

TEST(ApplyGnomeKeybindings, LeavesTheListAloneWhenItCannotBeRead) {
    const struct {
        const char* name;
        ProcessResult get_answer;
    } cases[] = {
        {"gsettings missing", ProcessResult::not_started(std::make_error_code(std::errc::no_such_file_or_directory))},
        {"no such schema", ProcessResult::exited(1, "")},
        {"exit 0 without a list", ProcessResult::exited(0, "")},
        {"killed", ProcessResult::timed_out()},
    };
    for (const auto& c : cases) {
        FakeProcessRunner runner;
        script_get(runner, 3, c.get_answer);
        apply_gnome_keybindings({"", "Alt+A", "", ""}, runner);
        const auto calls = runner.calls();
        ASSERT_FALSE(calls.empty()) << c.name;
        // A set of the list would come after the get, so a get in last place means nothing was
        // written.
        EXPECT_EQ(calls.back().argv, get_list()) << c.name << ": the list was written";
    }
}

}  // namespace
}  // namespace larkspurnote
