#pragma once
// The tokens of a hotkey text as the desktop-side bindings read them: split at every "+", each token trimmed of
// surrounding white space and matched exactly, letter case included. Unlike the X11 service's parser nothing is
// rejected: a token that is no modifier is the key and passes through as it is.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

enum class HotkeyModifier { Control, Alt, Shift, Super };

std::vector<std::string> hotkey_tokens(std::string_view text);

// "CmdOrCtrl", "Cmd", "Ctrl", "Command", "Control"; "Alt", "Option"; "Shift"; "Meta", "Super". Nothing else.
std::optional<HotkeyModifier> hotkey_modifier(std::string_view token);

// A token of exactly one character, lower-cased; any other token unchanged.
std::string hotkey_key_name(std::string_view token);

// Each token mapped (a modifier to its name, indexed by HotkeyModifier, every other token by hotkey_key_name) and
// joined with "+" in the order they came.
std::string map_hotkey_tokens(std::string_view text, const std::array<std::string_view, 4>& modifier_names);

}  // namespace larkspurnote
