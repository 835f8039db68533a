#pragma once
// A small client of the desktop portal's GlobalShortcuts interface over D-Bus: a session, binding its shortcuts,
// and the session's activations. Each request's answer is awaited as the Response signal of its Request object;
// only signals from the portal's own connection count, and only activations of our session.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace larkspurnote {

// Why the portal could not be used; what() is the text for the log.
class PortalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PortalShortcut {
    std::string id;
    std::string description;
    std::string preferred_trigger;
};

struct BoundShortcut {
    std::string id;
    std::string trigger_description;
};

// The outcome of one BindShortcuts: the shortcuts as the portal bound them, or the failure of the call itself, or
// the error its response reported (the user cancelled or the portal refused).
struct BindOutcome {
    enum class Kind { Bound, CallFailed, Refused };
    Kind kind = Kind::Bound;
    std::string error;
    std::vector<BoundShortcut> shortcuts;
};

// What a live session reports. Both run on the client's own thread and should only queue the news.
struct PortalSessionEvents {
    std::function<void(const std::string& shortcut_id)> activated;
    // Once, when the session is gone: the portal left the bus, the connection closed or the session was closed.
    std::function<void()> ended;
};

class PortalShortcutsSession {
public:
    virtual ~PortalShortcutsSession() = default;
    // Starts delivering activations and the end of the session. Throws PortalError.
    virtual void listen(PortalSessionEvents events) = 0;
    // Blocks until the portal has answered, which may take as long as the user's dialog.
    virtual BindOutcome bind_shortcuts(const std::vector<PortalShortcut>& shortcuts) = 0;
};

class GlobalShortcutsPortal {
public:
    virtual ~GlobalShortcutsPortal() = default;
    // Throws PortalError when there is no portal, no GlobalShortcuts interface or the request is refused.
    virtual std::unique_ptr<PortalShortcutsSession> create_session() = 0;
};

// Connects to the session bus (a connection of its own, so the loss of the bus never ends the process). Throws
// PortalError when there is no session bus.
std::unique_ptr<GlobalShortcutsPortal> connect_global_shortcuts_portal();

// The path the portal gives the Request object of a call with handle_token, for the connection's unique name.
std::string portal_request_path(const std::string& unique_name, const std::string& token);

}  // namespace larkspurnote
