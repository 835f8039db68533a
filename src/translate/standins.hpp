#pragma once
// Stand-ins for the translation hotkeys' handlers until the translation module lands: each keeps the signature its
// handler will have and only says, once, that the translation is not available.
#include <fw/app.hpp>

namespace larkspurnote {

// Called on key press.
void on_selection_translate_hotkey(fw::AppHandle& app);
void on_silent_translate_hotkey(fw::AppHandle& app);

}  // namespace larkspurnote
