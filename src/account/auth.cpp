/*
 * Keeps the signed-in session and a pending login in memory, and asks the service whether a
 * session is still good. AuthManager guards the two with separate mutexes and hands out copies, so
 * callers never hold a lock. check_is_login sends the request and read_is_login_reply judges its
 * body; neither touches the manager, so storing a result is up to the caller.
 */
#include "account/auth.hpp"

#include "base/json_read.hpp"
#include "net/status_text.hpp"

#include <fmt/format.h>

#include <utility>

namespace larkspurnote {

nlohmann::ordered_json to_json(const AuthUser& user) {
    return {{"mirel_id", user.mirel_id},
            {"email", user.email},
            {"user_name", user.user_name},
            {"is_logged_in", user.is_logged_in},
            {"provider", user.provider}};
}

AuthManager::AuthManager(std::filesystem::path data_dir, std::optional<AuthSession> session)
    : data_dir_(std::move(data_dir)), session_(std::move(session)) {}

std::optional<std::string> AuthManager::session_token() const {
    const std::lock_guard lock(session_mutex_);
    // A session with an empty id counts as having no token, so no empty cookie is built from it.
    if (!session_ || session_->session_id.empty()) return std::nullopt;
    return session_->session_id;
}

AuthUser AuthManager::current_user() const {
    const std::lock_guard lock(session_mutex_);
    // Without a session the caller gets a default AuthUser. With one, the signed-in flag is true
    // simply because the session exists.
    if (!session_) return {};
    return {session_->mirel_id, session_->email, session_->user_name, true, session_->provider};
}

std::optional<AuthSession> AuthManager::session() const {
    const std::lock_guard lock(session_mutex_);
    return session_;
}

void AuthManager::replace_session(std::optional<AuthSession> session) {
    const std::lock_guard lock(session_mutex_);
    session_ = std::move(session);
}

// A newer login replaces one that is still pending.
void AuthManager::set_pending(PendingLogin pending) {
    const std::lock_guard lock(pending_mutex_);
    pending_ = std::move(pending);
}

std::optional<PendingLogin> AuthManager::take_pending() {
    const std::lock_guard lock(pending_mutex_);
    // Reading and clearing happen under one lock, so of two callers only one gets the pending
    // login.
    return std::exchange(pending_, std::nullopt);
}

std::shared_ptr<AuthManager> make_auth_manager(std::optional<AuthSession> session,
                                               const std::filesystem::path& data_dir) {
    return std::make_shared<AuthManager>(data_dir, std::move(session));
}

Outcome<HttpClient> auth_http_client(const VendorService& service) { return service_http_client(service); }

HttpHeaders sign_in_headers(const VendorService& service, const std::optional<std::string>& session_id) {
    HttpHeaders headers;
    // The cookie is sent only when there is an id; without one the same headers serve a request
    // that has no session yet.
    if (session_id) headers.push_back({"Cookie", "session_id=" + *session_id});
    headers.push_back({"Accept", "application/json"});
    headers.push_back({"QV-AppId", "larkspurnote"});
    headers.push_back({"QV-Version", service.app_version});
    return headers;
}

namespace {

// The session check's reply: a 32-bit status, and the user's data (absent or null for none).
Outcome<AuthUser> read_is_login_reply(const std::string& body) {
    std::int32_t status = 0;
    std::optional<AuthUser> user;
    try {
        const auto value = parse_strict_json(body);
        const JsonRecordReader reply(value);
        status = reply.integer<std::int32_t>("status");
        if (const auto data = reply.optional_record("data")) {
            (void)data->optional_boolean("is_login");  // read for its type, not used
            // Missing texts become empty strings. The presence of data is what marks the user as
            // signed in, and the provider stays empty because it is not read from this reply.
            user = AuthUser{data->optional_text("mirel_id").value_or(""), data->optional_text("mirel_email").value_or(""),
                            data->optional_text("mirel_name").value_or(""), true, ""};
        }
    } catch (const JsonReadError& error) {
        return Outcome<AuthUser>::failure(fmt::format("Failed to parse is_login: {}", error.what()));
    }
    // Judged after the whole body has been read, so a member of the wrong type is reported as a
    // parse failure even when the status is not 0.
    if (status != 0) return Outcome<AuthUser>::failure(fmt::format("is_login status: {}", status));
    if (!user) return Outcome<AuthUser>::failure("No data in is_login response");
    return Outcome<AuthUser>::success(std::move(*user));
}

}  // namespace

// Fails with a text at the first step that goes wrong: building the client, sending, a status
// outside 200 to 299, or reading the body.
Outcome<AuthUser> check_is_login(const VendorService& service, const std::string& session_id) {
    auto client = auth_http_client(service);
    if (client.failed()) return Outcome<AuthUser>::failure(client.error());
    const HttpRequest request{"GET", service.origin + "/api/is_login", sign_in_headers(service, session_id), {}, {}};
    const auto result = client.value().send(request);
    // Must come before the reply is used, as the next line dereferences it without a check.
    if (result.error) return Outcome<AuthUser>::failure("is_login request failed: " + result.error->text);
    const int status = result.reply->head.status;
    if (status < 200 || status > 299) {
        return Outcome<AuthUser>::failure("is_login returned status " + status_text(status));
    }
    return read_is_login_reply(result.reply->body);
}

// Returns the id from the first usable header that has one: "session_id=abc; Path=/" gives "abc".
// The id may be empty if nothing stands before the semicolon.
std::optional<std::string> session_id_from_set_cookie(const HttpHeaders& headers) {
    constexpr std::string_view kName = "session_id=";
    for (const std::string_view value : header_values(headers, "set-cookie")) {
        // The id can end up in a Cookie header through sign_in_headers, so values not valid in a
        // header are passed over.
        if (!is_valid_header_value(value)) continue;
        const auto found = value.find(kName);
        if (found == std::string_view::npos) continue;
        const auto rest = value.substr(found + kName.size());
        // Without a semicolon find returns npos, and substr then takes all the rest.
        return std::string(rest.substr(0, rest.find(';')));
    }
    return std::nullopt;
}

// The payload is a bare true and carries nothing about the user.
void emit_auth_changed(fw::AppHandle& app) { app.emit(std::string(kAuthChangedEvent), true); }

}  // namespace larkspurnote
