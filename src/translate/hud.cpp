/*
 * Shows a state by raising the generation counter, placing and showing the window, and spawning a
 * task that remembers its own generation. The task sends the state to the page after a short delay
 * and hides the window when the state's time is up, comparing generations before each of the two
 * steps. Window calls are wrapped one by one, so a failing one does not keep the next from
 * running.
 */
#include "translate/hud.hpp"

#include "logging/logging.hpp"
#include "translate/services.hpp"
#include "ui/panel_visibility.hpp"

#include <fw/runtime.hpp>

#include <exception>
#include <stdexcept>

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslateHudLog = "larkspurnote_lib::translate::hud";
constexpr fw::LogicalSize kHudSize{420, 64};

void ignoring_failure(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

void emit_to_hud(fw::AppHandle& app, const std::string& event, const nlohmann::ordered_json& payload) {
    ignoring_failure([&] { app.emit_to(std::string(kHudLabel), event, payload); });
}

// Neither focus nor pointer: the user's typing and clicks go on reaching the window below.
void make_unobtrusive(fw::Window& window) {
    ignoring_failure([&] { window.set_focusable(false); });
    ignoring_failure([&] { window.set_ignore_cursor_events(true); });
}

void place_and_show(fw::AppHandle& app, fw::Window& window) {
    make_unobtrusive(window);
    const MonitorRect monitor = primary_monitor_logical_size(app);
    ignoring_failure([&] {
        // Centred across the monitor and a tenth of the way down, shifted by the monitor's origin:
        // on a 1920 by 1080 monitor at (0, 0) that is (1920 - 420) * 0.5 = 750 and 108.
        window.set_position({(monitor.width - kHudSize.width) * 0.5 + monitor.x, monitor.height * 0.1 + monitor.y});
    });
    ignoring_failure([&] { window.set_size(kHudSize); });
    ignoring_failure([&] { window.set_always_on_top(true); });
    ignoring_failure([&] { window.show(); });
}

}  // namespace

std::string_view hud_state_name(HudState state) {
    switch (state) {
        case HudState::Translating: return "translating";
        case HudState::Done: return "done";
        case HudState::NoSelection: return "no_selection";
        case HudState::TooLong: return "too_long";
        case HudState::LoginRequired: return "login_required";
        case HudState::Failed: return "failed";
        case HudState::PasteFailed: return "paste_failed";
    }
    // Reached only by a value outside the enumeration.
    return "failed";
}

void show_hud_state(fw::AppHandle& app, HudState state) {
    // The task keeps the counter it compares alive, whatever becomes of the rest.
    const auto services = app.state().try_get<TranslationServices>();
    if (!services) throw std::logic_error("translation services are not registered");
    // Raised before the window is shown, so an older task that checks from here on leaves the
    // window to the new state.
    const std::uint64_t generation = ++services->hud.generation;
    if (const auto window = app.window(kHudLabel)) {
        place_and_show(app, *window);
    } else {
        log_error(kTranslateHudLog, "[TranslateHud] window not found");
    }
    fw::spawn([&app, services, generation, state] { hud_state_task(app, services->hud, generation, state); });
}

void hud_state_task(fw::AppHandle& app, const Hud& hud, std::uint64_t generation, HudState state) {
    fw::sleep_for(hud.timings.emit_delay);
    // If Translating is generation 1 and Done follows within 40 ms as generation 2, the first task
    // stops here and the page never receives "translating".
    if (hud.generation.load() != generation) return;
    emit_to_hud(app, "translate-hud-state", {{"state", hud_state_name(state)}});
    fw::sleep_for(hud.timings.display_time(state));
    // Had Done come a second later, the Translating task would wake after its 90 s, find a newer
    // generation and leave the window alone.
    if (hud.generation.load() == generation) hide_hud(app);
}

void hide_hud(fw::AppHandle& app) {
    // The window is shown before a new state is sent, so the page is cleared on hiding to keep the
    // old state from appearing in that gap.
    emit_to_hud(app, "translate-hud-clear", nullptr);
    ignoring_failure([&] {
        if (const auto window = app.window(kHudLabel)) window->hide();
    });
}

void prepare_hud_window(fw::AppHandle& app) {
    if (const auto window = app.window(kHudLabel)) make_unobtrusive(*window);
}

}  // namespace larkspurnote
