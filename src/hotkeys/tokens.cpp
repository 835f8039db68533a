/*
 * Splits a hotkey text at its plus signs, sorts modifiers from keys and rebuilds the text with the
 * caller's modifier names. map_hotkey_tokens drives the other functions and keeps the token order,
 * so "Ctrl+Shift+A" becomes the two mapped names followed by "a".
 */
#include "hotkeys/tokens.hpp"

#include "base/text.hpp"

#include <glib.h>

namespace larkspurnote {

std::vector<std::string> hotkey_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    while (true) {
        const std::size_t plus = text.find('+');
        // Without a further plus, substr takes the whole rest. Empty tokens are kept: "Ctrl++"
        // gives "Ctrl" and two empty ones.
        tokens.emplace_back(trim_unicode_space(text.substr(0, plus)));
        if (plus == std::string_view::npos) return tokens;
        text.remove_prefix(plus + 1);
    }
}

std::optional<HotkeyModifier> hotkey_modifier(std::string_view token) {
    if (token == "CmdOrCtrl" || token == "Cmd" || token == "Ctrl" || token == "Command" || token == "Control") {
        return HotkeyModifier::Control;
    }
    if (token == "Alt" || token == "Option") return HotkeyModifier::Alt;
    if (token == "Shift") return HotkeyModifier::Shift;
    if (token == "Meta" || token == "Super") return HotkeyModifier::Super;
    return std::nullopt;
}

std::string hotkey_key_name(std::string_view token) {
    const auto length = static_cast<gssize>(token.size());
    // The length is counted in characters, not bytes, so a single non-ASCII letter is lower-cased
    // too, while "F5" stays as it is.
    if (token.empty() || !g_utf8_validate(token.data(), length, nullptr) || g_utf8_strlen(token.data(), length) != 1) {
        return std::string(token);
    }
    g_autofree char* lower = g_utf8_strdown(token.data(), length);
    return lower;
}

std::string map_hotkey_tokens(std::string_view text, const std::array<std::string_view, 4>& modifier_names) {
    std::string mapped;
    const auto tokens = hotkey_tokens(text);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) mapped += '+';
        if (const auto modifier = hotkey_modifier(tokens[i])) {
            mapped += modifier_names[static_cast<std::size_t>(*modifier)];
        } else {
            mapped += hotkey_key_name(tokens[i]);
        }
    }
    return mapped;
}

}  // namespace larkspurnote
