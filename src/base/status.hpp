#pragma once
// What an operation reports: that it succeeded (with its value, for Outcome), or the text saying why it failed.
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

// What an operation that answers a value reports: the value, or the text saying why there is none.
template <typename T>
class [[nodiscard]] Outcome {
public:
    static Outcome success(T value) { return Outcome(std::move(value), std::nullopt); }
    static Outcome failure(std::string error) { return Outcome(std::nullopt, std::move(error)); }

    bool succeeded() const noexcept { return value_.has_value(); }
    bool failed() const noexcept { return !value_.has_value(); }
    // Why it failed; throws std::bad_optional_access when it succeeded.
    const std::string& error() const { return error_.value(); }
    // The value; throws std::bad_optional_access when it failed.
    T& value() { return value_.value(); }
    const T& value() const { return value_.value(); }
    Status status() const { return succeeded() ? Status::success() : Status::failure(*error_); }

private:
    Outcome(std::optional<T> value, std::optional<std::string> error)
        : value_(std::move(value)), error_(std::move(error)) {}

    std::optional<T> value_;
    std::optional<std::string> error_;
};

}  // namespace larkspurnote
