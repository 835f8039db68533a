#pragma once
// The parameters a command declares and how each is decoded from one call: page arguments out of the call's JSON
// object by their camelCase key, shared objects out of the registry by their type, and the calling window.
// Every failure is thrown as CommandError carrying the exact text the page receives.
#include <fw/app.hpp>
#include <fw/invoke.hpp>
#include <fw/state.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace larkspurnote {

// A failed call, with the text the page's promise rejects with.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the decoders see of one call.
struct CommandInput {
    std::string_view command;
    const fw::InvokeCall& call;
    const fw::StateRegistry& registry;
    fw::AppHandle* app = nullptr;  // none where no application runs (tests of the table)
};

namespace cmd {

// How one JSON value becomes a C++ value. `read` throws std::invalid_argument with the reader's own description
// of a value of the wrong kind or out of range; the caller wraps it with the key and command.
namespace kind {
struct Text {
    using Value = std::string;
    static constexpr std::string_view name = "text";
    static Value read(const nlohmann::ordered_json& value);
};
struct I64 {
    using Value = std::int64_t;
    static constexpr std::string_view name = "i64";
    static Value read(const nlohmann::ordered_json& value);
};
// An i64 that may not be negative, for counts the record keeps unsigned.
struct NonNegativeI64 {
    using Value = std::int64_t;
    static constexpr std::string_view name = "i64";
    static Value read(const nlohmann::ordered_json& value);
};
struct U32 {
    using Value = std::uint32_t;
    static constexpr std::string_view name = "u32";
    static Value read(const nlohmann::ordered_json& value);
};
struct F64 {
    using Value = double;
    static constexpr std::string_view name = "f64";
    static Value read(const nlohmann::ordered_json& value);
};
struct Bool {
    using Value = bool;
    static constexpr std::string_view name = "bool";
    static Value read(const nlohmann::ordered_json& value);
};
struct TextList {
    using Value = std::vector<std::string>;
    static constexpr std::string_view name = "list of text";
    static Value read(const nlohmann::ordered_json& value);
};
struct Object {
    using Value = nlohmann::ordered_json;
    static constexpr std::string_view name = "object";
    static Value read(const nlohmann::ordered_json& value);
};
}  // namespace kind

// A page argument that must be present (JSON null is a value of the wrong kind, not an absence).
template <typename Kind>
struct Required {
    std::string_view key;
};
// A page argument that may be missing; a missing key and JSON null both decode to no value.
template <typename Kind>
struct Optional {
    std::string_view key;
};

using Text = Required<kind::Text>;
using OptText = Optional<kind::Text>;
using I64 = Required<kind::I64>;
using OptI64 = Optional<kind::I64>;
using Count = Required<kind::NonNegativeI64>;
using U32 = Required<kind::U32>;
using OptU32 = Optional<kind::U32>;
using F64 = Required<kind::F64>;
using Bool = Required<kind::Bool>;
using OptBool = Optional<kind::Bool>;
using TextList = Required<kind::TextList>;
using OptTextList = Optional<kind::TextList>;
using OptObject = Optional<kind::Object>;

// A shared object registered under its type T; the key names it in the command's declaration and in errors.
template <typename T>
struct Shared {
    std::string_view key;
};
template <typename T>
Shared<T> shared(std::string_view key) {
    return Shared<T>{key};
}

// The window and webview the call came from; the page cannot set it.
struct CallerWindow {
    std::string window_label;
    std::string webview_label;
};
struct Caller {};

// The running application (windows, events, exit).
struct Application {};

namespace detail {
// The argument's JSON value in the call: null when the key is missing or the payload is not an object.
// Throws the wrapped bytes-payload error when the call carried raw bytes.
const nlohmann::ordered_json* find_argument(const CommandInput& input, std::string_view key);
[[noreturn]] void throw_argument_error(const CommandInput& input, std::string_view key, std::string_view inner);
[[noreturn]] void throw_missing_argument(const CommandInput& input, std::string_view key);
[[noreturn]] void throw_shared_missing(const CommandInput& input, std::string_view key);
// "Database" for larkspurnote::Database: the type's own name without its namespaces.
std::string shared_type_name(const std::type_info& type);

template <typename Kind>
typename Kind::Value read_argument(const CommandInput& input, std::string_view key, const nlohmann::ordered_json& value) {
    try {
        return Kind::read(value);
    } catch (const std::invalid_argument& error) {
        throw_argument_error(input, key, error.what());
    }
}
}  // namespace detail

template <typename Kind>
typename Kind::Value decode(const Required<Kind>& param, const CommandInput& input) {
    const nlohmann::ordered_json* value = detail::find_argument(input, param.key);
    if (value == nullptr) detail::throw_missing_argument(input, param.key);
    return detail::read_argument<Kind>(input, param.key, *value);
}

template <typename Kind>
std::optional<typename Kind::Value> decode(const Optional<Kind>& param, const CommandInput& input) {
    const nlohmann::ordered_json* value = detail::find_argument(input, param.key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return detail::read_argument<Kind>(input, param.key, *value);
}

template <typename T>
std::shared_ptr<T> decode(const Shared<T>& param, const CommandInput& input) {
    auto object = input.registry.try_get<T>();
    if (!object) detail::throw_shared_missing(input, param.key);
    return object;
}

CallerWindow decode(const Caller& param, const CommandInput& input);
std::reference_wrapper<fw::AppHandle> decode(const Application& param, const CommandInput& input);

// How a parameter reads in a command's declaration: "key: decoder" for page arguments, "key = Type" for shared
// objects; empty for the caller, which is neither.
template <typename Kind>
std::string describe(const Required<Kind>& param) {
    return std::string(param.key) + ": " + std::string(Kind::name);
}
template <typename Kind>
std::string describe(const Optional<Kind>& param) {
    return std::string(param.key) + ": optional " + std::string(Kind::name);
}
template <typename T>
std::string describe(const Shared<T>& param) {
    return std::string(param.key) + " = " + detail::shared_type_name(typeid(T));
}
inline std::string describe(const Caller&) { return {}; }
inline std::string describe(const Application&) { return {}; }

}  // namespace cmd
}  // namespace larkspurnote
