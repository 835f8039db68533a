#pragma once
// The page-to-native call as the framework hands it to the application's dispatcher, and the one-shot responder
// through which exactly one answer goes back to the page.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace fw {

using Bytes = std::vector<std::uint8_t>;

// What a page sent: the JSON argument object with its keys in the page's order (an event a page emits reaches its
// listeners as written), or raw bytes (an ArrayBuffer / Uint8Array on the page side).
using InvokePayload = std::variant<nlohmann::ordered_json, Bytes>;

// The answer to a call: a JSON value, raw bytes, or an error text (the page's promise rejects with it).
struct InvokeError {
    std::string message;
};
// A JSON answer may be ordered: its objects then reach the page with their keys in the order they were written.
using InvokeAnswer = std::variant<nlohmann::json, nlohmann::ordered_json, Bytes, InvokeError>;

// One-shot: the first answer wins, later ones are dropped. Copies share the same call. If every copy is destroyed
// without an answer the page still gets one ("the command dropped its reply"), so no promise is left pending.
// Safe to use from any thread.
class Responder {
public:
    using Sink = std::function<void(InvokeAnswer)>;
    explicit Responder(Sink sink);

    void resolve(nlohmann::json value) const;
    void resolve_bytes(Bytes bytes) const;
    void reject(std::string message) const;
    void answer(InvokeAnswer answer) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct InvokeCall {
    std::string command;
    InvokePayload payload;
    std::string window_label;   // the calling window
    std::string webview_label;  // the calling webview (equal to the window label for our windows)
};

// The application's dispatcher; called on the main thread. It may answer inline or hand the responder to a task.
using InvokeHandler = std::function<void(InvokeCall call, Responder responder)>;

}  // namespace fw
