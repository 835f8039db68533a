#include "app/hotkey_actions.hpp"

#include "support/fakes/fake_app_handle.hpp"

#include <gtest/gtest.h>

#include <string>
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
        const auto handler = hotkey_handler(c.role, c.source, [&](const std::string& name, std::function<void()>) {
            started.push_back(name);
            return start_succeeds;
        });
        handler(app, shortcut, fw::ShortcutState::Released);
        EXPECT_TRUE(started.empty()) << c.thread;
        handler(app, shortcut, fw::ShortcutState::Pressed);
        // A thread that cannot start costs that one press only.
        start_succeeds = false;
        handler(app, shortcut, fw::ShortcutState::Pressed);
        const std::vector<std::string> want =
            std::string(c.thread).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.thread, c.thread};
        EXPECT_EQ(started, want) << c.thread;
    }
}

}  // namespace
}  // namespace larkspurnote
