/*
 * Runs a desktop application on GTK and WebKitGTK under X11, from opening the display to ending
 * the process. The builder collects services, a setup routine and handlers, and its build step
 * moves them into the application object and creates the configured windows. Running the
 * application then enters the GTK loop, where services start first, then setup, then the Ready
 * handler. Window bookkeeping and listener bookkeeping each have their own mutex, and work that
 * touches GTK or calls listeners is passed to the main thread. Listeners are called from copies
 * made under the lock, so a listener may add or remove others while it runs. Closing the last
 * window and an explicit exit meet in one exit request, which the run handler can refuse.
 */
#include "fw/app.hpp"

#include "app_impl.hpp"
#include "bridge_rules.hpp"
#include "fw/log.hpp"
#include "fw/runtime.hpp"
#include "page_scheme.hpp"
#include "webview_window.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fw {
namespace {

constexpr std::string_view kAppLog = "fw::app";

// Whether this process was started with the automation switch (WebKitWebDriver passes it as an argument).
bool started_for_automation() {
    // The kernel gives the arguments here separated by NUL bytes, hence the binary read into one
    // string. When the file cannot be read the string stays empty and the answer is false.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string_view rest = all;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        // Compares a whole argument, so a longer one that merely begins with the switch does not
        // match. For "app\0x\0" the first pass finds end = 3, compares "app" and drops 4
        // characters; the second compares "x" and leaves nothing. Without a closing NUL, end is
        // npos and substr takes the whole rest.
        if (rest.substr(0, end) == kAutomationSwitch) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// Null when the payload is not JSON, is not an object or lacks the key; a key holding JSON null
// still gives a pointer. The pointer reaches into the call's payload, so it must not be used after
// the call is moved or destroyed.
const nlohmann::ordered_json* json_arg(const InvokeCall& call, const char* key) {
    const auto* payload = std::get_if<nlohmann::ordered_json>(&call.payload);
    if (!payload || !payload->is_object()) return nullptr;
    auto found = payload->find(key);
    return found == payload->end() ? nullptr : &*found;
}

// A missing key and a value of another type give the same error. The exception is meant to reach
// dispatch, which turns its text into the rejection the page receives.
std::string string_arg(const InvokeCall& call, const char* key) {
    const auto* value = json_arg(call, key);
    if (!value || !value->is_string()) {
        throw std::invalid_argument(fmt::format("command {} missing required key {}", call.command, key));
    }
    return value->get<std::string>();
}

[[noreturn]] void fail_fatally(std::string_view what) {
    log(LogLevel::Error, kAppLog, fmt::format("[App] {}", what));
    // Called while the exception is being handled, so the terminate handler (the application's crash path) can
    // still read it.
    std::terminate();
}

}  // namespace

// ---- builder -----------------------------------------------------------------------------------------------------

struct AppBuilder::Parts {
    // The order of registration is also the order of starting, of the page scripts and of the
    // search for a plugin command's module.
    std::vector<std::unique_ptr<Service>> services;
    // Optional; runs after every service has started, so it can use what they registered.
    SetupRoutine setup;
    InvokeHandler invoke_handler;
    // Run in the order added, before the configured windows are created.
    std::vector<std::function<void(WebKitWebContext*)>> configure_web_context;
};

AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
// Defined here, like the move operations, because unique_ptr can destroy Parts only where that
// type is complete.
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::service(std::unique_ptr<Service> service) {
    parts_->services.push_back(std::move(service));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupRoutine routine) {
    parts_->setup = std::move(routine);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
    parts_->invoke_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::configure_web_context(std::function<void(WebKitWebContext*)> configure) {
    parts_->configure_web_context.push_back(std::move(configure));
    return *this;
}

// Moves the services, setup and invoke handler out of the builder, so one builder serves for one
// application. The order inside matters: display, web context, application object, page scheme,
// context hooks, and windows last.
std::unique_ptr<App> AppBuilder::build(Context context) {
    if (!on_main_thread()) throw std::logic_error("the application must be built on the main thread");
    // Must come before GTK is initialised, since the backend is chosen when the display is opened.
    // pointer_position depends on it, as it talks to the X server directly.
    gdk_set_allowed_backends("x11");
    // The checking variant reports a missing display as false, where gtk_init would end the
    // process, so the caller gets an exception to handle.
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the X11 display");

    WebKitWebContext* web_context = webkit_web_context_get_default();
    // Pages come from the application itself and are never navigated back to: the browser's page and resource
    // caches would only hold memory.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    bool automation = started_for_automation();
    auto app = std::make_unique<AppImpl>(std::move(context), std::move(parts_->services), std::move(parts_->setup),
                                         std::move(parts_->invoke_handler), web_context, automation);
    // Passes addresses inside the application's own context. They stay valid when the unique_ptr
    // is moved to the caller, because the object itself does not move. The scheme has to be known
    // before the windows below load their pages through it.
    register_page_scheme(web_context, &app->context().pages, &app->context().response_headers);
    for (const auto& configure : parts_->configure_web_context) configure(web_context);
    // Creation order counts: the first window here is the first one related_view considers, and so
    // the one automation drives.
    for (const auto& window : app->context().windows) app->create_window(window);
    return app;
}

// ---- application -------------------------------------------------------------------------------------------------

AppImpl::AppImpl(Context context, std::vector<std::unique_ptr<Service>> services, SetupRoutine setup,
                 InvokeHandler invoke_handler, WebKitWebContext* web_context, bool automation)
    : context_(std::move(context)),
      services_(std::move(services)),
      setup_(std::move(setup)),
      invoke_handler_(std::move(invoke_handler)),
      web_context_(web_context),
      automation_(automation),
      invoke_key_(bridge::make_invoke_key()) {
    // Without the automation switch nothing below is connected. With it, the context is opened to
    // automation while no window of this application exists yet.
    if (!automation_) return;
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    // The unary plus turns each captureless lambda into a plain function pointer, which G_CALLBACK
    // can cast. The application therefore travels as the user-data argument, here and again for
    // the inner signal.
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                         auto& app = *static_cast<AppImpl*>(self);
                         g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
                         webkit_application_info_set_name(info, app.package().name.c_str());
                         webkit_automation_session_set_application_info(session, info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                              // Automation drives the first window the application declared.
                                              auto& app = *static_cast<AppImpl*>(self);
                                              auto* view = app.related_view();
                                              // A window configured as hidden is shown here, so
                                              // that the driver works on a visible page. With no
                                              // view left, null is returned and nothing is shown.
                                              if (view) gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(view)));
                                              return view;
                                          }),
                                          self);
                     }),
                     this);
}

AppImpl::~AppImpl() = default;

// Services without a page script are skipped, so the result can be shorter than the list of
// services; the order is kept.
std::vector<std::string> AppImpl::service_scripts() const {
    std::vector<std::string> scripts;
    for (const auto& service : services_) {
        if (auto script = service->page_script(); !script.empty()) scripts.push_back(std::move(script));
    }
    return scripts;
}

// Does not return to its caller: when the loop ends, the process exits with the code that
// request_exit stored.
void AppImpl::run(RunEventHandler handler) {
    run_handler_ = std::move(handler);
    // Queued before gtk_main, so it runs once the loop is turning and services can already rely on
    // the main loop. The windows from build exist by then.
    post_main([this] {
        try {
            for (auto& service : services_) service->start(*this);
            if (setup_) setup_(*this);
        } catch (const std::exception& error) {
            // A service or setup that throws ends the process, as later steps could depend on what
            // it should have registered. The call stays inside the catch block so that the
            // exception is still current.
            fail_fatally(fmt::format("setup failed: {}", error.what()));
        }
        RunEvent ready(RunEventKind::Ready, std::nullopt);
        if (run_handler_) run_handler_(*this, ready);
    });
    gtk_main();
    // std::exit does not unwind the stack, so an application object held by a local variable of
    // the caller is not destroyed.
    std::exit(exit_code_);
}

// Only queues the request, so it can be called from another thread and returns before the run
// handler has been asked.
void AppImpl::exit(int code) {
    post_main([this, code] { request_exit(code); });
}

// The code is empty when the last window closed and set when exit was called, which lets the run
// handler tell the two apart. Main thread only, since it calls the handler and ends the loop.
void AppImpl::request_exit(std::optional<int> code) {
    // Once an exit is accepted, later requests are dropped, including one made by the handler
    // during the Exit event. A refused request leaves the flag unset, so the next one is put to
    // the handler again.
    if (exiting_) return;
    RunEvent request(RunEventKind::ExitRequested, code);
    if (run_handler_) run_handler_(*this, request);
    if (request.exit_prevented()) return;
    exiting_ = true;
    // Closing the last window carries no code and ends the process with 0.
    exit_code_ = code.value_or(0);
    RunEvent exit_event(RunEventKind::Exit, std::nullopt);
    // Sent before the loop is told to quit, as the handler's last chance to act; at this point it
    // can no longer prevent the exit.
    if (run_handler_) run_handler_(*this, exit_event);
    gtk_main_quit();
}

// ---- windows -----------------------------------------------------------------------------------------------------

std::shared_ptr<WebviewWindow> AppImpl::find(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(label);
    // Returns a shared owner, so the window object outlives the lock even if it is removed from
    // the map right afterwards.
    return found == windows_.end() ? nullptr : found->second;
}

WindowPtr AppImpl::window(std::string_view label) const { return find(label); }

std::vector<WindowPtr> AppImpl::windows() const {
    std::lock_guard lock(windows_mutex_);
    std::vector<WindowPtr> all;
    // The map and creation_order_ change together under this lock and hold the same labels, so
    // at() finds each one. Code that alters one must alter the other in the same locked section.
    for (const auto& label : creation_order_) all.push_back(windows_.at(label));
    return all;
}

// The check for a taken label and the insertion both run on the main thread, so calls from
// different threads are handled there instead of racing each other.
WindowPtr AppImpl::create_window(const WindowConfig& config) {
    return run_main_sync([&]() -> WindowPtr {
        if (config.label.empty()) throw std::invalid_argument("a window needs a label");
        if (find(config.label)) throw std::invalid_argument(fmt::format("a window labelled {} exists", config.label));
        // Built before the lock is taken, because find and related_view take the same mutex. The
        // window becomes visible to lookups only after it has been created completely.
        auto window = WebviewWindow::create(*this, config);
        std::lock_guard lock(windows_mutex_);
        windows_.emplace(config.label, window);
        creation_order_.push_back(config.label);
        return window;
    });
}

// Gives the view of the oldest window that still has one, passing over windows whose view is gone,
// or null when none is left.
WebKitWebView* AppImpl::related_view() const {
    std::lock_guard lock(windows_mutex_);
    for (const auto& label : creation_order_) {
        if (auto* view = windows_.at(label)->webview()) return view;
    }
    return nullptr;
}

// Forgets the window and its page's listeners at once, but leaves the exit request for later. With
// "main" and "settings" open, closing "settings" leaves one entry and requests nothing; closing
// "main" next empties the map and requests an exit without a code. The two mutexes are taken one
// after the other, not nested, so no lock order arises between them.
void AppImpl::window_destroyed(const std::string& label) {
    bool none_left = false;
    std::shared_ptr<WebviewWindow> keep;  // released after the lock
    {
        std::lock_guard lock(windows_mutex_);
        if (auto found = windows_.find(label); found != windows_.end()) {
            // Without this second owner, erasing the entry could destroy the window object while
            // the lock is held and its destroy signal is still running.
            keep = found->second;
            windows_.erase(found);
            std::erase(creation_order_, label);
        }
        none_left = windows_.empty();
    }
    {
        std::lock_guard lock(listeners_mutex_);
        page_listeners_.erase(label);
    }
    // Defer the request, and the release of the window object, until the destroy signal has finished.
    post_main([this, none_left, keep] {
        if (none_left) request_exit(std::nullopt);
    });
}

std::optional<Monitor> AppImpl::primary_monitor() const {
    return run_main_sync([]() -> std::optional<Monitor> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // A desktop need not name a primary monitor; the first one then stands in.
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return std::nullopt;
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        // Kept in GDK's logical units with the scale alongside, unlike monitors(), which
        // multiplies the scale in.
        return Monitor{{static_cast<double>(area.x), static_cast<double>(area.y)},
                       {static_cast<double>(area.width), static_cast<double>(area.height)},
                       static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
    });
}

std::vector<PhysicalMonitor> AppImpl::monitors() const {
    return run_main_sync([] {
        std::vector<PhysicalMonitor> found;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return found;
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            if (!monitor) continue;
            // GDK gives the geometry in its scaled units; the scale is one for the whole X screen.
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
            // Origin and size are both multiplied. At scale 2, a monitor GDK reports at x 1920
            // with 1920 by 1080 becomes x 3840 with 3840 by 2160.
            found.push_back({{area.x * scale, area.y * scale}, {area.width * scale, area.height * scale},
                             static_cast<double>(scale)});
        }
        return found;
    });
}

std::optional<PhysicalPosition> AppImpl::pointer_position() const {
    return run_main_sync([]() -> std::optional<PhysicalPosition> {
        GdkDisplay* display = gdk_display_get_default();
        // The display macro below is valid only for an X11 display, so any other kind gives no
        // position.
        if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
        // Asked of the X server itself: GDK would divide the answer by the scale and lose the odd pixels.
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
        ::Window root = 0, child = 0;
        int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
        unsigned int mask = 0;
        // Returns false when the pointer is on another X screen than the root window asked about;
        // the coordinates then say nothing about this desktop. The remaining outputs are required
        // by the call and ignored.
        if (!XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &root_x, &root_y, &window_x,
                           &window_y, &mask)) {
            return std::nullopt;
        }
        return PhysicalPosition{root_x, root_y};
    });
}

// ---- events ------------------------------------------------------------------------------------------------------

void AppImpl::emit(const std::string& event, const nlohmann::ordered_json& payload) {
    // The name and payload are copied into the queued event, so the caller's references may end
    // before delivery.
    post_main([this, e = Event{event, payload, std::nullopt}] { deliver(e); });
}

void AppImpl::emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) {
    post_main([this, e = Event{event, payload, label}] { deliver(e); });
}

// Works in two steps: collect the matching listeners under the lock, then call them without it. A
// native listener removed by an earlier one during the same delivery therefore still runs this
// once.
void AppImpl::deliver(const Event& event) {
    std::vector<EventHandler> handlers;
    std::vector<std::string> page_targets;
    {
        std::lock_guard lock(listeners_mutex_);
        for (const auto& [id, listener] : native_listeners_) {
            // The target is not looked at here: native listeners also receive events addressed to
            // a single window, and can read the target from the event.
            if (listener.first == event.name) handlers.push_back(listener.second);
        }
        for (const auto& [label, listeners] : page_listeners_) {
            if (event.target && *event.target != label) continue;
            for (const auto& [id, name] : listeners) {
                if (name == event.name) {
                    page_targets.push_back(label);
                    // A page is listed once however many of its listeners match. With ids 3 and 5
                    // both on the same event, it still gets one delivery.
                    break;
                }
            }
        }
    }
    for (const auto& label : page_targets) {
        // The window may have gone since its label was collected; it is then skipped.
        if (auto window = find(label)) window->deliver_to_page(event.name, event.payload);
    }
    for (const auto& handler : handlers) {
        // Each handler has its own try, so one that throws is logged and the rest still run.
        try {
            handler(event);
        } catch (const std::exception& error) {
            log(LogLevel::Error, kAppLog, fmt::format("[App] a listener of {} failed: {}", event.name, error.what()));
        }
    }
}

ListenerId AppImpl::listen(const std::string& event, EventHandler handler) {
    std::lock_guard lock(listeners_mutex_);
    // Native and menu listeners draw ids from the same counter, so an id belongs to one of the two
    // at most. unlisten relies on this when it removes the id from both tables.
    ListenerId id = next_listener_++;
    native_listeners_.emplace(id, std::make_pair(event, std::move(handler)));
    return id;
}

void AppImpl::unlisten(ListenerId id) {
    std::lock_guard lock(listeners_mutex_);
    native_listeners_.erase(id);
    std::erase_if(menu_listeners_, [id](const auto& entry) { return entry.first == id; });
}

ListenerId AppImpl::on_menu_event(MenuEventHandler handler) {
    std::lock_guard lock(listeners_mutex_);
    const ListenerId id = next_listener_++;
    menu_listeners_.emplace_back(id, std::move(handler));
    return id;
}

void AppImpl::report_menu_event(const std::string& item_id) {
    post_main([this, item_id] {
        std::vector<std::pair<ListenerId, MenuEventHandler>> handlers;
        {
            std::lock_guard lock(listeners_mutex_);
            // Copied so that the handlers run without the lock and can themselves call
            // on_menu_event or unlisten.
            handlers = menu_listeners_;
        }
        for (const auto& [id, handler] : handlers) {
            try {
                handler(item_id);
            } catch (const std::exception& error) {
                log(LogLevel::Error, kAppLog, fmt::format("[Menu] a menu listener failed: {}", error.what()));
            }
        }
    });
}

void AppImpl::page_listen(const std::string& label, const std::string& event, std::int64_t id) {
    std::lock_guard lock(listeners_mutex_);
    // The id comes from the page and is unique only within it, hence the outer key by label.
    // Registering an id again replaces its event.
    page_listeners_[label][id] = event;
}

void AppImpl::page_unlisten(const std::string& label, std::int64_t id) {
    std::lock_guard lock(listeners_mutex_);
    if (auto found = page_listeners_.find(label); found != page_listeners_.end()) found->second.erase(id);
}

void AppImpl::page_reloaded(const std::string& label) {
    std::lock_guard lock(listeners_mutex_);
    // The page's callbacks vanished with the old document, so its ids must go too; the new
    // document registers its own.
    page_listeners_.erase(label);
}

// ---- command routing ---------------------------------------------------------------------------------------------

void AppImpl::dispatch(InvokeCall call, Responder responder) {
    try {
        // Plugin commands go through the permission check and then to a module; all other commands
        // go to the application's invoke handler.
        if (auto plugin = bridge::parse_plugin_command(call.command)) {
            auto origin = PageOrigin::own_page();
            CommandCaller caller{call.window_label, call.webview_label, origin};
            // Without a configured check each plugin command is refused, so leaving it out denies
            // rather than allows.
            AclDecision decision = context_.permission_check
                                       ? context_.permission_check(call.command, caller)
                                       : AclDecision{{}, fmt::format("Command {} not allowed by ACL", call.command)};
            if (!decision.allowed()) {
                responder.reject(*decision.refusal);
                return;
            }
            // False means that nobody knew the command and no answer was given, so the rejection
            // is sent here. True leaves the answer to the module.
            if (!run_plugin_command(plugin->module, plugin->command, call, responder)) {
                responder.reject(fmt::format("Command {} not found", call.command));
            }
            return;
        }
        if (!invoke_handler_) {
            responder.reject(fmt::format("Command {} not found", call.command));
            return;
        }
        // The call is moved but the responder is not, because the catch blocks below still need it
        // to reject when the handler throws.
        invoke_handler_(std::move(call), responder);
    } catch (const std::exception& error) {
        responder.reject(error.what());
    } catch (...) {
        // An exception of another type carries no readable text, so the page gets a fixed message
        // and is not left waiting.
        responder.reject("the command failed");
    }
}

// The modules event, app and window are answered here, before the services are searched, so a
// service with one of these names gets no commands. Returns false for an unknown module or
// command, and throws for bad arguments, which dispatch turns into a rejection.
bool AppImpl::run_plugin_command(const std::string& module, const std::string& command, const InvokeCall& call,
                                 const Responder& responder) {
    if (module == "event") {
        if (command == "listen") {
            const auto* handler = json_arg(call, "handler");
            if (!handler || !handler->is_number_integer()) throw std::invalid_argument("listen needs a handler id");
            page_listen(call.window_label, string_arg(call, "event"), handler->get<std::int64_t>());
            // The handler id doubles as the event id: a page that listens with handler 7 gets 7
            // back and later sends 7 as eventId to unlisten.
            responder.resolve(*handler);
        } else if (command == "unlisten") {
            const auto* id = json_arg(call, "eventId");
            if (!id || !id->is_number_integer()) throw std::invalid_argument("unlisten needs an eventId");
            page_unlisten(call.window_label, id->get<std::int64_t>());
            responder.resolve(nullptr);
        } else if (command == "emit" || command == "emit_to") {
            const auto* payload = json_arg(call, "payload");
            // An event without a payload is sent with JSON null.
            auto value = payload ? *payload : nlohmann::ordered_json();
            if (command == "emit") {
                emit(string_arg(call, "event"), value);
            } else {
                emit_to(string_arg(call, "target"), string_arg(call, "event"), value);
            }
            responder.resolve(nullptr);
        } else {
            return false;
        }
        return true;
    }
    if (module == "app") {
        if (command == "version") {
            responder.resolve(context_.package.version);
        } else if (command == "name") {
            responder.resolve(context_.package.name);
        } else if (command == "identifier") {
            responder.resolve(context_.package.identifier);
        } else {
            return false;
        }
        return true;
    }
    if (module == "window") {
        const auto* target = json_arg(call, "label");
        // The label is optional: without one, or when it is not a string, the command acts on the
        // window it came from. A page can thus name another window by its label.
        std::string label = target && target->is_string() ? target->get<std::string>() : call.window_label;
        auto window = find(label);
        // Checked before the command name, so an unknown command for a missing window reports the
        // window.
        if (!window) throw std::invalid_argument(fmt::format("window {} not found", label));
        if (command == "show") {
            window->show();
        } else if (command == "hide") {
            window->hide();
        } else if (command == "close") {
            window->close();
        } else if (command == "set_focus") {
            window->set_focus();
        } else if (command == "start_dragging") {
            window->start_dragging();
        } else if (command == "internal_toggle_maximize") {
            window->toggle_maximize();
        } else if (command == "is_visible") {
            responder.resolve(window->is_visible());
        } else if (command == "is_focused") {
            responder.resolve(window->is_focused());
        } else if (command == "inner_size") {
            auto size = window->inner_size();
            responder.resolve({{"width", size.width}, {"height", size.height}});
        } else if (command == "scale_factor") {
            responder.resolve(window->scale_factor());
        } else if (command == "title") {
            responder.resolve(window->title());
        } else {
            return false;
        }
        // Queries such as "title" have answered by now, while actions such as "show" have not and
        // get null here. A new action in the chain above needs no answer of its own.
        if (!responder.answered()) responder.resolve(nullptr);
        return true;
    }
    for (auto& service : services_) {
        // The first service with the matching name decides, and its result is final; a later one
        // with the same name is not asked.
        if (service->name() == module) return service->handle_command(*this, call, responder);
    }
    return false;
}

}  // namespace fw
