#pragma once
// The application's inner parts shared between the run loop, the windows and the bridge. Main thread unless said.
#include "fw/app.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace fw {

class WebviewWindow;

class AppImpl final : public AppHandle, public App {
public:
    AppImpl(Context context, std::vector<std::unique_ptr<Service>> services, SetupRoutine setup,
            InvokeHandler invoke_handler, WebKitWebContext* web_context, bool automation);
    ~AppImpl() override;

    // AppHandle
    const PackageInfo& package() const override { return context_.package; }
    StateRegistry& state() override { return state_; }
    void exit(int code) override;
    WindowPtr window(std::string_view label) const override;
    std::vector<WindowPtr> windows() const override;
    WindowPtr create_window(const WindowConfig& config) override;
    std::optional<Monitor> primary_monitor() const override;
    std::vector<PhysicalMonitor> monitors() const override;
    std::optional<PhysicalPosition> pointer_position() const override;
    void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override;
    ListenerId listen(const std::string& event, EventHandler handler) override;
    void unlisten(ListenerId id) override;
    ListenerId on_menu_event(MenuEventHandler handler) override;
    void report_menu_event(const std::string& item_id) override;

    // App
    AppHandle& handle() override { return *this; }
    [[noreturn]] void run(RunEventHandler handler) override;

    // For the windows and the bridge.
    const std::string& invoke_key() const { return invoke_key_; }
    WebKitWebContext* web_context() const { return web_context_; }
    bool automation() const { return automation_; }
    const Context& context() const { return context_; }
    std::vector<std::string> service_scripts() const;
    // A live webview new views are related to, so every page shares one web process.
    WebKitWebView* related_view() const;
    void window_destroyed(const std::string& label);
    // A page call that passed the bridge's checks.
    void dispatch(InvokeCall call, Responder responder);
    // Page listener bookkeeping for plugin:event|listen / unlisten; cleared when a window's page reloads.
    void page_listen(const std::string& label, const std::string& event, std::int64_t id);
    void page_unlisten(const std::string& label, std::int64_t id);
    void page_reloaded(const std::string& label);

private:
    std::shared_ptr<WebviewWindow> find(std::string_view label) const;
    void deliver(const Event& event);
    void request_exit(std::optional<int> code);
    bool run_plugin_command(const std::string& module, const std::string& command, const InvokeCall& call,
                            const Responder& responder);

    Context context_;
    std::vector<std::unique_ptr<Service>> services_;
    SetupRoutine setup_;
    InvokeHandler invoke_handler_;
    WebKitWebContext* web_context_;
    bool automation_;
    std::string invoke_key_;
    StateRegistry state_;
    RunEventHandler run_handler_;
    int exit_code_ = 0;
    bool exiting_ = false;

    mutable std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows_;
    std::vector<std::string> creation_order_;

    std::mutex listeners_mutex_;
    ListenerId next_listener_ = 1;
    std::unordered_map<ListenerId, std::pair<std::string, EventHandler>> native_listeners_;
    std::vector<std::pair<ListenerId, MenuEventHandler>> menu_listeners_;
    // window label -> page listener id -> event name
    std::map<std::string, std::map<std::int64_t, std::string>, std::less<>> page_listeners_;
};

}  // namespace fw
