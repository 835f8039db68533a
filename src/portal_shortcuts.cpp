#include "portal_shortcuts.hpp"

namespace larkspurnote {

ShortcutChannels& shortcut_channels() {
    static ShortcutChannels channels;
    return channels;
}

void send_shortcut_config(const ShortcutChannels& channels, const ShortcutConfig& config) {
    const ShortcutConfigChannel* channel = channels.gsettings_shortcuts_channel.get();
    if (!channel) channel = channels.portal_shortcuts_channel.get();
    if (channel) (void)channel->send(config);
}

}  // namespace larkspurnote
