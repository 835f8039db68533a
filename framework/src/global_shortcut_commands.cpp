/*
 * Carries out the page commands for global shortcuts and reports key presses back to the window
 * that registered them. handle picks the command, the argument helpers check its payload, and
 * problems travel as exceptions that handle turns into one rejection. page_shortcuts_ records what
 * pages have registered, and unregistering looks there before it reaches the shared service.
 */
#include "global_shortcut_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace fw {
namespace {

// The result refers into call.payload, so it is valid only as long as the call. A payload of raw
// bytes or a non-object is reported as a missing key as well.
const nlohmann::ordered_json& argument(const InvokeCall& call, const char* key) {
    const auto* payload = std::get_if<nlohmann::ordered_json>(&call.payload);
    if (payload == nullptr || !payload->is_object() || !payload->contains(key)) {
        throw std::invalid_argument(fmt::format("command {} missing required key {}", call.command, key));
    }
    return payload->at(key);
}

std::string text_argument(const InvokeCall& call, const char* key) {
    const auto& value = argument(call, key);
    if (!value.is_string()) throw std::invalid_argument(fmt::format("command {}: {} must be text", call.command, key));
    return value.get<std::string>();
}

std::vector<std::string> texts_argument(const InvokeCall& call, const char* key) {
    const auto& value = argument(call, key);
    const auto all_texts = [](const auto& list) {
        return std::all_of(list.begin(), list.end(), [](const auto& item) { return item.is_string(); });
    };
    // An empty list passes, so register_all with no texts succeeds and registers nothing.
    if (!value.is_array() || !all_texts(value)) {
        throw std::invalid_argument(fmt::format("command {}: {} must be a list of texts", call.command, key));
    }
    return value.template get<std::vector<std::string>>();
}

// The parser's reason, naming the text it refused.
Shortcut parsed(const std::string& text) {
    try {
        return parse_shortcut(text);
    } catch (const ShortcutParseError& error) {
        throw std::invalid_argument(fmt::format("shortcut '{}': {}", text, error.what()));
    }
}

}  // namespace

bool GlobalShortcutCommands::handle(const InvokeCall& call, const Responder& responder) {
    // Without a '|', find gives npos and adding 1 wraps to 0, so the whole command is kept;
    // "a|register" becomes "register".
    const auto command = std::string_view(call.command).substr(call.command.find('|') + 1);
    try {
        if (command == "is_registered") {
            responder.resolve(shortcuts_.is_registered(parsed(text_argument(call, "shortcut"))));
        } else if (command == "register") {
            register_for_page(call.window_label, text_argument(call, "shortcut"));
            responder.resolve(nullptr);
        } else if (command == "register_all") {
            const auto texts = texts_argument(call, "shortcuts");
            // This first pass is only for its exceptions: one malformed text rejects the call
            // before anything is registered.
            for (const auto& text : texts) (void)parsed(text);
            for (const auto& text : texts) register_for_page(call.window_label, text);
            responder.resolve(nullptr);
        } else if (command == "unregister") {
            unregister_for_page(text_argument(call, "shortcut"));
            responder.resolve(nullptr);
        } else if (command == "unregister_all") {
            while (!page_shortcuts_.empty()) unregister_for_page(page_shortcuts_.begin()->second);
            responder.resolve(nullptr);
        } else {
            // Only an unknown command returns false, and it leaves the responder unanswered; a
            // known command that fails is rejected and still returns true.
            return false;
        }
    } catch (const std::exception& error) {
        responder.reject(error.what());
    }
    return true;
}

void GlobalShortcutCommands::register_for_page(const std::string& window, const std::string& text) {
    const Shortcut shortcut = parsed(text);
    // Captures copies, because the service keeps the handler after this call has returned.
    auto handler = [window, text](AppHandle& handle, const Shortcut&, ShortcutState state) {
        handle.emit_to(window, std::string(kShortcutEvent),
                       {{"shortcut", text}, {"state", state == ShortcutState::Pressed ? "Pressed" : "Released"}});
    };
    if (auto error = shortcuts_.register_shortcut(shortcut, std::move(handler))) {
        throw std::runtime_error(fmt::format("shortcut '{}': {}", text, *error));
    }
    // Recorded only once the service has accepted, so a refused shortcut does not count as a
    // page's own.
    page_shortcuts_[shortcut] = text;
}

void GlobalShortcutCommands::unregister_for_page(const std::string& text) {
    const Shortcut shortcut = parsed(text);
    // The key is the parsed shortcut, not its text, so another spelling that parses to an equal
    // shortcut finds the same entry.
    const auto found = page_shortcuts_.find(shortcut);
    if (found == page_shortcuts_.end()) {
        throw std::runtime_error(fmt::format("shortcut '{}' was not registered by a page", text));
    }
    page_shortcuts_.erase(found);
    if (auto error = shortcuts_.unregister_shortcut(shortcut)) {
        throw std::runtime_error(fmt::format("shortcut '{}': {}", text, *error));
    }
}

}  // namespace fw
