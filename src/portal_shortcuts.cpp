/*
 * Rewrites hotkeys with the portal's modifier names and hands a shortcut configuration to one
 * channel, trying gsettings before the portal.
 */
#include "portal_shortcuts.hpp"

#include "hotkey_tokens.hpp"

namespace larkspurnote {

std::string to_portal_trigger(std::string_view hotkey) {
    return map_hotkey_tokens(hotkey, {"CTRL", "ALT", "SHIFT", "LOGO"});
}

ShortcutChannels& shortcut_channels() {
    static ShortcutChannels channels;
    return channels;
}

void send_shortcut_config(const ShortcutChannels& channels, const ShortcutConfig& config) {
    const ShortcutConfigChannel* channel = channels.gsettings_shortcuts_channel.get();
    if (!channel) channel = channels.portal_shortcuts_channel.get();
    // With neither channel set nothing is sent, and the result of send is dropped.
    if (channel) (void)channel->send(config);
}

}  // namespace larkspurnote
