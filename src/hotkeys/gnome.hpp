#pragma once
// The fallback for desktops whose portal cannot bind global shortcuts: the panel and capture hotkeys written as
// GNOME custom key bindings with gsettings, each replaying its combination through xdotool, merged into the
// desktop's list without touching the entries of other programs.
#include "desktop/process.hpp"
#include "hotkeys/shortcut_config.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// "Shift+CmdOrCtrl+V" -> "<Shift><Control>v": the modifiers in the order met, then the last token that is none.
std::string to_gnome_accelerator(std::string_view hotkey);

// "Shift+CmdOrCtrl+V" -> "shift+ctrl+v": every token mapped, the order kept.
std::string to_xdotool_keys(std::string_view hotkey);

// Whether a key list can go into the binding's command: GNOME splits the command into words, and xdotool runs a
// later word that names one of its own commands, so white space, quotes, backslashes and control characters are
// never let through.
bool is_safe_xdotool_keys(std::string_view keys);

// The entries of the existing list (the output of `gsettings get`) to keep: each path that does not belong to one
// of our ids, and ours only while active. Nothing when the output is not a string array.
std::optional<std::vector<std::string>> parse_gsettings_list(std::string_view output,
                                                             const std::vector<std::string>& ids,
                                                             const std::vector<std::string>& active_ids);

// Writes the four entries (active ones set, the others' bindings reset) and the merged list. Blocks while
// gsettings runs; failures are logged, never thrown.
void apply_gnome_keybindings(const ShortcutConfig& config, ProcessRunner& runner = system_process_runner());

}  // namespace larkspurnote
