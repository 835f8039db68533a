#pragma once
// A session whose token is fixed: what the service clients read to sign their requests.
#include "net/session_token.hpp"

#include <optional>
#include <string>

namespace larkspurnote::testing {

class FixedSession final : public SessionTokenReader {
public:
    explicit FixedSession(std::optional<std::string> token) : token_(std::move(token)) {}
    std::optional<std::string> session_token() const override { return token_; }

private:
    std::optional<std::string> token_;
};

}  // namespace larkspurnote::testing
