#pragma once
// The "global-shortcut" module's page commands, over the process's shortcut service. A page registers shortcuts for
// its own window: each press and release reaches that window as the event "global-shortcut://triggered" with
// {"shortcut": the text as the page gave it, "state": "Pressed" | "Released"}. Unregistering acts only on what
// pages registered, never on the application's own hotkeys.
#include "fw/global_shortcut.hpp"

#include <map>
#include <string>
#include <string_view>

namespace fw {

inline constexpr std::string_view kShortcutEvent = "global-shortcut://triggered";

class GlobalShortcutCommands {
public:
    explicit GlobalShortcutCommands(GlobalShortcuts& shortcuts) : shortcuts_(shortcuts) {}

    // Main thread. Answers is_registered {shortcut}, register {shortcut}, register_all {shortcuts}, unregister
    // {shortcut} and unregister_all {}; false for any other command. A text that does not parse, or a registration
    // the service refuses, rejects the call with that reason; register_all parses every text before it registers
    // any and stops at the first refusal, keeping those registered before it.
    bool handle(const InvokeCall& call, const Responder& responder);

private:
    void register_for_page(const std::string& window, const std::string& text);
    void unregister_for_page(const std::string& text);

    GlobalShortcuts& shortcuts_;
    std::map<Shortcut, std::string> page_shortcuts_;  // each with its text as the page wrote it
};

}  // namespace fw
