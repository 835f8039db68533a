#pragma once
// What a settings change does in the running application besides the record: the interface language, the tray
// menu, the event the pages follow, and the hotkeys (X11, and on Wayland the portal task as well).
#include "settings/commands.hpp"

#include <fw/app.hpp>

#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kLanguageChanged = "language-changed";

SettingsSideEffects app_settings_side_effects(fw::AppHandle& app);

}  // namespace larkspurnote
