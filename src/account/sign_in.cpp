/*
 * Runs a sign-in in two halves joined by the pending login kept in AuthManager. start_login
 * fetches the address for the browser and stores the provider with the temporary session id;
 * handle_auth_deep_link later takes that record, trades the callback's code for a session,
 * confirms it, saves it and only then installs it in memory. complete_deep_link_login wraps the
 * second half with the settings window, the broadcast and the tracker. sign_out flushes the
 * tracker before the session is dropped and resets it afterwards.
 */
#include "account/sign_in.hpp"

#include "base/debug_form.hpp"
#include "base/json_read.hpp"
#include "logging/logging.hpp"
#include "net/status_text.hpp"
#include "net/url_codec.hpp"
#include "net/url_parts.hpp"
#include "tracking/properties.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace larkspurnote {

namespace {

constexpr std::string_view kAuthTarget = "larkspurnote_lib::auth";
constexpr std::string_view kAppTarget = "larkspurnote_lib";
constexpr std::string_view kProduct = "larkspurnote";
// Counted in characters by first_characters, so an excerpt with non-ASCII text can be longer than
// 500 bytes.
constexpr std::size_t kLoggedBody = 500;

// The sign-in address request for each provider; none for a provider the service does not offer.
std::optional<std::string> login_url(const std::string& origin, const std::string& provider) {
    // Both providers share one endpoint and differ only in the query: "apple" gives
    // provider=apple&from=larkspurnote. The provider needs no escaping here, because only these
    // two literals get past the test.
    if (provider == "google" || provider == "apple") {
        return fmt::format("{}/api/app_login?provider={}&from={}", origin, provider, kProduct);
    }
    if (provider == "azure") return fmt::format("{}/api/login?_from={}&json_response=1", origin, kProduct);
    return std::nullopt;
}

// The azure split mirrors the one in login_url. Code and state were form-decoded when the deep
// link was read, so they are percent-encoded again; a '&' inside a code would otherwise end the
// parameter early.
std::string exchange_url(const std::string& origin, const std::string& provider, const std::string& code,
                         const std::string& state) {
    if (provider == "azure") {
        return fmt::format("{}/api/auth?json_response=1&code={}&state={}", origin, percent_encode(code),
                           percent_encode(state));
    }
    return fmt::format("{}/api/app_auth?json_response=1&from={}&provider={}&code={}&state={}", origin, kProduct,
                       percent_encode(provider), percent_encode(code), percent_encode(state));
}

// start_login goes on only when status is 0 and redirect_url is present; message serves the error
// text alone.
struct AppLoginResponse {
    std::int32_t status = 0;
    std::optional<std::string> message;
    std::optional<std::string> redirect_url;
};

// A JsonReadError passes through to start_login, which still has the body at hand for its log
// excerpt.
AppLoginResponse read_app_login_response(const std::string& body) {
    const auto value = parse_strict_json(body);
    const JsonRecordReader reply(value);
    return {reply.integer<std::int32_t>("status"), reply.optional_text("message"), reply.optional_text("redirect_url")};
}

// Cuts after whole UTF-8 characters: each round takes one byte and then the continuation bytes
// (10xxxxxx) behind it. For "é1", three bytes, and a count of 1, end goes from 0 to 1, then over
// the continuation byte to 2, and the result is "é". A text with fewer characters than count comes
// back whole.
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

// Empty when the header is absent or its first value is not a valid header value. The result goes
// into a log line and decides nothing.
std::string reply_content_type(const HttpHeaders& headers) {
    const auto values = header_values(headers, "content-type");
    if (values.empty() || !is_valid_header_value(values.front())) return {};
    return values.front();
}

// The service may name the sign-in page absolutely or relative to itself; only a web address reaches the browser.
std::optional<std::string> address_to_open(const std::string& origin, const std::string& redirect_url) {
    if (redirect_url.starts_with("http://") || redirect_url.starts_with("https://")) return redirect_url;
    if (redirect_url.empty() || redirect_url.starts_with('/')) return origin + redirect_url;
    return std::nullopt;
}

Outcome<std::string> login_failure(const std::string& provider, std::string error) {
    log_warn(kAuthTarget, "[Auth] start_login({}) {}", provider, error);
    return Outcome<std::string>::failure(std::move(error));
}

// Turns an exception from the broadcast into a return value. The error pointer may be null, as
// complete_deep_link_login passes it, and is written only on failure.
bool emit_auth_changed_reporting(fw::AppHandle& app, std::string* error) {
    try {
        emit_auth_changed(app);
        return true;
    } catch (const std::exception& failure) {
        if (error) *error = failure.what();
        return false;
    }
}

}  // namespace

// The reference outlives the local handle, so it relies on the app state keeping the object
// registered.
const SignInServices& sign_in_services(fw::AppHandle& app) {
    const auto services = app.state().try_get<SignInServices>();
    if (!services) throw std::logic_error("the sign-in services are not registered");
    return *services;
}

Outcome<std::string> start_login(const VendorService& service, AuthManager& auth, const std::string& provider) {
    const auto url = login_url(service.origin, provider);
    if (!url) return Outcome<std::string>::failure(fmt::format("Unsupported provider: {}", provider));
    log_info(kAuthTarget, "[Auth] Calling login API ({}): {}", provider, *url);

    auto client = auth_http_client(service);
    if (client.failed()) return Outcome<std::string>::failure(client.error());
    // No session id exists yet, hence the nullopt; the exchange in handle_auth_deep_link passes
    // the one gained from this reply.
    HttpHeaders headers = sign_in_headers(service, std::nullopt);
    headers.push_back({"QV-Channel", "linux"});
    const auto result = client.value().send(HttpRequest{"GET", *url, std::move(headers), {}, {}});
    if (result.error) return login_failure(provider, "Request failed: " + result.error->text);

    const HttpReply& reply = *result.reply;
    // A reply without the cookie is no error: the id becomes empty text and is kept that way in
    // the pending login.
    const std::string temp_session_id = session_id_from_set_cookie(reply.head.headers).value_or("");
    const std::string status = status_text(reply.head.status);
    log_info(kAuthTarget, "[Auth] start_login({}) http_status={} content_type='{}' has_session_cookie={}", provider,
             status, reply_content_type(reply.head.headers), !temp_session_id.empty());

    // The HTTP status says nothing: the service reports its verdict in the body whatever the status.
    AppLoginResponse answer;
    try {
        answer = read_app_login_response(reply.body);
    } catch (const JsonReadError& error) {
        log_warn(kAuthTarget, "[Auth] start_login({}) JSON parse failed: {} | http_status={} | body[..500]={}",
                 provider, error.what(), status, first_characters(reply.body, kLoggedBody));
        return Outcome<std::string>::failure(fmt::format("Failed to parse response (status {}): {}", status,
                                                         error.what()));
    }
    // Both conditions must hold to go on: a status of 0 without an address still ends as a Login
    // API error, with status=0 in its text.
    if (answer.status != 0 || !answer.redirect_url) {
        log_warn(kAuthTarget, "[Auth] start_login({}) Login API error: status={} msg={} body[..500]={}", provider,
                 answer.status, debug_form(answer.message), first_characters(reply.body, kLoggedBody));
        return Outcome<std::string>::failure(
            fmt::format("Login API error: status={}, msg={}", answer.status, debug_form(answer.message)));
    }
    auto address = address_to_open(service.origin, *answer.redirect_url);
    if (!address) return login_failure(provider, "Login API error: invalid redirect_url");

    // Set only after the address has passed the checks above, so a failed start does not touch a
    // login that is already pending.
    auth.set_pending(PendingLogin{provider, temp_session_id});
    return Outcome<std::string>::success(std::move(*address));
}

Outcome<CallbackResult> handle_auth_deep_link(const VendorService& service, AuthManager& auth,
                                              const std::string& url) {
    using Result = Outcome<CallbackResult>;
    log_info(kAuthTarget, "[Auth] Handling a sign-in deep link");
    const auto parts = parse_url(url);
    if (parts.failed()) return Result::failure("Invalid URL: " + parts.error());
    const std::string path = "/" + parts.value().host + parts.value().path;
    if (path != kSignInCallbackPath) {
        log_warn(kAuthTarget, "[Auth] Unknown deep-link path: {}", path);
        // Reported as a success, so the caller logs no login error; take_pending has not run, so a
        // sign-in in progress stays pending.
        return Result::success(CallbackResult::NotACallback);
    }

    const auto query = decode_form(parts.value().query);
    const auto value_of = [&query](const std::string& key) -> std::optional<std::string> {
        const auto found = query.find(key);
        return found == query.end() ? std::nullopt : std::optional(found->second);
    };
    const std::string code = value_of("code").value_or("");
    const std::string state = value_of("state").value_or("");
    // Tested before take_pending, so a callback without a code leaves the sign-in pending and a
    // later link can still complete it. Apart from the two error fields, only the parameter names
    // are logged, not their values.
    if (code.empty()) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : query) keys.push_back(key);
        log_error(kAuthTarget, "[Auth] OAuth deep-link missing code: error={} description={} param_keys={}",
                  debug_form(value_of("error")), debug_form(value_of("error_description")), debug_form(keys));
        return Result::failure("OAuth error: " + debug_form(value_of("error")));
    }

    // Only a sign-in this run started may be completed: a link any web page can open must not sign the app into
    // an account of someone else's choosing.
    const auto pending = auth.take_pending();
    if (!pending) {
        log_warn(kAuthTarget, "[Auth] A sign-in callback arrived with no sign-in in progress; nothing exchanged");
        return Result::failure(std::string(kNoSignInInProgress));
    }

    log_info(kAuthTarget, "[Auth] Exchanging the sign-in code ({})", pending->provider);
    auto client = auth_http_client(service);
    if (client.failed()) return Result::failure(client.error());
    // The provider and the temporary session id come from the pending login; the link supplies
    // only code and state. Nothing below puts the pending login back, so after a failure from here
    // on the user has to start the sign-in again.
    const HttpRequest request{"GET", exchange_url(service.origin, pending->provider, code, state),
                              sign_in_headers(service, pending->temp_session_id), {}, {}};
    const auto exchanged = client.value().send(request);
    if (exchanged.error) return Result::failure("Auth request failed: " + exchanged.error->text);

    // When the reply sets no new cookie, the temporary id is carried on as the session id;
    // check_is_login then decides whether it stands for a login.
    const std::string session_id =
        session_id_from_set_cookie(exchanged.reply->head.headers).value_or(pending->temp_session_id);
    const auto user = check_is_login(service, session_id);
    if (user.failed()) return Result::failure(user.error());

    AuthSession session{session_id, user.value().mirel_id, user.value().email, user.value().user_name,
                        pending->provider};
    // Saving comes before installing: when it fails, the sign-in fails and the previous session
    // stays in memory. confirm_saved_session differs here and goes on after a failed save.
    if (const auto saved = save_auth_session(auth.data_dir(), session); saved.failed()) {
        return Result::failure(saved.error());
    }
    log_info(kAuthTarget, "[Auth] Login complete! User: {} ({})", session.user_name, session.email);
    auth.replace_session(std::move(session));
    return Result::success(CallbackResult::SignedIn);
}

void complete_deep_link_login(fw::AppHandle& app, AuthManager& auth, TrackerSlot& tracker,
                              const VendorService& service, const std::string& url,
                              const std::function<void()>& open_settings) {
    const auto result = handle_auth_deep_link(service, auth, url);
    // handle_auth_deep_link replaces the session as its last step, so on this path the session is
    // unchanged and neither the pages nor the tracker need to hear of it.
    if (result.failed()) {
        log_error(kAppTarget, "[DeepLink] Login error: {}", result.error());
        open_settings();
        return;
    }
    if (result.value() == CallbackResult::NotACallback) {
        open_settings();
        return;
    }
    log_info(kAppTarget, "[DeepLink] Login complete");
    open_settings();
    (void)emit_auth_changed_reporting(app, nullptr);
    // The new session is already installed, so the token read here is the new one. The login event
    // is queued after the reset so that it belongs to that session and not to the one before.
    reset_tracker_session(tracker, auth.session_token());
    enqueue_tracking_event(tracker, "login", tracking_properties({{"provider", "oauth"}}));
}

Status sign_out(fw::AppHandle& app, AuthManager& auth, TrackerSlot& tracker) {
    // The last events leave with the session they belong to.
    enqueue_tracking_event(tracker, "logout");
    flush_tracker_now(tracker);
    std::error_code ignored;
    std::filesystem::remove(auth.data_dir() / kAuthSessionFile, ignored);
    auth.replace_session(std::nullopt);
    log_info(kAuthTarget, "[Auth] Logged out");
    reset_tracker_session(tracker, std::nullopt);
    std::string error;
    // The session is gone from memory and the tracker is reset by now, so a failure returned here
    // speaks only of the broadcast and does not mean the login is still held.
    if (!emit_auth_changed_reporting(app, &error)) return Status::failure(error);
    return Status::success();
}

}  // namespace larkspurnote
