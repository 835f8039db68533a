#pragma once
// The user's login with the vendor's service: the shared AuthManager with the current session and a sign-in in
// progress, who is signed in, the session check, the sign-in endpoints' client and headers, the session cookie of a
// reply and the auth-changed broadcast.
#include "account/auth_session.hpp"
#include "base/status.hpp"
#include "net/http_client.hpp"
#include "net/service.hpp"
#include "net/session_token.hpp"

#include <fw/app.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace larkspurnote {

// A sign-in started in the browser and not yet completed by its callback.
struct PendingLogin {
    std::string provider;
    std::string temp_session_id;  // the cookie the login-URL reply set; empty when it set none
};

// Who is signed in, as the pages are told.
struct AuthUser {
    std::string mirel_id;
    std::string email;
    std::string user_name;
    bool is_logged_in = false;
    std::string provider;
    bool operator==(const AuthUser&) const = default;
};
nlohmann::ordered_json to_json(const AuthUser& user);

// Each lock is held only for a copy or a swap, never across a request, a file write or the other lock.
class AuthManager final : public SessionTokenReader {
public:
    AuthManager(std::filesystem::path data_dir, std::optional<AuthSession> session);

    const std::filesystem::path& data_dir() const { return data_dir_; }

    // The session id, or none when signed out or when the held session's id is empty.
    std::optional<std::string> session_token() const override;
    // Signed in whenever a session is held, even one with empty texts.
    AuthUser current_user() const;

    std::optional<AuthSession> session() const;
    void replace_session(std::optional<AuthSession> session);

    void set_pending(PendingLogin pending);
    std::optional<PendingLogin> take_pending();

private:
    const std::filesystem::path data_dir_;
    mutable std::mutex session_mutex_;
    std::optional<AuthSession> session_;
    mutable std::mutex pending_mutex_;
    std::optional<PendingLogin> pending_;
};

std::shared_ptr<AuthManager> make_auth_manager(std::optional<AuthSession> session,
                                               const std::filesystem::path& data_dir);

// A fresh client for the sign-in endpoints, with the service's User-Agent; it never follows a redirect. Fails with
// "HTTP client error: {}" when the User-Agent is not a valid header value.
Outcome<HttpClient> auth_http_client(const VendorService& service);

// The sign-in endpoints' headers: Cookie (when a session id is given), Accept, QV-AppId, QV-Version.
HttpHeaders sign_in_headers(const VendorService& service, const std::optional<std::string>& session_id);

// Asks the service whether the session id is signed in; the user it names, with an empty provider.
Outcome<AuthUser> check_is_login(const VendorService& service, const std::string& session_id);

// The value of the first "session_id=" in the reply's Set-Cookie headers (up to the next ";"); none without one.
std::optional<std::string> session_id_from_set_cookie(const HttpHeaders& headers);

// Tells every window and the native listeners that the login changed (payload true; they ask again).
void emit_auth_changed(fw::AppHandle& app);

inline constexpr std::string_view kAuthChangedEvent = "auth-changed";

}  // namespace larkspurnote
