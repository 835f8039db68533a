/*
 * Sends one config through send_shortcut_config for each combination of set channels and reads
 * both receiving ends to see where it arrived. The channels are made anew in each round, so
 * nothing left over from an earlier case can be read.
 */
#include "portal_shortcuts.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

// New hotkey texts go to the GNOME fallback once it runs, else to the portal task, else nowhere.
TEST(ShortcutConfigHandOver, GoesToTheTaskThatBindsNow) {
    const struct {
        bool portal_set;
        bool gsettings_set;
        const char* receiver;
    } cases[] = {
        {false, false, "none"},
        {true, false, "portal"},
        {false, true, "gsettings"},
        {true, true, "gsettings"},
    };
    const ShortcutConfig config{"Shift+CmdOrCtrl+V", "", "Alt+R", "Alt+S"};
    for (const auto& c : cases) {
        ShortcutChannels channels;
        ShortcutConfigChannel portal;
        ShortcutConfigChannel gsettings;
        // The local object stays the receiving end; setting it in channels stands for the task
        // that listens there.
        if (c.portal_set) channels.portal_shortcuts_channel.set(portal);
        if (c.gsettings_set) channels.gsettings_shortcuts_channel.set(gsettings);
        send_shortcut_config(channels, config);
        // Both ends are read before judging, because got alone would show gsettings even if the
        // portal had received the config too.
        const auto to_portal = portal.try_recv();
        const auto to_gsettings = gsettings.try_recv();
        const std::string got = to_gsettings ? "gsettings" : to_portal ? "portal" : "none";
        EXPECT_EQ(got, c.receiver) << c.portal_set << c.gsettings_set;
        EXPECT_FALSE(to_portal && to_gsettings) << "sent twice";
        if (const auto& delivered = to_gsettings ? to_gsettings : to_portal) {
            EXPECT_EQ(*delivered, config);
        }
    }
}

}  // namespace
}  // namespace larkspurnote
