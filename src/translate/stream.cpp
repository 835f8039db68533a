/*
 * Runs one streamed translation from the checks before the request to the last event sent to the
 * popup. translate_start takes a fresh id from the shared sequence, sends the request and passes
 * the response to read_translation_stream, which feeds each piece to a StreamDecoder and forwards
 * the chunks it gives back. The same sequence retires older streams: a later start advances it,
 * and the older stream falls silent and gives up before its next read.
 */
#include "translate/stream.hpp"

#include "account/auth.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"
#include "translate/ignored_app.hpp"
#include "translate/prompt.hpp"
#include "translate/stream_decoder.hpp"

#include <nlohmann/json.hpp>

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslateStreamLog = "larkspurnote_lib::translate::api";

// Logs the error, sends it to the popup and returns it as the failure, in that order because the
// string is moved away last.
Outcome<std::string> fail_stream(const StreamEvents& events, std::string error) {
    log_error(kTranslateStreamLog, "[Translate] {}", error);
    events.error(error);
    return Outcome<std::string>::failure(std::move(error));
}

}  // namespace

void StreamEvents::send(std::string_view event, std::string_view key, std::string_view value) const {
    // Checked for each event, so a stream overtaken between two chunks sends nothing more, its
    // done and error events included.
    if (!is_current()) return;
    app_.emit_to(std::string(kTranslatePopupLabel), std::string(event), nlohmann::ordered_json{{key, value}});
}

void StreamEvents::chunk(std::string_view text) const { send("translate:chunk", "text", text); }
void StreamEvents::done(std::string_view text) const { send("translate:done", "text", text); }
void StreamEvents::error(std::string_view message) const { send("translate:error", "message", message); }

Outcome<std::string> read_translation_stream(TranslateResponse& body, const StreamEvents& events,
                                             std::chrono::milliseconds stall_limit) {
    StreamDecoder decoder;
    while (!decoder.finished()) {
        // A newer translation is noticed here, between pieces; its arrival never cuts a wait short.
        if (!events.is_current()) {
            log_debug(kTranslateStreamLog, "[Translate] Stream id={} superseded; aborting", events.id());
            return Outcome<std::string>::failure(std::string(kSupersededError));
        }
        auto read = body.next(stall_limit);
        if (read.kind == TranslateResponse::Read::Kind::Waited) {
            return fail_stream(events, "Stream stalled \u2014 no data for 30 seconds.");
        }
        if (read.kind == TranslateResponse::Read::Kind::Failed) {
            // For a failed read, bytes holds the error text and not a piece of the body.
            return fail_stream(events, "Stream read error: " + read.bytes);
        }
        // A body that ends without the end-of-message event still counts as success, with the text
        // gathered so far.
        if (read.kind == TranslateResponse::Read::Kind::End) break;
        auto step = decoder.feed(read.bytes);
        // Chunks go out before the error is looked at, because one step can hold both: text from
        // its earlier lines and an error from a later one.
        for (const auto& chunk : step.chunks) events.chunk(chunk);
        if (step.error) return fail_stream(events, std::move(*step.error));
    }
    auto finish = decoder.finish();
    if (finish.note_chunk) events.chunk(*finish.note_chunk);
    events.done(finish.text);
    return Outcome<std::string>::success(std::move(finish.text));
}

Outcome<std::string> translate_start(fw::AppHandle& app, AuthManager& auth, SettingsState& settings,
                                     const std::string& text, const std::optional<std::string>& model,
                                     const std::optional<std::string>& prompt) {
    auto& services = translation_services(app);
    // Before any check, so that even a call that fails at once silences the stream before it.
    services.request_seq.advance();
    // A failure in this check or the login check goes back to the caller only; no events object
    // exists yet to tell the popup.
    if (auto blocked = check_replace_target(services.programs, settings); blocked.failed()) {
        return Outcome<std::string>::failure(blocked.error());
    }
    const auto token = auth.session_token();
    if (!token) return Outcome<std::string>::failure(std::string(kNotLoggedInError));
    auto request = settings.read([&](const Settings& current) { return translation_request(current, model, prompt); });

    // The second advance supplies this stream's id, taken after the checks, so a call that fails
    // them never owns one.
    const StreamEvents events(app, services.request_seq, services.request_seq.advance());
    log_debug(kTranslateStreamLog, "[Translate] Starting stream id={} model={}", events.id(), request.model);
    auto headers = translate_request_headers(*token);
    if (!headers) return Outcome<std::string>::failure(std::string(kInvalidSessionError));
    auto response = translate_request(services.endpoint, std::move(*headers),
                                      translate_request_body(std::move(request.model), std::move(request.prompt.system),
                                                             request.prompt.instructions, text, true));
    if (response.failed()) return fail_stream(events, response.error());
    return read_translation_stream(response.value(), events, services.endpoint.timings.stall_limit);
}

}  // namespace larkspurnote
