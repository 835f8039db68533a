/*
 * Drives the shortcut commands that pages may call, against fakes for the desktop's shortcuts and
 * the application. A command goes through GlobalShortcutCommands to the fake, which records the
 * request and keeps the handler. Calling that handler plays the key press, which must come out as
 * an event for one window. Shortcuts registered by pages are tracked apart from the application's
 * own, so a page can remove only the former.
 */
#include "global_shortcut_commands.hpp"

#include "support/fakes/fake_app_handle.hpp"
#include "support/fakes/fake_global_shortcuts.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

// "=<json>" for an answer, "!<text>" for a refusal, "unhandled" when the module has no such command.
std::string call(GlobalShortcutCommands& commands, const std::string& command, const char* args,
                 const std::string& window = "main") {
    // Stays in place if no answer has come by the time the command returns. The callback refers to
    // this local, so it must not run later.
    std::string got = "no answer";
    const bool handled = commands.handle(
        InvokeCall{"plugin:global-shortcut|" + command, nlohmann::ordered_json::parse(args), window, window},
        Responder([&](InvokeAnswer answer) {
            if (const auto* value = std::get_if<nlohmann::json>(&answer)) got = "=" + value->dump();
            if (const auto* error = std::get_if<InvokeError>(&answer)) got = "!" + error->message;
        }));
    // The result of handle decides first, because a Responder dropped unanswered reports an error
    // of its own, which would hide that the command is unknown.
    return handled ? got : "unhandled";
}

TEST(GlobalShortcutCommands, PagesRegisterQueryAndUnregisterTheirOwnShortcuts) {
    larkspurnote::testing::FakeGlobalShortcuts shortcuts;
    // A false result means success here, since register_shortcut returns an error if there is one.
    ASSERT_FALSE(shortcuts.register_shortcut(parse_shortcut("Shift+CmdOrCtrl+V"), {}));  // the application's own
    shortcuts.refused.insert("Alt+F1");
    // Forgets the registration just made, so the list compared at the end holds only what the
    // commands caused.
    shortcuts.calls.clear();
    GlobalShortcutCommands commands(shortcuts);

    // The steps share one state and depend on their order: Alt+K is free, then registered, then
    // refused as a duplicate, then removed.
    const struct {
        const char* command;
        const char* args;
        std::string want;
    } steps[] = {
        {"is_registered", R"({"shortcut": "CmdOrCtrl+Shift+V"})", "=true"},
        {"is_registered", R"({"shortcut": "Alt+K"})", "=false"},
        {"register", R"({"shortcut": "Alt+K"})", "=null"},
        {"is_registered", R"({"shortcut": "alt+k"})", "=true"},
        {"register", R"({"shortcut": "Alt+F1"})", "!shortcut 'Alt+F1': taken"},
        {"register", R"({"shortcut": "Alt+K"})", "!shortcut 'Alt+K': already registered"},
        {"register", R"({})", "!command plugin:global-shortcut|register missing required key shortcut"},
        {"register_all", R"({"shortcuts": ["Alt+1", "Hyper+2"]})", "!shortcut 'Hyper+2': "},
        {"register_all", R"({"shortcuts": "Alt+1"})", "!command plugin:global-shortcut|register_all: shortcuts must "
                                                      "be a list of texts"},
        {"register_all", R"({"shortcuts": ["Alt+1", "Alt+2"]})", "=null"},
        {"unregister", R"({"shortcut": "Shift+CmdOrCtrl+V"})",
         "!shortcut 'Shift+CmdOrCtrl+V' was not registered by a page"},
        {"unregister", R"({"shortcut": "Alt+K"})", "=null"},
        {"unregister_all", R"({})", "=null"},
        {"is_registered", R"({"shortcut": "Alt+1"})", "=false"},
        {"no_such_command", R"({})", "unhandled"},
    };
    for (const auto& step : steps) {
        const auto got = call(commands, step.command, step.args);
        // Only the start is compared, so the Hyper+2 row need not repeat the parser's reason.
        EXPECT_TRUE(got.starts_with(step.want)) << step.command << " " << step.args << ": " << got;
    }
    // A refused text among several registers none of them; unregistering leaves the application's hotkey alone.
    EXPECT_EQ(shortcuts.calls, (std::vector<std::string>{"register Alt+K", "register Alt+F1", "register Alt+K",
                                                         "register Alt+1", "register Alt+2", "unregister Alt+K",
                                                         "unregister Alt+1", "unregister Alt+2"}));
    EXPECT_TRUE(shortcuts.is_registered(parse_shortcut("Shift+CmdOrCtrl+V")));
}

TEST(GlobalShortcutCommands, PressesReachTheWindowThatRegistered) {
    larkspurnote::testing::FakeGlobalShortcuts shortcuts;
    GlobalShortcutCommands commands(shortcuts);
    ASSERT_EQ(call(commands, "register", R"({"shortcut": "ctrl+alt+p"})", "settings"), "=null");
    larkspurnote::testing::FakeAppHandle app;
    // Different letter case gives an equal Shortcut, so it finds the handler stored under the
    // page's spelling.
    const Shortcut shortcut = parse_shortcut("Ctrl+Alt+P");
    shortcuts.handlers.at(shortcut)(app, shortcut, ShortcutState::Pressed);
    shortcuts.handlers.at(shortcut)(app, shortcut, ShortcutState::Released);
    ASSERT_EQ(app.emitted.size(), 2u);
    for (const auto& event : app.emitted) {
        EXPECT_EQ(event.name, kShortcutEvent);
        EXPECT_EQ(event.target, "settings");
    }
    // The event repeats the text as the page wrote it, not the normal spelling, so the page can
    // match it with what it registered.
    EXPECT_EQ(app.emitted[0].payload.dump(), R"({"shortcut":"ctrl+alt+p","state":"Pressed"})");
    EXPECT_EQ(app.emitted[1].payload.dump(), R"({"shortcut":"ctrl+alt+p","state":"Released"})");
}

}  // namespace
}  // namespace fw
