#pragma once
// System-wide hotkeys. Applications store them as "+"-joined texts, modifiers first and the key last
// ("CmdOrCtrl+Shift+V", "Alt+F2", "Escape"); the service grabs them on the X11 root window and calls the registered
// handler on the main loop whenever one is pressed or released.
#include "fw/app.hpp"

#include <compare>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fw {

enum ShortcutModifier : unsigned {
    kShortcutShift = 1u << 0,
    kShortcutControl = 1u << 1,
    kShortcutAlt = 1u << 2,
    kShortcutSuper = 1u << 3,
};

// A modifier set and one key, as an X keysym (letters in lower case, so "V" and "v" name the same shortcut).
struct Shortcut {
    unsigned modifiers = 0;
    unsigned keysym = 0;
    auto operator<=>(const Shortcut&) const = default;
};

// A text the parser does not accept; what() says why, without repeating the text.
class ShortcutParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses an accelerator text. Modifiers, matched without regard to case: "CmdOrCtrl", "CommandOrControl", "Ctrl",
// "Control"; "Shift"; "Alt", "Option"; "Super", "Meta", "Cmd", "Command". The key: any single character, "F1" to
// "F35", or a key name as web pages report it ("Escape", "Enter", "Tab", "Space", "Backspace", "Delete", "Insert",
// "Home", "End", "PageUp", "PageDown", "ArrowUp" ..., "PrintScreen", "Pause", "Plus"). Blanks around tokens are
// ignored. Throws ShortcutParseError.
Shortcut parse_shortcut(std::string_view text);

// The shortcut in the parser's own spelling, e.g. "Ctrl+Shift+V".
std::string shortcut_text(const Shortcut& shortcut);

enum class ShortcutState { Pressed, Released };

// Runs on the main thread; it should return quickly.
using ShortcutHandler = std::function<void(AppHandle&, const Shortcut&, ShortcutState)>;

// The process's registered shortcuts, each with its handler. Every call may come from any thread: the work is done
// on the main thread and the caller waits for its result (on the main thread itself it runs inline).
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Grabs the combination whatever lock keys (Caps Lock, Num Lock) are on. Returns the error text when the
    // shortcut is registered already, another application holds the combination, or no key produces the keysym.
    virtual std::optional<std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;
    // Returns the error text when the shortcut is not registered.
    virtual std::optional<std::string> unregister_shortcut(const Shortcut& shortcut) = 0;
    virtual bool is_registered(const Shortcut& shortcut) const = 0;
};

class GlobalShortcutCommands;

// The "global-shortcut" module. Once the application has started it, its GlobalShortcuts is a shared object of
// the application (app.state().try_get<GlobalShortcuts>()) until the process ends, and pages may call its commands
// is_registered, register, register_all, unregister and unregister_all as their grants allow.
class GlobalShortcutService final : public Service {
public:
    GlobalShortcutService();
    ~GlobalShortcutService() override;

    std::string name() const override { return "global-shortcut"; }
    void start(AppHandle& app) override;
    bool handle_command(AppHandle& app, const InvokeCall& call, const Responder& responder) override;

private:
    std::shared_ptr<GlobalShortcuts> shortcuts_;
    std::unique_ptr<GlobalShortcutCommands> commands_;
};

}  // namespace fw
