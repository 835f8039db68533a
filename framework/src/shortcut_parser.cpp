/*
 * Turns hotkey texts such as "Ctrl+Shift+S" into a modifier mask and a GDK keysym, and turns such
 * a pair back into text. Parsing first splits off the key after the last plus, then reads the
 * modifiers from left to right, and last looks the key up by table name, function key number or
 * single character. Writing uses the same key table, so named keys come out in a spelling the
 * parser accepts. Text that does not fit raises ShortcutParseError.
 */
#include "fw/global_shortcut.hpp"

#include <gdk/gdk.h>
#include <glib.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace fw {
namespace {

struct NamedModifier {
    std::string_view name;
    unsigned modifier;
};

// Several spellings share one bit. "CmdOrCtrl" stands for Control here, while a plain "Cmd" or
// "Command" is Super.
constexpr std::array kModifiers{
    NamedModifier{"CmdOrCtrl", kShortcutControl}, NamedModifier{"CommandOrControl", kShortcutControl},
    NamedModifier{"Ctrl", kShortcutControl},      NamedModifier{"Control", kShortcutControl},
    NamedModifier{"Shift", kShortcutShift},       NamedModifier{"Alt", kShortcutAlt},
    NamedModifier{"Option", kShortcutAlt},        NamedModifier{"Super", kShortcutSuper},
    NamedModifier{"Meta", kShortcutSuper},        NamedModifier{"Cmd", kShortcutSuper},
    NamedModifier{"Command", kShortcutSuper},
};

struct NamedKey {
    std::string_view name;
    unsigned keysym;
};

// Key names as web pages report them (KeyboardEvent.key), with a few common short forms.
constexpr std::array kKeys{
    NamedKey{"Escape", GDK_KEY_Escape},       NamedKey{"Esc", GDK_KEY_Escape},
    NamedKey{"Enter", GDK_KEY_Return},        NamedKey{"Return", GDK_KEY_Return},
    NamedKey{"Tab", GDK_KEY_Tab},             NamedKey{"Space", GDK_KEY_space},
    NamedKey{"Backspace", GDK_KEY_BackSpace}, NamedKey{"Delete", GDK_KEY_Delete},
    NamedKey{"Del", GDK_KEY_Delete},          NamedKey{"Insert", GDK_KEY_Insert},
    NamedKey{"Home", GDK_KEY_Home},           NamedKey{"End", GDK_KEY_End},
    NamedKey{"PageUp", GDK_KEY_Page_Up},      NamedKey{"PageDown", GDK_KEY_Page_Down},
    NamedKey{"ArrowUp", GDK_KEY_Up},          NamedKey{"Up", GDK_KEY_Up},
    NamedKey{"ArrowDown", GDK_KEY_Down},      NamedKey{"Down", GDK_KEY_Down},
    NamedKey{"ArrowLeft", GDK_KEY_Left},      NamedKey{"Left", GDK_KEY_Left},
    NamedKey{"ArrowRight", GDK_KEY_Right},    NamedKey{"Right", GDK_KEY_Right},
    NamedKey{"PrintScreen", GDK_KEY_Print},   NamedKey{"Pause", GDK_KEY_Pause},
    NamedKey{"Plus", GDK_KEY_plus},
};

constexpr unsigned kLastFunctionKey = 35;

bool same_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts in the lambda keep bytes above 127 from reaching std::tolower as negative values,
    // which is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<unsigned> modifier_named(std::string_view token) {
    for (const auto& modifier : kModifiers) {
        if (same_ignoring_case(token, modifier.name)) return modifier.modifier;
    }
    return std::nullopt;
}

std::optional<unsigned> function_key(std::string_view token) {
    // A lone "F" is too short to be a function key and is left for character_key, which reads it
    // as the letter.
    if (token.size() < 2 || token.size() > 3 || (token[0] != 'F' && token[0] != 'f')) return std::nullopt;
    unsigned number = 0;
    for (char digit : token.substr(1)) {
        if (digit < '0' || digit > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(digit - '0');
    }
    // "F0", "F01" and "F36" are refused here. The leading zero check keeps one spelling per key.
    if (number < 1 || number > kLastFunctionKey || token[1] == '0') return std::nullopt;
    // The function keysyms are consecutive, so "F12" gives number 12 and GDK_KEY_F1 + 11.
    return GDK_KEY_F1 + (number - 1);
}

// One character, any script: its keysym, the lower-case one for letters.
std::optional<unsigned> character_key(std::string_view token) {
    // Validation has to come first, because the length and character calls below expect valid
    // UTF-8.
    if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr)) return std::nullopt;
    if (g_utf8_strlen(token.data(), static_cast<gssize>(token.size())) != 1) return std::nullopt;
    // Lower-casing makes "A" and "a" the same key; Shift is expressed by its modifier alone.
    const gunichar character = g_unichar_tolower(g_utf8_get_char(token.data()));
    const unsigned keysym = gdk_unicode_to_keyval(character);
    // Control characters have no keysym of their own; the converter then answers with a placeholder.
    if (g_unichar_iscntrl(character)) return std::nullopt;
    return keysym;
}

unsigned key_named(std::string_view token) {
    // Names are tried before single characters, and the modifier check comes last because it just
    // picks the clearer message: "Ctrl+Shift" fails on "Shift" with "no key after the modifiers"
    // instead of "unknown key".
    for (const auto& key : kKeys) {
        if (same_ignoring_case(token, key.name)) return key.keysym;
    }
    if (auto key = function_key(token)) return *key;
    if (auto key = character_key(token)) return *key;
    if (modifier_named(token)) throw ShortcutParseError("no key after the modifiers");
    throw ShortcutParseError(fmt::format("unknown key `{}`", token));
}

// The table's name for a keysym: the toolkit's own names ("Page_Down", "Print") are not texts the parser reads.
std::optional<std::string_view> table_key_name(unsigned keysym) {
    // The first match wins, so the order of kKeys decides the spelling: GDK_KEY_Escape is written
    // "Escape", not "Esc", and GDK_KEY_Return is written "Enter".
    for (const auto& key : kKeys) {
        if (key.keysym == keysym) return key.name;
    }
    return std::nullopt;
}

}  // namespace

Shortcut parse_shortcut(std::string_view text) {
    if (trim(text).empty()) throw ShortcutParseError("the hotkey is empty");

    // The plus key itself ends the text as "++" (or is the whole text).
    std::string_view key_token;
    std::string_view modifiers_text;
    if (text == "+") {
        key_token = text;
    } else if (text.size() >= 2 && text.substr(text.size() - 2) == "++") {
        // For "Ctrl++" the key is the final "+" and the modifiers text is "Ctrl", without the
        // separating plus.
        key_token = text.substr(text.size() - 1);
        modifiers_text = text.substr(0, text.size() - 2);
        if (modifiers_text.empty()) throw ShortcutParseError("empty part before `+`");
    } else {
        const auto last_plus = text.rfind('+');
        key_token = last_plus == std::string_view::npos ? text : text.substr(last_plus + 1);
        // The separator stays in the modifiers text so that an empty part is noticed: "+A" leaves
        // "+", whose token is empty and is refused, where an empty text would skip the loop and
        // pass as a plain "A". "Ctrl+Shift+S" leaves "Ctrl+Shift+", and its last plus just ends
        // the loop.
        modifiers_text = last_plus == std::string_view::npos ? std::string_view() : text.substr(0, last_plus + 1);
    }

    Shortcut shortcut;
    while (!modifiers_text.empty()) {
        const auto plus = modifiers_text.find('+');
        const std::string_view token = trim(modifiers_text.substr(0, plus));
        // Each round consumes one token and its plus, so the text shrinks until the loop ends.
        modifiers_text = plus == std::string_view::npos ? std::string_view() : modifiers_text.substr(plus + 1);
        if (token.empty()) throw ShortcutParseError("empty part between `+`");
        const auto modifier = modifier_named(token);
        if (!modifier) throw ShortcutParseError(fmt::format("unknown modifier `{}`", token));
        // Bits are combined with OR, so order and repetition do not matter: "Ctrl+Control+A"
        // equals "Ctrl+A".
        shortcut.modifiers |= *modifier;
    }

    // A lone blank is the space bar as pages report it; otherwise blanks around the key are padding.
    const std::string_view key = key_token == " " ? key_token : trim(key_token);
    // Reached by "Ctrl+", and by "Ctrl+" followed by two blanks, which trim to nothing.
    if (key.empty()) throw ShortcutParseError("no key after the modifiers");
    shortcut.keysym = key_named(key);
    return shortcut;
}

std::string shortcut_text(const Shortcut& shortcut) {
    std::string text;
    // The modifiers are written in a fixed order, so equal shortcuts give equal texts:
    // "shift+ctrl+a" comes back as "Ctrl+Shift+A".
    if (shortcut.modifiers & kShortcutControl) text += "Ctrl+";
    if (shortcut.modifiers & kShortcutShift) text += "Shift+";
    if (shortcut.modifiers & kShortcutAlt) text += "Alt+";
    if (shortcut.modifiers & kShortcutSuper) text += "Super+";
    const gunichar character = gdk_keyval_to_unicode(shortcut.keysym);
    if (const auto name = table_key_name(shortcut.keysym)) {
        text += *name;
    } else if (character > ' ' && !g_unichar_iscntrl(character)) {
        // Any character the parser takes back is spelled as itself, unassigned ones too: the toolkit's name for
        // those ("U58C") is not a text the parser reads.
        // Upper case reads better, but only where lower-casing it again gives the same key ("ı" upper-cases to "I").
        const gunichar upper = g_unichar_toupper(character);
        // g_unichar_to_utf8 writes at most six bytes and no terminator; the zero fill ends the
        // string.
        char utf8[8] = {};
        g_unichar_to_utf8(g_unichar_tolower(upper) == character ? upper : character, utf8);
        text += utf8;
    } else if (const char* name = gdk_keyval_name(shortcut.keysym)) {
        // Function keys have no character and end up here; the toolkit's name, such as "F5", is
        // one the parser reads.
        text += name;
    } else {
        text += fmt::format("0x{:x}", shortcut.keysym);
    }
    return text;
}

}  // namespace fw
