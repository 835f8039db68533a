#pragma once
// The selection hotkey's flow: the claim that keeps translation flows from overlapping, the ignored-application
// test, the selection read, and the popup shown with the text or with the notice that nothing is selected.
#include "base/threads.hpp"

#include <fw/app.hpp>

#include <optional>
#include <string>

namespace larkspurnote {

// The name of the thread a press hands its work to.
inline constexpr std::string_view kSelectionHotkeyThread = "translate-hk";

// A flow after a hotkey press, with the focused window's title when it could be told; it releases the claim.
using HotkeyFlow = void (*)(fw::AppHandle& app, const std::optional<std::string>& title);

// For a press that won the claim: the active window remembered and the title read on a named thread, as the
// programs they run would stall the main loop, then the flow spawned. A press whose thread cannot start is dropped
// and releases the claim, so it cannot keep every later press refused.
void hand_off_hotkey_flow(fw::AppHandle& app, const ThreadStarter& start_thread, std::string_view thread,
                          HotkeyFlow flow);

// On key press, on the main loop: claims the flow and hands the window queries and the flow to a named thread, as
// the external programs they run would stall the loop. A press that finds the flow claimed cancels it instead
// and starts nothing; the next press starts afresh.
void on_selection_translate_hotkey(fw::AppHandle& app, const ThreadStarter& start_thread);

// The flow after the press, with the focused window's title when it could be told; releases the claim at its end.
void run_selection_translate(fw::AppHandle& app, const std::optional<std::string>& title);

}  // namespace larkspurnote
