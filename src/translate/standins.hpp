#pragma once
// The stand-in for the silent translation hotkey's handler until that flow lands: it keeps the signature its
// handler will have and only says, once, that the translation is not available.
#include <fw/app.hpp>

namespace larkspurnote {

// Called on key press.
void on_silent_translate_hotkey(fw::AppHandle& app);

}  // namespace larkspurnote
