#pragma once
// A shortcut service that grabs nothing: it records what is registered and refuses the shortcuts it is told to, as
// another application holding them would.
#include <fw/global_shortcut.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace larkspurnote::testing {

class FakeGlobalShortcuts final : public fw::GlobalShortcuts {
public:
    std::optional<std::string> register_shortcut(const fw::Shortcut& shortcut, fw::ShortcutHandler handler) override {
        calls.push_back("register " + fw::shortcut_text(shortcut));
        if (refused.contains(fw::shortcut_text(shortcut))) return "taken";
        if (handlers.contains(shortcut)) return "already registered";
        handlers[shortcut] = std::move(handler);
        return std::nullopt;
    }
    std::optional<std::string> unregister_shortcut(const fw::Shortcut& shortcut) override {
        calls.push_back("unregister " + fw::shortcut_text(shortcut));
        if (handlers.erase(shortcut) == 0) return "not registered";
        return std::nullopt;
    }
    bool is_registered(const fw::Shortcut& shortcut) const override { return handlers.contains(shortcut); }

    std::vector<std::string> calls;
    std::set<std::string> refused;  // in the parser's spelling, "Ctrl+Shift+V"
    std::map<fw::Shortcut, fw::ShortcutHandler> handlers;
};

}  // namespace larkspurnote::testing
