#pragma once
// What an operation that answers nothing else reports: that it succeeded, or the text saying why it failed.
#include <optional>
#include <string>
#include <utility>

namespace larkspurnote {

class [[nodiscard]] Status {
public:
    static Status success() { return Status(std::nullopt); }
    static Status failure(std::string error) { return Status(std::move(error)); }
    // A framework call's answer, which is the error text or none.
    static Status from_error_text(std::optional<std::string> error) { return Status(std::move(error)); }

    bool succeeded() const noexcept { return !error_; }
    bool failed() const noexcept { return error_.has_value(); }
    // Why it failed; throws std::bad_optional_access when it succeeded.
    const std::string& error() const { return error_.value(); }

private:
    explicit Status(std::optional<std::string> error) : error_(std::move(error)) {}

    std::optional<std::string> error_;
};

}  // namespace larkspurnote
