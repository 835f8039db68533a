/*
 * Creates the popup window on demand, lays it out on the monitor under the pointer and hides it
 * when it loses the focus. Showing runs in three steps: the window is ensured on the main loop,
 * the caller waits for a new window's page to report ready, and layout, display and the text's
 * event are posted back to the main loop. Moves of the window feed a delayed save of its position
 * for that monitor. The steps share the PopupState held by the translation services, which carries
 * the ready and pinned flags, the last size and the pending positions.
 */
#include "translate/popup.hpp"

#include "logging/logging.hpp"
#include "settings/settings.hpp"
#include "translate/popup_layout.hpp"
#include "translate/services.hpp"
#include "translate/stream.hpp"
#include "ui/floating_window.hpp"

#include <fmt/format.h>
#include <fw/runtime.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <system_error>

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslatePopupLog = "larkspurnote_lib::translate::popup";

PopupState& popup_state(fw::AppHandle& app) { return translation_services(app).popup; }

// Each operation looks the window up anew and skips it when the window is gone; a failing one is ignored.
template <typename Operation>
void with_popup(fw::AppHandle& app, Operation operation) {
    const auto window = app.window(kTranslatePopupLabel);
    if (!window) return;
    try {
        operation(*window);
    } catch (const std::exception&) {
    }
}

void on_popup_window_event(fw::AppHandle& app, const fw::WindowEvent& event) {
    if (event.kind == fw::WindowEventKind::Moved) {
        const auto monitors = app.monitors();
        // The monitor is looked up by the window's corner, and by the pointer when the corner lies
        // on none, as when the window is dragged partly off screen. If neither finds one, the move
        // is not remembered.
        auto monitor = monitor_at(monitors, event.position);
        if (!monitor) monitor = monitor_under_cursor(monitors, app.pointer_position());
        if (monitor) schedule_popup_position_save(app, {monitor_key(*monitor), event.position});
    } else if (event.kind == fw::WindowEventKind::Blurred) {
        try {
            // The check sleeps before it decides, so it gets a thread of its own instead of
            // holding up the event handler. If the thread cannot start, the popup stays open.
            fw::spawn_named_thread("tx-blur", [&app] { on_popup_blur(app); }).detach();
        } catch (const std::system_error& error) {
            log_warn(kTranslatePopupLog, "[Translate/blur] cannot start the blur check: {}", error.what());
        }
    }
}

void wait_for_page(const PopupState& popup) {
    // A steady clock keeps changes to the system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + popup.timings.ready_limit;
    while (!popup.ready) {
        if (std::chrono::steady_clock::now() >= deadline) {
            log_warn(kTranslatePopupLog, "[Translate] popup-ready timeout after 3s \u2014 emitting anyway");
            return;
        }
        fw::sleep_for(popup.timings.ready_poll);
    }
}

// Blocks the caller while a new page loads. Success means that the layout was posted, not that the
// window is visible.
Status show_popup(fw::AppHandle& app, std::optional<std::string> text) {
    std::optional<Outcome<bool>> created;
    try {
        created = fw::run_main_sync([&app] { return ensure_popup_window(app); });
    } catch (const std::future_error& error) {
        return Status::failure(fmt::format("ensure_window recv: {}", error.what()));
    } catch (const std::exception& error) {
        return Status::failure(fmt::format("dispatch ensure_window: {}", error.what()));
    }
    if (created->failed()) return created->status();
    // An existing window's page has long been listening.
    if (created->value()) wait_for_page(popup_state(app));
    fw::post_main([&app, text = std::move(text)] { layout_and_show_popup(app, text); });
    return Status::success();
}

}  // namespace

fw::WindowConfig popup_window_config() {
    // Only the starting size; the layout sets the width to suit the monitor and the height to
    // kPopupHeight.
    auto config = floating_window_config(std::string(kTranslatePopupLabel), "/translate-popup.html", {480, 620});
    config.title = "Translate";
    return config;
}

// The value is true when a window was created and false when one was there already; show_popup
// waits for the page only on true.
Outcome<bool> ensure_popup_window(fw::AppHandle& app) {
    if (app.window(kTranslatePopupLabel)) return Outcome<bool>::success(false);
    auto& popup = popup_state(app);
    // Reset before the window is created, so the new page's ready mark cannot be overwritten, and
    // the first resize is not compared with a previous window's size.
    popup.ready = false;
    popup.last_size = {};
    fw::WindowPtr window;
    try {
        window = app.create_window(popup_window_config());
    } catch (const std::exception& error) {
        log_error(kTranslatePopupLog, "[Translate] failed to build popup window: {}", error.what());
        return Outcome<bool>::failure(error.what());
    }
    window->on_window_event([&app](const fw::WindowEvent& event) { on_popup_window_event(app, event); });
    log_info(kTranslatePopupLog, "[Translate] popup window created");
    return Outcome<bool>::success(true);
}

Status show_popup_with_text(fw::AppHandle& app, std::string text) { return show_popup(app, std::move(text)); }

Status show_popup_only(fw::AppHandle& app) { return show_popup(app, std::nullopt); }

void layout_and_show_popup(fw::AppHandle& app, const std::optional<std::string>& text) {
    auto& popup = popup_state(app);
    const auto monitor = monitor_under_cursor(app.monitors(), app.pointer_position());
    if (!monitor) {
        log_warn(kTranslatePopupLog, "[Translate] no monitor found, falling back to (400,300)");
        with_popup(app, [](fw::Window& window) { window.set_position({400, 300}); });
    } else {
        const std::string key = monitor_key(*monitor);
        // A position still waiting to be saved is newer than the one in the settings, so it is
        // asked for first.
        auto remembered = popup.positions.peek(key);
        if (!remembered) {
            if (const auto settings = app.state().try_get<SettingsState>()) {
                remembered = saved_popup_position(*settings, key);
            }
        }
        const PopupPlacement placement = place_popup(*monitor, remembered);
        with_popup(app, [&](fw::Window& window) { window.set_size({placement.logical_width, kPopupHeight}); });
        // Recorded in logical units, as resize_popup_window compares later requests with it; the
        // position below is set in physical pixels.
        popup.last_size = {round_saturated(placement.logical_width), static_cast<std::int32_t>(kPopupHeight)};
        log_info(kTranslatePopupLog, "[Translate] layout screen={} target=({},{}) size=({}x{}) \u2192 ({},{})", key,
                 placement.target.x, placement.target.y, placement.size.width, placement.size.height,
                 placement.corner.x, placement.corner.y);
        with_popup(app, [&](fw::Window& window) { window.set_physical_position(placement.corner); });
    }
    with_popup(app, [](fw::Window& window) { window.show(); });
    with_popup(app, [](fw::Window& window) { window.set_focus(); });
    // Sent last, when the window is already up. Without text no request goes out, and the caller
    // sends its own notice.
    if (text) app.emit_to(std::string(kTranslatePopupLabel), "translate:request", nlohmann::ordered_json{{"text", *text}});
}

void on_popup_blur(fw::AppHandle& app) {
    const auto& popup = popup_state(app);
    fw::sleep_for(popup.timings.blur_delay);
    // Read after the delay, so pinning the popup within that time still keeps it open.
    if (popup.pinned) {
        log_info(kTranslatePopupLog, "[Translate/blur] skipped: pinned");
        return;
    }
    // Stays false when the window is gone or the query fails; the hide that follows then skips a
    // missing window.
    bool focused = false;
    with_popup(app, [&](fw::Window& window) { focused = window.is_focused(); });
    if (focused) {
        log_info(kTranslatePopupLog, "[Translate/blur] skipped: regained focus");
        return;
    }
    log_info(kTranslatePopupLog, "[Translate/blur] hiding popup after blur");
    hide_popup_window(app);
}

void hide_popup_window(fw::AppHandle& app) {
    // Posted to the main loop, so the blur thread and other callers need not be on it.
    fw::post_main([&app] { hide_popup_now(app); });
}

void hide_popup_now(fw::AppHandle& app) {
    with_popup(app, [](fw::Window& window) { window.hide(); });
}

void schedule_popup_position_save(fw::AppHandle& app, PendingPosition position) {
    auto& popup = popup_state(app);
    // Dragging brings many moves; the position is handed over each time, but a task is spawned
    // only when `remember` answers true.
    if (!popup.positions.remember(std::move(position))) return;
    fw::spawn([&app, delay = popup.timings.save_delay] {
        fw::sleep_for(delay);
        persist_popup_position(app);
    });
}

void persist_popup_position(fw::AppHandle& app) {
    auto taken = popup_state(app).positions.take();
    if (!taken) return;
    const auto settings = app.state().try_get<SettingsState>();
    if (!settings) return;
    // Taking the position has emptied the pending slot, so on Busy it is scheduled again and tried
    // after another delay.
    if (save_popup_position(*settings, *taken) == PositionSave::Busy) {
        schedule_popup_position_save(app, std::move(*taken));
    }
}

// Ends the wait in wait_for_page; ensure_popup_window clears the flag for the next window.
void mark_popup_ready(fw::AppHandle& app) { popup_state(app).ready = true; }

void set_popup_pinned(fw::AppHandle& app, bool pinned) { popup_state(app).pinned = pinned; }

void resize_popup_window(fw::AppHandle& app, double width, double height) {
    const auto window = app.window(kTranslatePopupLabel);
    if (!window) return;
    auto& popup = popup_state(app);
    try {
        const auto resized =
            resize_popup(width, height, monitor_at(app.monitors(), window->physical_position()), popup.last_size);
        if (!resized) return;
        popup.last_size = resized->rounded;
        window->set_size(resized->size);
    } catch (const std::exception&) {
    }
}

void close_popup(fw::AppHandle& app) {
    // Advancing the sequence is the step the hotkey also takes to cancel; hiding the window alone
    // would leave the sequence as it was.
    translation_services(app).request_seq.advance();
    hide_popup_window(app);
}

}  // namespace larkspurnote
