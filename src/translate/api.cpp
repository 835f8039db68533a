/*
 * Posts a translation request over HTTP and turns the reply into text. Each attempt starts one
 * thread that pushes events into a channel, and the caller's side takes the head from it to judge
 * the status; on success the same channel, now owned by a TranslateResponse, carries the body.
 * Retrying ends once a success head has arrived, so a body that breaks off later reaches the
 * reader as a failure and is not requested again. translate_blocking chains the steps: headers,
 * body, request, whole reply, parsed text.
 */
#include "translate/api.hpp"

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "logging/logging.hpp"
#include "net/service.hpp"
#include "net/status_text.hpp"

#include <fw/runtime.hpp>
#include <nlohmann/json.hpp>

#include <utility>
#include <variant>

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslateApiLog = "larkspurnote_lib::translate::api";
constexpr int kTextAttempts = 3;

// What the transfer thread hands to the reader, in order: the head once, the pieces, then how it ended.
struct TransferEvent {
    // The head and the pieces come from the stream handlers; End or Failed is sent once, after the
    // stream call has returned, so nothing follows it.
    enum class Kind { Head, Piece, End, Failed };
    Kind kind;
    int status = 0;
    std::string bytes;
    // Filled only for Failed. The default gives an event of another kind a readable, retryable
    // error, which attempt relies on when the first event is not a head.
    HttpError error{HttpErrorKind::Transfer, {}};
};

}  // namespace

// The exchange runs on a thread of its own, so that its reader can give up waiting (a stall, a newer translation)
// without being inside the transfer; dropping it cancels the transfer and waits for the thread.
struct TranslateResponse::Transfer {
    HttpCancel cancel;
    fw::Channel<TransferEvent> events;
    fw::NamedThread thread;

    // The order matters. Cancelling stops the exchange and closing makes the thread's sends fail,
    // so the join does not wait for a whole reply. The join must come before the members go,
    // because the thread holds a pointer to cancel.
    ~Transfer() {
        cancel.cancel();
        events.close();
        if (thread.joinable()) thread.join();
    }
};

namespace {

std::unique_ptr<TranslateResponse::Transfer> start_transfer(HttpClient client, HttpRequest request) {
    auto transfer = std::make_unique<TranslateResponse::Transfer>();
    // The client and the request are copied into the thread, so the caller's own may go away. The
    // cancel flag is passed as a pointer into the heap-allocated Transfer, whose address stays the
    // same when the owning unique_ptr moves into a TranslateResponse.
    transfer->thread = fw::spawn_named_thread(
        "translate-http", [client = std::move(client), request = std::move(request), events = transfer->events,
                           cancel = &transfer->cancel] {
            const HttpStreamHandlers handlers{
                [&](const HttpReplyHead& head) { events.send({TransferEvent::Kind::Head, head.status, {}}); },
                // A closed channel means the reader is gone: the transfer stops.
                [&](std::string_view piece) {
                    return events.send({TransferEvent::Kind::Piece, 0, std::string(piece)});
                },
            };
            // The call returns only when the exchange is over, which is why the handlers may
            // capture the thread's locals by reference.
            if (auto error = client.stream(request, handlers, cancel)) {
                events.send({TransferEvent::Kind::Failed, 0, {}, std::move(*error)});
            } else {
                events.send({TransferEvent::Kind::End, 0, {}});
            }
        });
    return transfer;
}

// Turns a channel event into what a body reader sees. No event means the channel was closed,
// reported as a cancellation. A head is an error here because attempt has already taken the only
// one expected.
TranslateResponse::Read read_event(std::optional<TransferEvent> event) {
    using Kind = TranslateResponse::Read::Kind;
    if (!event) return {Kind::Failed, std::string(http_error_text(HttpErrorKind::Cancelled))};
    switch (event->kind) {
        case TransferEvent::Kind::Piece: return {Kind::Piece, std::move(event->bytes)};
        case TransferEvent::Kind::End: return {Kind::End, {}};
        case TransferEvent::Kind::Failed: return {Kind::Failed, std::move(event->error.text)};
        case TransferEvent::Kind::Head: break;
    }
    return {Kind::Failed, "a second reply head"};
}

// Failures in building the request are final; anything on the way (connecting, a time-out, the peer going away)
// may pass.
bool is_retryable(HttpErrorKind kind) {
    // A cancelled exchange is final too: repeating it would restart work that was stopped on
    // purpose.
    return kind != HttpErrorKind::InvalidRequest && kind != HttpErrorKind::Cancelled;
}

// Chooses the statuses where the same request may succeed later: a 429 or a 503 is tried again,
// while a 401 or a 404 ends the request at once.
bool is_retryable_status(int status) {
    return status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

// Why one attempt failed, and whether translate_request may make another.
struct AttemptError {
    std::string text;
    bool retryable = false;
};

// Makes one exchange and waits for its first event, which decides the outcome. A success keeps the
// transfer running inside the returned response; on each error path the transfer is dropped, which
// cancels it and joins its thread.
std::variant<TranslateResponse, AttemptError> attempt(const HttpClient& client, const HttpRequest& request) {
    auto transfer = start_transfer(client, request);
    auto first = transfer->events.recv();
    // Without a head there is no status to judge, so the transfer's own error decides whether to
    // retry.
    if (!first || first->kind != TransferEvent::Kind::Head) {
        const HttpError error = first ? first->error : HttpError{HttpErrorKind::Cancelled, "cancelled"};
        return AttemptError{"Request failed: " + error.text, is_retryable(error.kind)};
    }
    const int status = first->status;
    // From here the response owns the transfer, so an error reply's body can be read with the same
    // read_to_end as a good one.
    TranslateResponse response(std::move(transfer));
    if (status >= 200 && status <= 299) return response;
    // The status alone makes the error; a body that cannot be read only leaves out its detail.
    const auto body = response.read_to_end();
    return AttemptError{
        fmt::format("API error {}: {}", status_text(status), body.succeeded() ? decode_utf8_lossy(body.value()) : ""),
        is_retryable_status(status)};
}

// Picks the member names whose text matters by nesting depth. In {"content":[{"text":"Hi"}]} the
// outer object is depth 1, the array depth 2 and the block depth 3, so both "content" and the
// inner "text" are returned.
std::optional<std::string> key_counted_once(std::size_t depth, const std::string& key) {
    // The reply's own members, and each content block's text; whatever else it carries is ignored.
    if ((depth == 1 && (key == "content" || key == "text")) || (depth == 3 && key == "text")) return key;
    return std::nullopt;
}

}  // namespace

std::optional<HttpHeaders> translate_request_headers(std::string_view session_token) {
    std::string cookie = "session_id=" + std::string(session_token);
    // The check covers the whole cookie, so a token with a line break, for example, yields no
    // headers instead of a broken request.
    if (!is_valid_header_value(cookie)) return std::nullopt;
    return HttpHeaders{{"Content-Type", "application/json"}, {"Cookie", std::move(cookie)}};
}

TranslateRequestBody translate_request_body(std::string model, std::string system, std::string_view instructions,
                                            std::string_view text, bool stream) {
    std::string content = instructions.empty() ? std::string(text) : std::string(instructions) + "\n" + std::string(text);
    // The values are positional and must follow the member order of TranslateRequestBody: model,
    // token limit, stream, system, messages.
    return {std::move(model), 8192, stream, std::move(system), {{"user", std::move(content)}}};
}

std::string serialize_request_body(const TranslateRequestBody& body) {
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const auto& message : body.messages) {
        messages.push_back({{"role", message.role}, {"content", message.content}});
    }
    const nlohmann::ordered_json json = {{"model", body.model},
                                         {"max_tokens", body.max_tokens},
                                         {"stream", body.stream},
                                         {"system", body.system},
                                         {"messages", std::move(messages)}};
    // The replace handler turns invalid UTF-8 in the text into the replacement character; the
    // default handler would throw from dump.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The constructor, destructor and moves are defined here because Transfer is incomplete in the
// header and unique_ptr needs the full type to delete it. Move assignment drops the transfer held
// before, which cancels it and waits for its thread.
TranslateResponse::TranslateResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
TranslateResponse::~TranslateResponse() = default;
TranslateResponse::TranslateResponse(TranslateResponse&&) noexcept = default;
TranslateResponse& TranslateResponse::operator=(TranslateResponse&&) noexcept = default;

// Stop calling after End or Failed: the thread sends nothing more and leaves the channel open, so
// a further call only times out as Waited.
TranslateResponse::Read TranslateResponse::next(std::chrono::milliseconds wait) {
    const auto& events = transfer_->events;
    auto event = events.recv_for(wait);
    // An empty result means either a time-out or a closed channel. Only the time-out lets the
    // caller try again; the closed channel falls through and becomes Failed.
    if (!event && !events.is_closed()) return {Read::Kind::Waited, {}};
    return read_event(std::move(event));
}

// Blocks without a time limit of its own until the transfer ends. On a failure the pieces
// collected so far are discarded and only the reason is returned. It must not be called once End
// or Failed has been read, as no further event would wake it.
Outcome<std::string> TranslateResponse::read_to_end() {
    std::string body;
    for (;;) {
        auto read = read_event(transfer_->events.recv());
        switch (read.kind) {
            case Read::Kind::Piece: body += read.bytes; break;
            case Read::Kind::End: return Outcome<std::string>::success(std::move(body));
            case Read::Kind::Failed:
            // read_event never yields Waited; the case is here to complete the switch.
            case Read::Kind::Waited: return Outcome<std::string>::failure(std::move(read.bytes));
        }
    }
}

// Builds the client and the request once and reuses them for each attempt. An invalid User-Agent
// fails before anything is sent.
Outcome<TranslateResponse> translate_request(const TranslateEndpoint& endpoint, HttpHeaders headers,
                                             TranslateRequestBody body) {
    const std::string user_agent = service_user_agent(endpoint.app_version);
    if (!is_valid_header_value(user_agent)) {
        return Outcome<TranslateResponse>::failure("HTTP client build failed: invalid header value for User-Agent");
    }
    HttpHeaders defaults{{"User-Agent", user_agent}};
    for (auto& header : service_identity_headers(endpoint.app_version)) defaults.push_back(std::move(header));
    const HttpClient client(std::move(defaults));
    // The origin and the path are joined as they stand; the path brings the leading slash, so the
    // origin must not end with one.
    HttpRequest request{"POST", endpoint.origin + std::string(kTranslatePath), std::move(headers),
                        serialize_request_body(body), HttpLimits{}};
    // The limit applies to each attempt separately; the retry delays come on top of it.
    request.limits.total = endpoint.timings.attempt_limit;

    std::string last_error;
    for (int number = 1; number <= kTextAttempts; ++number) {
        if (number > 1) {
            log_warn(kTranslateApiLog, "[Translate] retry attempt {}/{} after error: {}", number, kTextAttempts, last_error);
            // Attempt 2 waits for retry_delays[0] and attempt 3 for retry_delays[1], so raising
            // kTextAttempts needs a further delay for each added attempt.
            fw::sleep_for(endpoint.timings.retry_delays[static_cast<std::size_t>(number - 2)]);
        }
        auto result = attempt(client, request);
        if (auto* response = std::get_if<TranslateResponse>(&result)) {
            return Outcome<TranslateResponse>::success(std::move(*response));
        }
        auto& error = std::get<AttemptError>(result);
        // The last attempt returns its own error here, so the loop does not run out and the return
        // below it is only formal.
        if (!error.retryable || number == kTextAttempts) return Outcome<TranslateResponse>::failure(std::move(error.text));
        last_error = std::move(error.text);
    }
    return Outcome<TranslateResponse>::failure(std::move(last_error));
}

// Joins the text of the content blocks without a separator: blocks "Hel" and "lo" give "Hello".
// The top-level text is used only when the joined text is empty, and then counts as a success even
// if it is empty itself.
Outcome<std::string> translation_from_reply(std::string_view reply) {
    std::string joined;
    std::optional<std::string> top_text;
    try {
        const auto json = parse_strict_json(reply, key_counted_once);
        const JsonRecordReader record(json);
        if (const auto content = json.find("content"); content != json.end()) {
            // A missing content member is accepted, but one that is present and not an array, null
            // included, fails the whole reply.
            if (!content->is_array()) throw JsonReadError("invalid type for `content`, expected a sequence");
            for (const auto& block : *content) {
                if (auto text = JsonRecordReader(block).optional_text("text")) joined += *text;
            }
        }
        // Read inside the try even when the blocks gave text, so a read error here fails the reply
        // as well.
        top_text = record.optional_text("text");
    } catch (const JsonReadError& error) {
        return Outcome<std::string>::failure(fmt::format("Failed to parse response: {}", error.what()));
    }
    if (!joined.empty()) return Outcome<std::string>::success(std::move(joined));
    if (top_text) return Outcome<std::string>::success(std::move(*top_text));
    return Outcome<std::string>::failure(
        "Model returned no text content. This can happen when the response contains only tool-use or thinking "
        "blocks \u2014 try a different model.");
}

Outcome<std::string> translate_blocking(const TranslateEndpoint& endpoint, std::string_view session_token,
                                        std::string model, std::string system, std::string_view instructions,
                                        std::string_view text) {
    log_debug(kTranslateApiLog, "[Translate] Blocking request, model={}", model);
    auto headers = translate_request_headers(session_token);
    // An unusable token ends the call before a request is built or a thread started.
    if (!headers) return Outcome<std::string>::failure(std::string(kInvalidSessionError));
    auto response = translate_request(
        endpoint, std::move(*headers), translate_request_body(std::move(model), std::move(system), instructions, text, false));
    if (response.failed()) return Outcome<std::string>::failure(response.error());
    const auto body = response.value().read_to_end();
    // The request had already succeeded by status, so a body that breaks off is reported like an
    // unreadable reply and is not retried.
    if (body.failed()) return Outcome<std::string>::failure("Failed to parse response: " + body.error());
    auto translation = translation_from_reply(body.value());
    if (translation.succeeded()) {
        log_debug(kTranslateApiLog, "[Translate] Blocking complete, {} bytes", translation.value().size());
    }
    return translation;
}

}  // namespace larkspurnote
