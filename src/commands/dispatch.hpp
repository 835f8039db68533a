#pragma once
// Command rows and the dispatcher that routes a page's call to one of them.
//
// A row is declared in one expression: its name, its mode, its parameters in declaration order and its body, e.g.
//   command("toggle_pin", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")), toggle_pin)
// The body receives the decoded parameters in the same order (a shared object as T&, an optional argument as
// std::optional) and returns a value that converts to JSON, fw::Bytes, an fw::InvokeError, or nothing (null). A body
// that throws answers with the exception's text. `not_built` stands in for a body that does not exist yet.
#include "commands/args.hpp"

#include <fw/invoke.hpp>
#include <fw/state.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace larkspurnote {

enum class CommandMode {
    EventLoop,  // answered at once on the thread that delivered the call
    Task,       // decoded and run on the task pool
};

struct CommandRow {
    std::string name;
    CommandMode mode;
    std::vector<std::string> params;  // as `cmd::describe` writes them, in declaration order
    // Decodes the parameters in order and runs the body; throws CommandError or whatever the body throws.
    std::function<fw::InvokeAnswer(const CommandInput&)> run;
};

namespace cmd {

struct NotBuilt {};
inline constexpr NotBuilt not_built{};

template <typename... Params>
std::tuple<Params...> args(Params... params) {
    return {std::move(params)...};
}

namespace detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename R>
fw::InvokeAnswer to_answer(R&& result) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<Plain, fw::InvokeAnswer> || std::is_same_v<Plain, fw::Bytes> ||
                  std::is_same_v<Plain, fw::InvokeError> || std::is_same_v<Plain, nlohmann::ordered_json>) {
        return fw::InvokeAnswer(std::forward<R>(result));
    } else if constexpr (is_optional<Plain>::value) {
        if (!result) return nlohmann::json(nullptr);
        return to_answer(*std::forward<R>(result));
    } else {
        return nlohmann::json(std::forward<R>(result));
    }
}

// Shared objects reach the body as references; every other decoded value is handed over.
template <typename T>
T& unwrap(std::shared_ptr<T>& object) {
    return *object;
}
template <typename V>
V&& unwrap(V& value) {
    return std::move(value);
}

template <typename Body, typename... Values>
fw::InvokeAnswer call_body(const Body& body, Values&... values) {
    using Result = std::invoke_result_t<const Body&, decltype(unwrap(values))...>;
    if constexpr (std::is_void_v<Result>) {
        std::invoke(body, unwrap(values)...);
        return nlohmann::json(nullptr);
    } else {
        return to_answer(std::invoke(body, unwrap(values)...));
    }
}

}  // namespace detail

template <typename Body, typename... Params>
CommandRow command(std::string name, CommandMode mode, std::tuple<Params...> params, Body body) {
    std::vector<std::string> described;
    std::apply([&](const auto&... param) { (described.push_back(describe(param)), ...); }, params);
    std::erase(described, std::string());

    auto run = [name, params = std::move(params), body = std::move(body)](const CommandInput& input) {
        // A braced list evaluates left to right, so the first parameter that fails is the one reported.
        auto values = std::apply(
            [&](const auto&... param) {
                return std::tuple<decltype(decode(param, input))...>{decode(param, input)...};
            },
            params);
        if constexpr (std::is_same_v<Body, NotBuilt>) {
            static_cast<void>(body);
            return fw::InvokeAnswer(fw::InvokeError{"not implemented: " + name});
        } else {
            return std::apply([&](auto&... value) { return detail::call_body(body, value...); }, values);
        }
    };
    return CommandRow{std::move(name), mode, std::move(described), std::move(run)};
}

}  // namespace cmd

class CommandDispatcher {
public:
    // Runs a job on the task pool.
    using Spawn = std::function<void(std::function<void()>)>;

    // Until it is bound, calls see an empty registry and no application.
    CommandDispatcher(std::vector<CommandRow> table, Spawn spawn);
    // Bound to a bare registry: commands that take the application refuse to run.
    CommandDispatcher(std::vector<CommandRow> table, std::shared_ptr<const fw::StateRegistry> registry, Spawn spawn);

    // Binds the application whose shared objects and windows the commands use. Once, after the application is
    // built and before its event loop delivers the first call. Objects registered later are still seen.
    void bind(fw::AppHandle& app);

    // True when the name is a command: the call is then answered exactly once, at once or from a task. False
    // leaves the call unanswered for the caller to reject.
    bool invoke_handler(fw::InvokeCall call, const fw::Responder& responder) const;

    // invoke_handler, with a name that is not a command answered "Command {} not found".
    void operator()(fw::InvokeCall call, const fw::Responder& responder) const;

    const std::vector<CommandRow>& table() const { return *table_; }

private:
    std::shared_ptr<const std::vector<CommandRow>> table_;
    std::unordered_map<std::string_view, const CommandRow*> by_name_;
    std::shared_ptr<const fw::StateRegistry> registry_;
    fw::AppHandle* app_ = nullptr;
    Spawn spawn_;
};

// The handler an application builder takes; it keeps the dispatcher alive.
fw::InvokeHandler as_invoke_handler(std::shared_ptr<const CommandDispatcher> dispatcher);

}  // namespace larkspurnote
