#pragma once
// What a service client below the account reads the signed-in session's token from. The account implements it and
// registers it; the clients (usage tracking, updates, diagnostics) take this instead of the account itself.
#include <optional>
#include <string>

namespace larkspurnote {

class SessionTokenReader {
public:
    virtual ~SessionTokenReader() = default;
    // The session id to send as the cookie, or none when nobody is signed in.
    virtual std::optional<std::string> session_token() const = 0;
};

}  // namespace larkspurnote
