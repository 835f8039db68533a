#pragma once
// The silent translation hotkey: the selection translated without the popup and pasted over itself in the window
// the user works in, the user's clipboard text put back afterwards, the heads-up display the only feedback.
#include "base/threads.hpp"
#include "translate/hud.hpp"

#include <fw/app.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kSilentHotkeyThread = "translate-shk";

// On key press. A press that finds a translation flow running is ignored (and frees the claim); a winning press
// reads the window queries and starts the flow off the main loop.
void on_silent_translate_hotkey(fw::AppHandle& app, const ThreadStarter& start_thread);

// The flow's only feedback: a state shown, or the display taken away at once.
struct HudFeedback {
    std::function<void(HudState)> show;
    std::function<void()> abort;
};
// The application's heads-up display.
HudFeedback app_hud(fw::AppHandle& app);

// The flow after a winning press, with the focused window's title when it could be told; releases the claim at its
// end, on every path.
void run_silent_translate(fw::AppHandle& app, const std::optional<std::string>& title);
void run_silent_translate(fw::AppHandle& app, const std::optional<std::string>& title, const HudFeedback& hud);

}  // namespace larkspurnote
