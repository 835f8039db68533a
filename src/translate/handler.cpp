/*
 * Carries a selection translation from key press to popup. The press claims `in_flight` on the
 * main loop, a named thread remembers the active window and reads its title, and a spawned task
 * tests the ignore list, reads the selection and shows the popup. The window queries have to come
 * before the popup, which takes the focus once shown. Cancelling and the empty-selection notice
 * both advance `request_seq`, the counter that closing the popup advances too.
 */
#include "translate/handler.hpp"

#include "desktop/focused_window.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"
#include "translate/ignored_app.hpp"
#include "translate/popup.hpp"
#include "translate/prompt.hpp"
#include "translate/services.hpp"
#include "translate/stream.hpp"

#include <fw/runtime.hpp>

#include <exception>

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslateHandlerLog = "larkspurnote_lib::translate::handler";
constexpr std::string_view kTooLongText = "(selection too long \u2014 see error below)";

// A failed emit is dropped, since no later step of the flow depends on the page having received
// the event.
void emit_to_popup(fw::AppHandle& app, const std::string& event, nlohmann::ordered_json payload) {
    try {
        app.emit_to(std::string(kTranslatePopupLabel), event, payload);
    } catch (const std::exception&) {
    }
}

// A reader that fails counts as no selection. It runs on the flow's own task: the runtime's tasks may block, as
// the pool grows while they wait.
std::optional<std::string> read_selection(const SelectionReader& reader) {
    try {
        return reader();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void show_no_selection(fw::AppHandle& app, TranslationServices& services) {
    log_info(kTranslateHandlerLog, "[Translate] No selection \u2014 showing feedback popup");
    services.request_seq.advance();
    if (const Status shown = show_popup_only(app); shown.failed()) {
        log_error(kTranslateHandlerLog, "[Translate] popup::show_only failed: {}", shown.error());
        return;
    }
    // show_popup_only returns once the layout is posted to the main loop, not once the window is
    // visible; the delay gives the popup time to come up before the notice is sent.
    fw::sleep_for(services.popup.timings.notice_delay);
    emit_to_popup(app, "translate:no_selection", nlohmann::ordered_json::object());
}

void show_selection(fw::AppHandle& app, TranslationServices& services, std::string text) {
    log_info(kTranslateHandlerLog, "[Translate] Selection translate: got {} chars", text.size());
    // The length is judged before `text` is moved from. Text over the limit is not sent to the
    // page: the placeholder goes out as the request, and the reason follows as a separate error
    // event after the notice delay.
    const Status length = check_selection_length(text);
    const bool too_long = length.failed();
    const Status shown = show_popup_with_text(app, too_long ? std::string(kTooLongText) : std::move(text));
    if (shown.failed()) {
        log_error(kTranslateHandlerLog, "[Translate] popup::show_with_text failed: {}", shown.error());
        return;
    }
    if (!too_long) return;
    fw::sleep_for(services.popup.timings.notice_delay);
    emit_to_popup(app, "translate:error", {{"message", length.error()}});
}

}  // namespace

void hand_off_hotkey_flow(fw::AppHandle& app, const ThreadStarter& start_thread, std::string_view thread,
                          HotkeyFlow flow) {
    auto& services = translation_services(app);
    const bool started = start_thread(std::string(thread), [&app, &services, flow] {
        remember_active_window(services.programs);
        const auto title = frontmost_window_name(services.programs);
        // `title` is copied into the task because this thread may end before the flow runs; `app`
        // is held by reference and must outlive the flow.
        fw::spawn([&app, title, flow] { flow(app, title); });
    });
    if (!started) services.in_flight = false;
}

void on_selection_translate_hotkey(fw::AppHandle& app, const ThreadStarter& start_thread) {
    auto& services = translation_services(app);
    // The exchange tests and takes the claim in one atomic step, so two presses cannot both find
    // it free.
    if (services.in_flight.exchange(true)) {
        services.in_flight = false;
        log_info(kTranslateHandlerLog,
                 "[Translate] Selection translate already in flight \u2014 superseding (press hotkey again to start a "
                 "new translation)");
        services.request_seq.advance();
        emit_to_popup(app, "translate:abort", nlohmann::ordered_json::object());
        return;
    }
    hand_off_hotkey_flow(app, start_thread, kSelectionHotkeyThread, run_selection_translate);
}

void run_selection_translate(fw::AppHandle& app, const std::optional<std::string>& title) {
    auto& services = translation_services(app);
    // Declared before the tests below, so the early return for an ignored application gives the
    // claim back too.
    const ClaimRelease release(services.in_flight);
    // The test comes before the selection is read, so an ignored application's text is not
    // fetched. Without a title or registered settings the flow goes on.
    if (title) {
        const auto settings = app.state().try_get<SettingsState>();
        if (settings && is_app_ignored(*settings, *title)) {
            log_info(kTranslateHandlerLog, "[Translate] Skipping: frontmost app '{}' is on ignored list", *title);
            return;
        }
    }
    auto text = read_selection(services.read_selection);
    if (!text || text->empty()) {
        show_no_selection(app, services);
    } else {
        show_selection(app, services, std::move(*text));
    }
}

}  // namespace larkspurnote
