#pragma once
// The heads-up display: a small pill near the top of the primary monitor that reports the silent translation's
// state. Each state stays for its own time unless a newer one replaces it; a generation counter silences every
// older state's task, so only the newest state is ever painted or hides the window.
#include <fw/app.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kHudLabel = "translate-hud";

enum class HudState { Translating, Done, NoSelection, TooLong, LoginRequired, Failed, PasteFailed };

// The name the page receives.
std::string_view hud_state_name(HudState state);

struct HudTimings {
    // A state replaced within this time is never sent to the page.
    std::chrono::milliseconds emit_delay{40};
    // How long each state stays shown, by HudState.
    std::array<std::chrono::milliseconds, 7> display_times{
        std::chrono::milliseconds(90'000), std::chrono::milliseconds(900),  std::chrono::milliseconds(2000),
        std::chrono::milliseconds(2500),   std::chrono::milliseconds(2000), std::chrono::milliseconds(2500),
        std::chrono::milliseconds(2500)};

    std::chrono::milliseconds display_time(HudState state) const {
        return display_times.at(static_cast<std::size_t>(state));
    }
};

struct Hud {
    std::atomic<std::uint64_t> generation{0};
    HudTimings timings;
};

// Places and shows the window, then hands the state to its task; returns at once. A missing window is logged and
// the state's task still runs.
void show_hud_state(fw::AppHandle& app, HudState state);
// Sends the state unless a newer one came meanwhile, and hides the window after the state's time unless a newer one
// came by then. A silenced task touches nothing but `hud`.
void hud_state_task(fw::AppHandle& app, const Hud& hud, std::uint64_t generation, HudState state);
// Clears the page and hides the window; failures are ignored.
void hide_hud(fw::AppHandle& app);

// At start-up: the window never takes the focus and the pointer passes through it to what lies below.
void prepare_hud_window(fw::AppHandle& app);

}  // namespace larkspurnote
