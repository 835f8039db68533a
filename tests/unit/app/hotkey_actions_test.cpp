/*
 * Drives hotkey handlers by hand and checks which thread names they ask for and which lines are
 * logged when no thread can start. hotkey_handler turns a role, a source and a thread starter into
 * a callable, and the tests call it with pressed and released states. One test passes a starter
 * that only records names. The other wraps a throwing spawner with hotkey_thread_starter, then
 * goes on to the portal start and the startup registration to show that both still run after the
 * failure.
 */
#include "app/hotkey_actions.hpp"

#include "hotkeys/portal.hpp"
#include "hotkeys/registration.hpp"
#include "support/fakes/fake_app_handle.hpp"
#include "support/fakes/fake_global_shortcuts.hpp"
#include "support/logged_lines.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace larkspurnote {
namespace {

// Which thread a press starts, for every way a press arrives; releases start nothing.
TEST(HotkeyActions, CapturesStartTheirNamedThreadOnPressOnly) {
    const struct {
        HotkeyRole role;
        HotkeySource source;
        const char* thread;  // empty: no thread
    } cases[] = {
        {HotkeyRole::Screenshot, HotkeySource::Startup, "screenshot-hk"},
        {HotkeyRole::Recording, HotkeySource::Startup, "recording-hk"},
        {HotkeyRole::ScrollCapture, HotkeySource::Startup, "scrollcap-hk"},
        {HotkeyRole::Screenshot, HotkeySource::AfterChange, "screencap-tool"},
        {HotkeyRole::Recording, HotkeySource::AfterChange, "rec-hotkey"},
        {HotkeyRole::ScrollCapture, HotkeySource::AfterChange, "scrcap-hotkey"},
        {HotkeyRole::Screenshot, HotkeySource::Portal, "portal-shot"},
        {HotkeyRole::Recording, HotkeySource::Portal, "portal-rec"},
        {HotkeyRole::ScrollCapture, HotkeySource::Portal, "portal-scrcap"},
        // The portal binds no translation hotkey.
        {HotkeyRole::TranslateSelection, HotkeySource::Portal, ""},
        {HotkeyRole::TranslateSilent, HotkeySource::Portal, ""},
    };
    testing::FakeAppHandle app;
    const fw::Shortcut shortcut = fw::parse_shortcut("Shift+A");
    for (const auto& c : cases) {
        std::vector<std::string> started;
        bool start_succeeds = true;
        // The starter records the name and ignores the thread body, so no capture work runs. It
        // holds started and start_succeeds by reference, and both live as long as the handler,
        // until the end of this round.
        const auto handler = hotkey_handler(c.role, c.source, [&](const std::string& name, std::function<void()>) {
            started.push_back(name);
            return start_succeeds;
        });
        // The release goes first, while the list is still empty, so a thread started by it cannot
        // be mistaken for one started by a press.
        handler(app, shortcut, fw::ShortcutState::Released);
        EXPECT_TRUE(started.empty()) << c.thread;
        handler(app, shortcut, fw::ShortcutState::Pressed);
        // A thread that cannot start costs that one press only.
        start_succeeds = false;
        // The same handler sees the changed flag through the reference. The name is pushed before
        // false is returned, so the failed attempt is counted too.
        handler(app, shortcut, fw::ShortcutState::Pressed);
        // Two presses give two equal names: Screenshot at Startup wants screenshot-hk twice, once
        // for the start that succeeds and once for the one that fails.
        const std::vector<std::string> want =
            std::string(c.thread).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.thread, c.thread};
        EXPECT_EQ(started, want) << c.thread;
    }
}

// A system out of threads costs one hotkey press, or the portal path, and says so; nothing else stops.
TEST(HotkeyThreadsDeathTest, AThreadThatCannotStartIsAnErrorLineAndTheRestGoesOn) {
    // Throws what the std::thread constructor throws when the system has no thread to give, so the
    // failure path runs without exhausting real threads.
    const ThreadSpawner no_threads = [](const std::string&, std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const auto lines = testing::lines_logged_by([&] {
        testing::FakeAppHandle app;
        // The wrapper turns the exception into an error line. Without it the throw would leave the
        // handler call below and end the whole sequence.
        const auto start_thread = hotkey_thread_starter(no_threads);
        const auto handler = hotkey_handler(HotkeyRole::Screenshot, HotkeySource::Startup, start_thread);
        handler(app, fw::parse_shortcut("Shift+A"), fw::ShortcutState::Pressed);
        Settings settings = default_settings();
        // The portal start gets the bare spawner, not the wrapped starter, so it has to deal with
        // the exception itself and logs its own error text.
        start_portal_shortcuts(settings, [](HotkeyRole) {}, no_threads);
        testing::FakeGlobalShortcuts shortcuts;
        // Changed after the portal start and before the registration, which leaves the panel and
        // screenshot hotkeys for the count below.
        settings.recording_hotkey = settings.scroll_capture_hotkey = "";
        register_startup_hotkeys(shortcuts, settings, [&start_thread](HotkeyRole role) {
            return hotkey_handler(role, HotkeySource::Startup, start_thread);
        });
        if (shortcuts.handlers.size() != 2) std::exit(3);  // the panel and screenshot hotkeys after the failures
    });
    // The wording of the message belongs to the standard library, so it is taken from the same
    // error code instead of being spelled out.
    const std::string unavailable = std::make_error_code(std::errc::resource_unavailable_try_again).message();
    // The whole log is compared in order, so an extra line fails as well. The two registration
    // lines at the end prove that startup went on after both failures; the panel hotkey adds no
    // line here.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " INFO larkspurnote_lib: [Screenshot] Hotkey pressed!",
                         "ERROR larkspurnote_lib: [Shortcuts] cannot start thread screenshot-hk, this hotkey press is "
                         "dropped: " + unavailable,
                         " INFO larkspurnote_lib: [Shortcuts] Wayland detected, starting Portal GlobalShortcuts "
                         "(alongside X11)",
                         "ERROR larkspurnote_lib: [Shortcuts] cannot start the portal shortcut task: " + unavailable,
                         " INFO larkspurnote_lib: [Screenshot] Registering screenshot hotkey: 'Shift+CmdOrCtrl+A'",
                         " INFO larkspurnote_lib: [Screenshot] Hotkey registered successfully",
                     }));
}

}  // namespace
}  // namespace larkspurnote
