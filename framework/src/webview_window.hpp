#pragma once
// A GTK window holding one webview with the page bridge installed.
#include "fw/window.hpp"

#include <mutex>
#include <optional>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace fw {

class AppImpl;

class WebviewWindow final : public Window, public std::enable_shared_from_this<WebviewWindow> {
public:
    // Main thread. The window is realised and its page starts loading; it is shown when config.visible.
    static std::shared_ptr<WebviewWindow> create(AppImpl& app, const WindowConfig& config);
    ~WebviewWindow() override;

    const std::string& label() const override { return label_; }
    void show() override;
    void hide() override;
    void close() override;
    void set_focus() override;
    bool is_visible() const override;
    bool is_focused() const override;
    bool is_alive() const override;
    void set_position(LogicalPosition position) override;
    void set_size(LogicalSize size) override;
    LogicalPosition outer_position() const override;
    LogicalSize inner_size() const override;
    void set_physical_position(PhysicalPosition position) override;
    PhysicalPosition physical_position() const override;
    PhysicalSize physical_size() const override;
    double scale_factor() const override;
    std::string title() const override;
    void set_title(const std::string& title) override;
    void set_always_on_top(bool on) override;
    void set_focusable(bool focusable) override;
    void toggle_maximize() override;
    void set_fullscreen(bool on) override;
    void set_ignore_cursor_events(bool ignore) override;
    void set_output_shape(const std::optional<std::vector<DeviceRect>>& rects) override;
    void start_dragging() override;
    void popup_menu(const std::vector<MenuItem>& items, LogicalPosition position) override;
    void on_window_event(WindowEventHandler handler) override;
    void emit(const std::string& event, const nlohmann::ordered_json& payload) override;

    // Main thread: hands an event to the page (in call order).
    void deliver_to_page(const std::string& event, const nlohmann::ordered_json& payload);
    WebKitWebView* webview() const { return webview_; }

private:
    WebviewWindow(AppImpl& app, std::string label) : app_(app), label_(std::move(label)) {}
    void build(const WindowConfig& config);
    void notify(WindowEventKind kind, PhysicalPosition position = {});
    int scale() const;

    static void on_destroy(GtkWidget*, void* self);
    static int on_focus_in(GtkWidget*, void*, void* self);
    static int on_focus_out(GtkWidget*, void*, void* self);
    static int on_map(GtkWidget*, void*, void* self);
    static int on_configure(GtkWidget*, void* event, void* self);

    AppImpl& app_;
    std::string label_;
    GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list; null once destroyed
    WebKitWebView* webview_ = nullptr;
    // Window-manager states that a hide drops; asserted again at every map (main thread).
    bool always_on_top_ = false;
    bool ignore_cursor_ = false;
    bool skip_taskbar_ = false;
    // GTK 3 sizes a window the user cannot resize from its default size only.
    bool resizable_ = true;
    std::optional<PhysicalPosition> last_reported_position_;  // main thread
    std::mutex handlers_mutex_;
    std::vector<WindowEventHandler> handlers_;
};

}  // namespace fw
