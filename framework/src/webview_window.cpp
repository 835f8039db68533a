/*
 * Wraps a GTK top-level window with one WebKit view that shows a page of the app. create() makes
 * the object and build() sets up the window, the page bridge, the view and the signal handlers
 * before it loads the page. GTK signals come in through static handlers, which pass them to the
 * registered listeners by way of notify(). The window operations run on the main thread through
 * run_main_sync. on_destroy clears the window and view pointers, and the operations check these,
 * since the object can outlive its GTK window.
 */
#include "webview_window.hpp"

#include "context_menu.hpp"

#include "app_impl.hpp"
#include "bridge_rules.hpp"
#include "fw/log.hpp"
#include "fw/open_url.hpp"
#include "fw/runtime.hpp"
#include "page_bridge.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <vector>

namespace fw {
namespace {

// A view in the related view's web process when there is one, else in the context's. Settings of its own go in at
// construction: a related view shares its relative's and keeps them, whatever is set on it later.
WebKitWebView* new_web_view(WebKitWebView* related, WebKitWebContext* context, WebKitUserContentManager* manager,
                            bool automation, WebKitSettings* settings) {
    // Names and values are parallel arrays, as g_object_new_with_properties expects them: entry i
    // of one belongs to entry i of the other.
    std::vector<const char*> names;
    std::vector<GValue> values;
    const auto add_object = [&](const char* name, GType type, gpointer object) {
        // The GValue holds a reference to the object. Pushing it copies the bits without taking
        // another one, so only the copy in the vector is unset, once the view exists.
        GValue value = G_VALUE_INIT;
        g_value_init(&value, type);
        g_value_set_object(&value, object);
        names.push_back(name);
        values.push_back(value);
    };
    // Only one of the two is given, since a related view brings its relative's context with it.
    if (related) {
        add_object("related-view", WEBKIT_TYPE_WEB_VIEW, related);
    } else {
        add_object("web-context", WEBKIT_TYPE_WEB_CONTEXT, context);
    }
    add_object("user-content-manager", WEBKIT_TYPE_USER_CONTENT_MANAGER, manager);
    if (settings) add_object("settings", WEBKIT_TYPE_SETTINGS, settings);
    GValue automated = G_VALUE_INIT;
    g_value_init(&automated, G_TYPE_BOOLEAN);
    g_value_set_boolean(&automated, automation);
    names.push_back("is-controlled-by-automation");
    values.push_back(automated);
    GObject* view = g_object_new_with_properties(WEBKIT_TYPE_WEB_VIEW, static_cast<guint>(names.size()), names.data(),
                                                 values.data());
    for (GValue& value : values) g_value_unset(&value);
    return WEBKIT_WEB_VIEW(view);  // floating: the window takes it
}

// Pointer events pass through the window to whatever lies below it.
void set_empty_input_shape(GtkWidget* window) {
    // An empty region lets no pointer event in, whereas a null region would remove the shape and
    // make the whole window take them. GTK keeps its own reference or copy, so ours can go at
    // once.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, empty);
    cairo_region_destroy(empty);
}

// A window the user cannot resize is exactly its size: GTK otherwise makes such a window at least 200 pixels in
// each direction when its content asks for no size of its own, as a page does.
void fix_size(GtkWindow* window, int width, int height) {
    // The size request is a lower bound for the window, so a later change of size has to go
    // through here too, as in set_size.
    gtk_window_set_default_size(window, width, height);
    gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
}

constexpr std::string_view kWebviewWindowLog = "fw::window";

// A failure is only logged; the page is not told.
void open_externally(const char* uri) {
    if (auto error = open_url(uri)) {
        log(LogLevel::Warn, kWebviewWindowLog, fmt::format("[Window] cannot open a link externally: {}", *error));
    }
}

// Decides for each navigation whether the view may follow it. TRUE tells WebKit that the decision
// was made here, so every path that returns it must first have called use or ignore.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // A response decision is no navigation decision, so the cast below would not fit it. FALSE
    // leaves it to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    switch (bridge::decide_navigation(uri ? uri : "")) {
        // Leaving the switch means that the view does not follow the link, since ignore comes
        // after it. That holds for new windows even when the address itself is allowed.
        case bridge::Navigation::Allow:
            // target=_blank and window.open never open a window of ours.
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) break;
            webkit_policy_decision_use(decision);
            return TRUE;
        case bridge::Navigation::OpenExternally:
            // Only a click or another user action may open something outside the app; a script
            // that navigates there on its own gets nothing.
            if (webkit_navigation_action_is_user_gesture(action)) open_externally(uri);
            break;
        case bridge::Navigation::Refuse:
            break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

WindowGeometryPlan plan_window_geometry(const WindowConfig& config) {
    // Rounds and then raises to at least 1, so a width of 0.4 becomes 1 and not 0. Positions are
    // rounded without this limit, as they may be zero or negative.
    auto whole = [](double v) { return std::max(1, static_cast<int>(std::lround(v))); };
    WindowGeometryPlan plan;
    std::string_view url = config.url;
    if (url == kBlankPageUrl) {
        plan.uri = url;
    } else {
        while (url.starts_with('/')) url.remove_prefix(1);
        plan.uri = fmt::format("app://localhost/{}", url);
    }
    plan.width = whole(config.inner_size.width);
    plan.height = whole(config.inner_size.height);
    if (config.min_size) plan.min_size = {{whole(config.min_size->width), whole(config.min_size->height)}};
    // Centering wins over a configured position, so the plan never asks for both.
    if (config.position && !config.center) {
        plan.position = {{static_cast<int>(std::lround(config.position->x)),
                          static_cast<int>(std::lround(config.position->y))}};
    }
    plan.frame_anchor = config.frame_anchor;
    plan.center = config.center;
    return plan;
}

std::shared_ptr<WebviewWindow> WebviewWindow::create(AppImpl& app, const WindowConfig& config) {
    // Built only once a shared_ptr owns the object, so shared_from_this() already works for
    // anything that build() sets off.
    std::shared_ptr<WebviewWindow> window(new WebviewWindow(app, config.label));
    window->build(config);
    return window;
}

WebviewWindow::~WebviewWindow() = default;

void WebviewWindow::build(const WindowConfig& config) {
    auto plan = plan_window_geometry(config);
    // Kept beyond this function: on_map sends the first two again, and set_size needs to know
    // whether the size is fixed.
    always_on_top_ = config.always_on_top;
    skip_taskbar_ = config.skip_taskbar;
    resizable_ = config.resizable;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gtk_window = GTK_WINDOW(window_);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, plan.width, plan.height);
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(gtk_window, config.skip_taskbar);
    // Both flags are needed: a window that cannot take the focus must not ask for it when it
    // appears either.
    gtk_window_set_focus_on_map(gtk_window, config.focus && config.focusable);
    gtk_window_set_accept_focus(gtk_window, config.focusable);
    gtk_window_set_role(gtk_window, label_.c_str());
    if (!config.resizable) fix_size(gtk_window, plan.width, plan.height);
    if (plan.min_size) {
        GdkGeometry hints{};
        hints.min_width = plan.min_size->first;
        hints.min_height = plan.min_size->second;
        gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (plan.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    // The window manager keeps the gravity's corner of the frame at the reference point (ICCCM win_gravity).
    if (plan.frame_anchor == FrameAnchor::BottomLeft) gtk_window_set_gravity(gtk_window, GDK_GRAVITY_SOUTH_WEST);
    // Comes after the gravity, which decides the corner of the frame that this position refers to.
    if (plan.position) gtk_window_move(gtk_window, plan.position->first, plan.position->second);
    if (config.transparent) {
        // The visual has to be chosen before the window is realised. Without an RGBA visual the
        // screen offers no transparency and the window keeps its default one. The app-paintable
        // flag stops GTK from painting its theme background.
        GdkScreen* screen = gtk_widget_get_screen(window_);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
    }

    g_autoptr(WebKitUserContentManager) manager = webkit_user_content_manager_new();
    // Installed before the view exists and loads anything, so the bridge is there from the first
    // page on.
    install_page_bridge(app_, manager, label_);
    // Pages are drawn by their views, never composited on the GPU: accelerated, the web process grew by about 100 MB
    // once a few windows had been shown and never gave it back, and without a GPU driver it composites on a
    // software GL stack anyway. A shaped window needs it regardless: an accelerated page left it black
    // where its shape let it show. Under automation other views keep the engine's default, as the driver's
    // screenshots never finish on a page drawn by its view.
    const bool drawn_by_view = config.shaped || !app_.automation();
    g_autoptr(WebKitSettings) settings =
        drawn_by_view ? webkit_settings_new_with_settings("hardware-acceleration-policy",
                                                          WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr)
                      : nullptr;
    webview_ = new_web_view(app_.related_view(), app_.web_context(), manager, app_.automation(), settings);
    // The window and the view each paint a background of their own, so the view's has to be
    // cleared as well.
    if (config.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(webview_, &clear);
    }
    g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(webview_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         auto* window = static_cast<WebviewWindow*>(self);
                         // Commits happen for the first load as well as for reloads and later
                         // navigations, so the app hears of each new document in this window.
                         if (event == WEBKIT_LOAD_COMMITTED) window->app_.page_reloaded(window->label_);
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    // The view is shown at once, while the window itself waits for config.visible or show(). The
    // view thus appears together with the window.
    gtk_widget_show(GTK_WIDGET(webview_));

    // Connected before the window can be shown, so the first map event already reaches on_map.
    g_signal_connect(window_, "destroy", G_CALLBACK(&WebviewWindow::on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(&WebviewWindow::on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&WebviewWindow::on_focus_out), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(&WebviewWindow::on_map), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&WebviewWindow::on_configure), this);

    // Also loads for a window that stays hidden, so its page can be ready before show() is called.
    webkit_web_view_load_uri(webview_, plan.uri.c_str());
    if (config.visible) gtk_widget_show(window_);
}

// Runs however the window goes, through close() or otherwise. The order matters: first no more
// signals, then cleared pointers, then the app, then the listeners. A listener that asks this
// object for its state then gets the values for a missing window instead of touching a dying
// widget.
void WebviewWindow::on_destroy(GtkWidget*, void* self) {
    auto* window = static_cast<WebviewWindow*>(self);
    // Finds the handlers by the data pointer they were connected with. The decide-policy handler
    // was connected without one and so stays, which is harmless as it uses no state of this
    // object.
    g_signal_handlers_disconnect_by_data(window->window_, self);
    if (window->webview_) g_signal_handlers_disconnect_by_data(window->webview_, self);
    window->window_ = nullptr;
    window->webview_ = nullptr;
    // Listeners see the window already gone from the app; the app keeps *window alive until this signal is over.
    window->app_.window_destroyed(window->label_);
    window->notify(WindowEventKind::Destroyed);
}

int WebviewWindow::on_focus_in(GtkWidget*, void*, void* self) {
    static_cast<WebviewWindow*>(self)->notify(WindowEventKind::Focused);
    // FALSE lets GTK go on with its own handling of the event, as the other event handlers here
    // do.
    return FALSE;
}

int WebviewWindow::on_focus_out(GtkWidget*, void*, void* self) {
    static_cast<WebviewWindow*>(self)->notify(WindowEventKind::Blurred);
    return FALSE;
}

int WebviewWindow::on_map(GtkWidget* widget, void*, void* self) {
    // The window manager forgets these when a window is withdrawn (hidden); GTK does not send them again.
    auto* window = static_cast<WebviewWindow*>(self);
    // These calls go to the GdkWindow itself, with the values last remembered by build() or
    // set_always_on_top().
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
        gdk_window_set_keep_above(gdk_window, window->always_on_top_);
        gdk_window_set_skip_taskbar_hint(gdk_window, window->skip_taskbar_);
        gdk_window_set_skip_pager_hint(gdk_window, window->skip_taskbar_);
    }
    // The window manager gives each mapping a new frame, which takes the pointer unless it hears of the empty input
    // region again after the window was managed.
    if (window->ignore_cursor_) {
        gtk_widget_input_shape_combine_region(widget, nullptr);
        set_empty_input_shape(widget);
    }
    return FALSE;
}

int WebviewWindow::on_configure(GtkWidget* widget, void* event, void* self) {
    // GDK reports a toplevel's corner in root coordinates divided by the scale.
    auto* window = static_cast<WebviewWindow*>(self);
    const auto* configure = static_cast<GdkEventConfigure*>(event);
    // At scale 2 a reported corner of (100, 50) becomes (200, 100) physical pixels.
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    const PhysicalPosition corner{configure->x * scale, configure->y * scale};
    // Configure events also come for changes of size, so a Moved event goes out only when the
    // corner differs from the last one reported.
    if (window->last_reported_position_ == corner) return FALSE;
    window->last_reported_position_ = corner;
    window->notify(WindowEventKind::Moved, corner);
    return FALSE;
}

// Calls the listeners in the order they were registered, on the thread of the caller.
void WebviewWindow::notify(WindowEventKind kind, PhysicalPosition position) {
    std::vector<WindowEventHandler> handlers;
    {
        // The list is copied and the lock released before any listener runs. A listener may
        // therefore call on_window_event without a deadlock; one added that way first hears the
        // next event.
        std::lock_guard lock(handlers_mutex_);
        handlers = handlers_;
    }
    WindowEvent event{kind, label_, position};
    for (const auto& handler : handlers) {
        // Exceptions must not travel through GTK's C code, which called us. Catching them per
        // listener also lets the remaining ones run.
        try {
            handler(event);
        } catch (const std::exception& error) {
            log(LogLevel::Error, kWebviewWindowLog, fmt::format("[Window] a window listener failed: {}", error.what()));
        }
    }
}

// Returns once the menu is done, and reports to the app only if an item was chosen.
void WebviewWindow::popup_menu(const std::vector<MenuItem>& items, LogicalPosition position) {
    if (!on_main_thread()) throw std::logic_error("a context menu pops up on the main thread only");
    // The window may be destroyed while the menu is open, so this reference keeps the object valid
    // until the end.
    auto keep = shared_from_this();
    // Anchored on the webview so the position is relative to the page's content.
    auto chosen = run_context_menu(webview_ ? GTK_WIDGET(webview_) : nullptr, items, position);
    if (chosen) app_.report_menu_event(*chosen);
}

// May be called from any thread; the mutex guards the list against a notify() that is copying it.
void WebviewWindow::on_window_event(WindowEventHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    handlers_.push_back(std::move(handler));
}

// Has no effect once the window is destroyed. The same goes for the other setters here, except
// those that throw.
void WebviewWindow::show() {
    run_main_sync([&] {
        if (window_) gtk_widget_show(window_);
    });
}

void WebviewWindow::hide() {
    run_main_sync([&] {
        if (window_) gtk_widget_hide(window_);
    });
}

void WebviewWindow::close() {
    // Destroying the window runs on_destroy, in which the app may give up its reference; this one
    // lasts until the call is over.
    auto keep = shared_from_this();
    run_main_sync([&] {
        if (window_) gtk_widget_destroy(window_);
    });
}

void WebviewWindow::set_focus() {
    run_main_sync([&] {
        if (!window_) return;
        GdkWindow* gdk_window = gtk_widget_get_window(window_);
        // Window managers may refuse the focus to a request with an old or missing time stamp, so
        // on X11 the server is asked for the current one. A window not yet realised has no
        // GdkWindow and falls back to GDK_CURRENT_TIME.
        guint32 time = gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window)
                                                                    : GDK_CURRENT_TIME;
        gtk_window_present_with_time(GTK_WINDOW(window_), time);
    });
}

// Tells whether the window is shown in GTK's sense. A minimised or covered window still counts as
// visible.
bool WebviewWindow::is_visible() const {
    return run_main_sync([&] { return window_ && gtk_widget_get_visible(window_); });
}

bool WebviewWindow::is_focused() const {
    return run_main_sync([&] { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); });
}

bool WebviewWindow::is_alive() const {
    return run_main_sync([&] { return window_ != nullptr; });
}

void WebviewWindow::set_position(LogicalPosition position) {
    run_main_sync([&] {
        if (window_) {
            gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(position.x)),
                            static_cast<int>(std::lround(position.y)));
        }
    });
}

void WebviewWindow::set_size(LogicalSize size) {
    run_main_sync([&] {
        if (!window_) return;
        const int width = std::max(1, static_cast<int>(std::lround(size.width)));
        const int height = std::max(1, static_cast<int>(std::lround(size.height)));
        // The size request has to change first: as a lower bound it would otherwise keep a fixed
        // window from shrinking.
        if (!resizable_) fix_size(GTK_WINDOW(window_), width, height);
        gtk_window_resize(GTK_WINDOW(window_), width, height);
    });
}

// Reads the widget directly, so it belongs on the main thread; its callers use it inside
// run_main_sync. Without a window it gives 1, which keeps the division in set_physical_position
// valid.
int WebviewWindow::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1; }

void WebviewWindow::set_physical_position(PhysicalPosition position) {
    run_main_sync([&] {
        if (!window_) return;
        const double s = scale();
        // GTK moves windows in logical units, so odd pixels are lost at scale 2: 301 becomes
        // 150.5, is rounded to 151 and lands at pixel 302. Dividing by a double keeps the half
        // until the rounding.
        gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(position.x / s)),
                        static_cast<int>(std::lround(position.y / s)));
    });
}

// Multiplies GTK's logical position by the scale, so at scale 2 the results are even. A destroyed
// window gives (0, 0).
PhysicalPosition WebviewWindow::physical_position() const {
    return run_main_sync([&] {
        int x = 0, y = 0;
        if (window_) gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        return PhysicalPosition{x * scale(), y * scale()};
    });
}

PhysicalSize WebviewWindow::physical_size() const {
    return run_main_sync([&] {
        int width = 0, height = 0;
        if (window_) gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        return PhysicalSize{width * scale(), height * scale()};
    });
}

LogicalPosition WebviewWindow::outer_position() const {
    return run_main_sync([&] {
        int x = 0, y = 0;
        if (window_) gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        return LogicalPosition{static_cast<double>(x), static_cast<double>(y)};
    });
}

// The size of the content in logical units, without the window manager's frame. A destroyed window
// gives 0 by 0.
LogicalSize WebviewWindow::inner_size() const {
    return run_main_sync([&] {
        int width = 0, height = 0;
        if (window_) gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        return LogicalSize{static_cast<double>(width), static_cast<double>(height)};
    });
}

double WebviewWindow::scale_factor() const {
    return run_main_sync([&] { return window_ ? static_cast<double>(gtk_widget_get_scale_factor(window_)) : 1.0; });
}

std::string WebviewWindow::title() const {
    return run_main_sync([&] {
        // GTK owns this string and may free it when the title changes, so it is copied while still
        // on the main thread.
        const char* title = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
        return std::string(title ? title : "");
    });
}

void WebviewWindow::set_title(const std::string& title) {
    run_main_sync([&] {
        if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    });
}

void WebviewWindow::set_always_on_top(bool on) {
    run_main_sync([&] {
        // Remembered for on_map, which sends the value again each time the window is shown.
        always_on_top_ = on;
        if (window_) gtk_window_set_keep_above(GTK_WINDOW(window_), on);
    });
}

void WebviewWindow::set_focusable(bool focusable) {
    run_main_sync([&] {
        if (!window_) return;
        // Two separate hints: whether the window may take the focus at all, and whether it asks
        // for it when it appears. The focus setting from the configuration, which build() also
        // weighs, plays no part here.
        gtk_window_set_accept_focus(GTK_WINDOW(window_), focusable);
        gtk_window_set_focus_on_map(GTK_WINDOW(window_), focusable);
    });
}

void WebviewWindow::toggle_maximize() {
    run_main_sync([&] {
        if (!window_) return;
        if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
            gtk_window_unmaximize(GTK_WINDOW(window_));
        } else {
            gtk_window_maximize(GTK_WINDOW(window_));
        }
    });
}

void WebviewWindow::set_fullscreen(bool on) {
    run_main_sync([&] {
        if (!window_) return;
        if (on) {
            gtk_window_fullscreen(GTK_WINDOW(window_));
        } else {
            gtk_window_unfullscreen(GTK_WINDOW(window_));
        }
    });
}

// Unlike most setters here this one throws when the window is gone, as does set_output_shape.
void WebviewWindow::set_ignore_cursor_events(bool ignore) {
    run_main_sync([&] {
        if (!window_) throw std::runtime_error(fmt::format("window {} is gone", label_));
        // GTK keeps the region and applies it again whenever the window is realised anew.
        ignore_cursor_ = ignore;
        if (ignore) {
            set_empty_input_shape(window_);
        } else {
            gtk_widget_input_shape_combine_region(window_, nullptr);
        }
    });
}

// Limits what the window shows to the given rectangles, in device pixels. No value removes the
// shape, whereas an empty list gives an empty region, with which nothing of the window shows.
void WebviewWindow::set_output_shape(const std::optional<std::vector<DeviceRect>>& rects) {
    run_main_sync([&] {
        if (!window_) throw std::runtime_error(fmt::format("window {} is gone", label_));
        if (!rects) {
            gtk_widget_shape_combine_region(window_, nullptr);
            return;
        }
        // GTK's shape is in the widget's logical units; a rectangle only partly covering a logical pixel keeps it.
        const int scale = std::max(1, gtk_widget_get_scale_factor(window_));
        cairo_region_t* shape = cairo_region_create();
        for (const DeviceRect& rect : *rects) {
            if (rect.width <= 0 || rect.height <= 0) continue;
            // Rounds the left and top edges down, also below zero, where plain division would
            // round towards zero. At scale 2, x = 3 gives 1, and x = -3 gives -((3 + 1) / 2) = -2.
            const int left = rect.x >= 0 ? rect.x / scale : -((-rect.x + scale - 1) / scale);
            const int top = rect.y >= 0 ? rect.y / scale : -((-rect.y + scale - 1) / scale);
            // Rounds the far edges up. At scale 2, x = 3 with width 4 ends at 7, and (7 + 1) / 2 =
            // 4.
            const int right = (rect.x + rect.width + scale - 1) / scale;
            const int bottom = (rect.y + rect.height + scale - 1) / scale;
            // The size is taken from the rounded edges: in that example from 1 to 4, so 3 wide.
            // Halving the width of 4 instead would give 2 and cut off a partly covered column.
            const cairo_rectangle_int_t logical{left, top, right - left, bottom - top};
            cairo_region_union_rectangle(shape, &logical);
        }
        // Kept by GTK like the input shape and applied again whenever the window is realised anew.
        gtk_widget_shape_combine_region(window_, shape);
        cairo_region_destroy(shape);
    });
}

void WebviewWindow::start_dragging() {
    run_main_sync([&] {
        if (!window_) return;
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return;
        int x = 0, y = 0;
        // The move has to start from the pointer's place on the screen. No mouse event is at hand
        // here, so the device is asked for it.
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    });
}

// Goes through the app by label, whereas deliver_to_page hands an event straight to this window's
// page.
void WebviewWindow::emit(const std::string& event, const nlohmann::ordered_json& payload) { app_.emit_to(label_, event, payload); }

// Uses the view directly without switching threads, so it has to be called on the main thread. An
// event for a window already destroyed is dropped.
void WebviewWindow::deliver_to_page(const std::string& event, const nlohmann::ordered_json& payload) {
    if (!webview_) return;
    // Both travel as argument values; the page parses the payload text itself.
    GVariantBuilder arguments;
    // Each entry of the dictionary becomes a variable of that name in the script below, so the
    // keys must match the names used there. No text is pasted into the script, and nothing needs
    // escaping.
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
    // Broken UTF-8 in the payload is replaced instead of making dump() throw. The result is valid
    // UTF-8, as g_variant_new_string requires.
    auto text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(text.c_str()));
    // Returns without waiting for the page. No callback is given, so neither a result nor an error
    // of the script comes back.
    webkit_web_view_call_async_javascript_function(webview_, "window.__fwDispatch(event, payload);", -1,
                                                   g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
}

}  // namespace fw
