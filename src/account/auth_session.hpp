#pragma once
// The saved login and its file, auth_session.json: a strict reader for the start-up and the one writer.
#include "base/status.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace larkspurnote {

struct AuthSession {
    std::string session_id;  // sent as the cookie session_id on every authenticated service call
    std::string mirel_id;    // the account id the sync keys are derived with
    std::string email;
    std::string user_name;
    std::string provider;  // the sign-in provider; empty when none was saved
    bool operator==(const AuthSession&) const = default;
};

inline constexpr std::string_view kAuthSessionFile = "auth_session.json";

// The file's text: one object with the five keys in declaration order, two blanks of indent, no final newline.
std::string auth_session_text(const AuthSession& session);

// The session saved in `data_dir`, or none when the file is missing, unreadable or not exactly such a record (a
// required key missing or given twice, a value not a string, trailing text). Logs nothing; the file stays as it is.
std::optional<AuthSession> read_saved_session(const std::filesystem::path& data_dir);

// Writes the session to `data_dir` with owner-only permissions; on failure the I/O error's text as it is.
Status save_auth_session(const std::filesystem::path& data_dir, const AuthSession& session);

}  // namespace larkspurnote
