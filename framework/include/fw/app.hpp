#pragma once
// The application: a builder that takes the services, the setup routine, the command dispatcher and the page
// source, and the handle that code uses at run time (windows, events, exit, shared objects).
#include "fw/invoke.hpp"
#include "fw/permissions.hpp"
#include "fw/state.hpp"
#include "fw/window.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace fw {

class AppHandle;

// ---- pages -------------------------------------------------------------------------------------------------------

// The scheme the application's own pages are served from: "app://localhost/<path>".
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";

struct PageResource {
    Bytes body;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request path of the app scheme ("/index.html"; query and fragment removed); nothing is a 404.
// Called off no particular thread: it must be safe to call from the main thread at any time.
using PageSource = std::function<std::optional<PageResource>(std::string_view path)>;

// May add or change response headers of every page-scheme response (path, headers to edit).
using ResponseHeaderHook =
    std::function<void(std::string_view path, std::vector<std::pair<std::string, std::string>>& headers)>;

// ---- services ----------------------------------------------------------------------------------------------------

// A framework module added by the application (single instance, shortcuts, dialogs, ...). Its page commands are
// called as "plugin:<name>|<command>" after the permission check.
class Service {
public:
    virtual ~Service() = default;
    virtual std::string name() const = 0;
    // Runs on the main thread once the application is built, before the setup routine.
    virtual void start(AppHandle&) {}
    // Answers a page command of this module; false when it has no such command.
    virtual bool handle_command(AppHandle&, const InvokeCall&, const Responder&) { return false; }
    // Extra document-start script for every page (empty: none).
    virtual std::string page_script() const { return {}; }
};

// ---- run events --------------------------------------------------------------------------------------------------

enum class RunEventKind {
    Ready,          // the event loop runs; the declared windows exist
    ExitRequested,  // every window is gone (no code) or exit(code) was called
    Exit,           // the process is about to end
};

class RunEvent {
public:
    RunEvent(RunEventKind kind, std::optional<int> exit_code) : kind_(kind), exit_code_(exit_code) {}

    RunEventKind kind() const { return kind_; }
    // ExitRequested: the requested code; none when the request came from the last window closing.
    std::optional<int> exit_code() const { return exit_code_; }
    // ExitRequested only: keeps the process running.
    void prevent_exit() { prevented_ = true; }
    bool exit_prevented() const { return prevented_; }

private:
    RunEventKind kind_;
    std::optional<int> exit_code_;
    bool prevented_ = false;
};

using RunEventHandler = std::function<void(AppHandle&, RunEvent&)>;

// ---- events ------------------------------------------------------------------------------------------------------

struct Event {
    std::string name;
    nlohmann::ordered_json payload;
    std::optional<std::string> target;  // the window label of emit_to; none for emit
};
using EventHandler = std::function<void(const Event&)>;
using ListenerId = std::uint64_t;
// The id of a chosen item of any of the application's native menus.
using MenuEventHandler = std::function<void(const std::string& item_id)>;

// ---- the application ---------------------------------------------------------------------------------------------

struct PackageInfo {
    std::string name;
    std::string version;
    std::string identifier;
};

// Everything fixed before the application is built.
struct Context {
    PackageInfo package;
    std::vector<WindowConfig> windows;  // created at start, in order
    PageSource pages;
    ResponseHeaderHook response_headers;
    // Decides "plugin:" calls. None: every such call is refused.
    std::function<AclDecision(std::string_view command, const CommandCaller& caller)> permission_check;
};

// Called on the main thread for the current process's handle; a thrown exception is fatal.
using SetupRoutine = std::function<void(AppHandle&)>;

class AppHandle {
public:
    virtual ~AppHandle() = default;

    virtual const PackageInfo& package() const = 0;
    virtual StateRegistry& state() = 0;

    // Asks to end the process with this code: the run-event handler sees ExitRequested and may prevent it; then the
    // Exit event runs and the process ends with the code. Any thread.
    virtual void exit(int code) = 0;

    // Any thread.
    virtual WindowPtr window(std::string_view label) const = 0;
    virtual std::vector<WindowPtr> windows() const = 0;
    // Creates a window (main thread work; any thread may call). Throws std::invalid_argument when the label is taken.
    virtual WindowPtr create_window(const WindowConfig& config) = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    // Every monitor in the display's order, in device pixels; empty when the display cannot tell.
    virtual std::vector<PhysicalMonitor> monitors() const = 0;
    // The pointer's position on the desktop in device pixels; none when it cannot be read.
    virtual std::optional<PhysicalPosition> pointer_position() const = 0;

    // Events to every window's page and to native listeners; emit_to reaches one window's page and the native
    // listeners. Pages receive them in the order they were emitted. Any thread.
    virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) = 0;
    virtual ListenerId listen(const std::string& event, EventHandler handler) = 0;
    virtual void unlisten(ListenerId id) = 0;

    // Every native menu of the application (context menus, the tray menu) reports its chosen item here; each
    // handler sees every id, on the main thread; unlisten removes one. Any thread may register or report.
    virtual ListenerId on_menu_event(MenuEventHandler handler) = 0;
    virtual void report_menu_event(const std::string& item_id) = 0;
};

class App;

class AppBuilder {
public:
    AppBuilder();
    ~AppBuilder();
    AppBuilder(AppBuilder&&) noexcept;
    AppBuilder& operator=(AppBuilder&&) noexcept;

    AppBuilder& service(std::unique_ptr<Service> service);
    AppBuilder& setup(SetupRoutine routine);
    AppBuilder& invoke_handler(InvokeHandler handler);
    // Runs on the main thread with the shared web context before the first window exists (extra URI schemes).
    AppBuilder& configure_web_context(std::function<void(WebKitWebContext*)> configure);

    // Initialises GTK (X11 backend) and creates the declared windows. Throws std::runtime_error when the display
    // cannot be opened.
    std::unique_ptr<App> build(Context context);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

class App {
public:
    virtual ~App() = default;
    virtual AppHandle& handle() = 0;
    // Runs the event loop on the calling (main) thread; the process ends inside it with the exit code.
    [[noreturn]] virtual void run(RunEventHandler handler) = 0;
};

// The per-process switch WebKitWebDriver passes (as a program argument) to make webviews automatable.
inline constexpr std::string_view kAutomationSwitch = "--fw-automation";

}  // namespace fw
