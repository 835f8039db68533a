// The shortcut texts: the X11 service's accelerator parser (a parsed shortcut printed and parsed again is the same
// shortcut) and the desktop-side token mapping that builds GNOME accelerators, xdotool key lists and portal
// triggers from the same texts.
#include "fuzz_input.hpp"
#include "hotkeys/gnome.hpp"
#include "hotkeys/portal.hpp"
#include "hotkeys/tokens.hpp"

#include <fw/global_shortcut.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace larkspurnote;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    try {
        const fw::Shortcut shortcut = fw::parse_shortcut(text);
        const std::string printed = fw::shortcut_text(shortcut);
        try {
            fuzz::require(fw::parse_shortcut(printed) == shortcut, "a printed shortcut parses to itself", printed);
        } catch (const fw::ShortcutParseError& error) {
            fuzz::property_failed("a printed shortcut parses", error.what());
        }
    } catch (const fw::ShortcutParseError&) {
    }

    for (const auto& token : hotkey_tokens(text)) {
        hotkey_modifier(token);
        hotkey_key_name(token);
    }
    to_gnome_accelerator(text);
    to_portal_trigger(text);
    is_safe_xdotool_keys(to_xdotool_keys(text));
    return 0;
}
