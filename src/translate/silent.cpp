/*
 * Translates the text selected in another application and pastes the result over the clipboard,
 * reporting progress through the HUD rather than the popup. The hotkey handler sets the in_flight
 * claim and hands the flow off; run_silent_translate clears the claim when it ends. In between,
 * SilentFlow checks the application, the login, the selection and its length in that order, then
 * requests the translation and pastes it. A check that fails ends the flow before any later step
 * runs.
 */
#include "translate/silent.hpp"

#include "desktop/focused_window.hpp"
#include "logging/logging.hpp"
#include "net/session_token.hpp"
#include "settings/settings.hpp"
#include "translate/handler.hpp"
#include "translate/hud.hpp"
#include "translate/ignored_app.hpp"
#include "translate/prompt.hpp"
#include "translate/services.hpp"

#include <exception>
#include <stdexcept>

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslateSilentLog = "larkspurnote_lib::translate::handler";
constexpr std::string_view kOperation = "Silent translate";

// A missing token reader gives the same result as a reader without a token, so callers treat both
// as not logged in.
std::optional<std::string> session_token(fw::AppHandle& app) {
    const auto session = app.state().try_get<SessionTokenReader>();
    return session ? session->session_token() : std::nullopt;
}

// An empty selection and a reader that throws a standard exception both come back as none, so
// run() has one case to report.
std::optional<std::string> selected_text(const SelectionReader& reader) {
    try {
        auto text = reader();
        if (text && !text->empty()) return text;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// One run of the flow. It holds references only, so the application, settings and HUD callbacks
// must outlive it.
class SilentFlow {
public:
    SilentFlow(fw::AppHandle& app, const SettingsState& settings, const HudFeedback& hud)
        : app_(app), services_(translation_services(app)), settings_(settings), hud_(hud) {}

    void run(const std::optional<std::string>& title) {
        // Without a title the ignored list cannot be consulted here and the flow goes on; paste()
        // checks the window in front again later.
        if (title && is_app_ignored(settings_, *title)) {
            log_info(kTranslateSilentLog, "[Translate] {}: skipped \u2014 frontmost app '{}' is on ignored list", kOperation,
                     *title);
            return;
        }
        // Checked before the selection is read, so a user who is not logged in gets the login
        // notice without another application being touched.
        if (!session_token(app_)) {
            log_info(kTranslateSilentLog, "[Translate] {}: skipped \u2014 not logged in (open Settings to sign in)", kOperation);
            hud_.show(HudState::LoginRequired);
            return;
        }
        hud_.show(HudState::Translating);
        const auto text = selected_text(services_.read_selection);
        if (!text) {
            log_warn(kTranslateSilentLog, "[Translate] {}: no selected text found", kOperation);
            hud_.show(HudState::NoSelection);
            return;
        }
        log_info(kTranslateSilentLog, "[Translate] {}: got {} chars", kOperation, text->size());
        // Refused before the request is built, so an oversized text is never sent.
        if (const Status length = check_selection_length(*text); length.failed()) {
            log_warn(kTranslateSilentLog, "[Translate] {}: {}", kOperation, length.error());
            hud_.show(HudState::TooLong);
            return;
        }
        // An empty result needs no handling here, because translate() has already logged the
        // reason and shown it on the HUD.
        if (const auto translation = translate(*text)) paste(*translation);
    }

private:
    std::optional<std::string> translate(const std::string& text) {
        // Read anew rather than passed on from run(), since reading the selection comes in between
        // and the session may have ended by then.
        const auto token = session_token(app_);
        if (!token) {
            log_error(kTranslateSilentLog, "[Translate] Not logged in");
            hud_.show(HudState::LoginRequired);
            return std::nullopt;
        }
        // Only the building of the request happens inside read(); the translation itself starts
        // after read() has returned, so it does not run within the settings access.
        auto request = settings_.read([](const Settings& current) { return translation_request(current); });
        // The model and system text are moved out because nothing uses them afterwards. The
        // instructions go as a view, so `request` has to stay alive until the call returns.
        auto translated = services_.translate_text(*token, std::move(request.model), std::move(request.prompt.system),
                                                   request.prompt.instructions, text);
        if (translated.failed()) {
            log_error(kTranslateSilentLog, "[Translate] {} failed: {}", kOperation, translated.error());
            hud_.show(HudState::Failed);
            return std::nullopt;
        }
        log_info(kTranslateSilentLog, "[Translate] {} done, {} chars", kOperation, translated.value().size());
        return std::move(translated.value());
    }

    void paste(const std::string& translation) {
        // The user may have moved on to an ignored application while the request ran; nothing is touched then.
        const auto target = frontmost_window_name(services_.programs);
        // When the window's name cannot be found out, the paste goes ahead.
        if (target && is_app_ignored(settings_, *target)) {
            log_warn(kTranslateSilentLog, "[Translate] {}: paste target '{}' is on ignored list \u2014 aborting paste", kOperation,
                     *target);
            hud_.abort();
            return;
        }
        // Any end other than Pasted is shown as PasteFailed. The callback captures this flow, a
        // temporary in run_silent_translate, so it is valid only until that function returns.
        run_clipboard_swap(services_.swap, {kTranslateSilentLog, kOperation}, translation, [this](SwapEnd end) {
            hud_.show(end == SwapEnd::Pasted ? HudState::Done : HudState::PasteFailed);
        });
    }

    fw::AppHandle& app_;
    TranslationServices& services_;
    const SettingsState& settings_;
    const HudFeedback& hud_;
};

}  // namespace

void on_silent_translate_hotkey(fw::AppHandle& app, const ThreadStarter& start_thread) {
    auto& services = translation_services(app);
    if (services.in_flight.exchange(true)) {
        services.in_flight = false;
        log_info(kTranslateSilentLog, "[Translate] Silent translate already in flight, ignoring");
        return;
    }
    // The claim is still set at this point; run_silent_translate gives it up on its way out.
    hand_off_hotkey_flow(app, start_thread, kSilentHotkeyThread, run_silent_translate);
}

// Both callbacks keep a reference to the application, so the result must not outlive it. Aborting
// advances the HUD's generation before hiding the window.
HudFeedback app_hud(fw::AppHandle& app) {
    return {[&app](HudState state) { show_hud_state(app, state); },
            [&app] {
                ++translation_services(app).hud.generation;
                hide_hud(app);
            }};
}

// The temporary callbacks live until the call below returns, which covers the whole flow that
// refers to them.
void run_silent_translate(fw::AppHandle& app, const std::optional<std::string>& title) {
    run_silent_translate(app, title, app_hud(app));
}

void run_silent_translate(fw::AppHandle& app, const std::optional<std::string>& title, const HudFeedback& hud) {
    auto& services = translation_services(app);
    // Set up before the settings are looked up, so the exception for missing settings clears the
    // claim too. This function never sets the claim itself; the caller must have done so.
    const ClaimRelease release(services.in_flight);
    const auto settings = app.state().try_get<SettingsState>();
    if (!settings) throw std::logic_error("the settings are not registered");
    SilentFlow(app, *settings, hud).run(title);
}

}  // namespace larkspurnote
