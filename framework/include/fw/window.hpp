#pragma once
// Windows by label: the configuration a window is built from, and the handle code uses to drive it. Every handle
// method may be called from any thread; the work runs on the main thread.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

// A rectangle in device pixels from the top-left corner of a window's content.
struct DeviceRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DeviceRect&) const = default;
};

// The corner of a decorated window's outer frame that stays where `position` and the inner size put it when the
// window manager adds the frame. TopLeft: the frame's top-left corner is at `position` and the frame grows down.
// BottomLeft: the frame's bottom edge is at position.y + the inner height and the frame grows up, for a window that
// must end above something.
enum class FrameAnchor { TopLeft, BottomLeft };

// The empty page, for a window that must exist before it has anything to show.
inline constexpr std::string_view kBlankPageUrl = "about:blank";

struct WindowConfig {
    std::string label;
    std::string url = "index.html";  // a page of the app scheme, relative or absolute ("/settings.html?t=1"),
                                     // or kBlankPageUrl
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_size;
    std::optional<LogicalPosition> position;  // none: the window manager places it, unless centered
    FrameAnchor frame_anchor = FrameAnchor::TopLeft;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;      // takes focus when shown
    bool focusable = true;  // off: never takes the keyboard focus, not even on a click
    bool shaped = false;    // its output shape will be set: its page is drawn without hardware acceleration, also
                            // under automation (which otherwise keeps the engine's default)
};

// What GTK is told for a configuration, in whole logical pixels; kept apart so it can be checked without a display.
struct WindowGeometryPlan {
    std::string uri;  // the page's full address in the app scheme
    int width = 1;
    int height = 1;
    std::optional<std::pair<int, int>> min_size;
    std::optional<std::pair<int, int>> position;
    FrameAnchor frame_anchor = FrameAnchor::TopLeft;
    bool center = false;
};
WindowGeometryPlan plan_window_geometry(const WindowConfig& config);

struct Monitor {
    LogicalPosition position;  // the monitor's origin in the desktop's logical space
    LogicalSize size;          // the whole monitor's logical size
    double scale_factor = 1;
};

// Device pixels of the whole desktop, as the X server counts them: no scale applied.
struct PhysicalPosition {
    int x = 0;
    int y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    int width = 0;
    int height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// One monitor's rectangle on the desktop in device pixels, and the scale its content is drawn at.
struct PhysicalMonitor {
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1;
    bool operator==(const PhysicalMonitor&) const = default;
};

// One entry of a native menu: the id reported when it is chosen, and its label.
struct MenuItem {
    std::string id;
    std::string text;
};

enum class WindowEventKind { Focused, Blurred, Destroyed, Moved };
struct WindowEvent {
    WindowEventKind kind;
    std::string label;
    PhysicalPosition position{};  // Moved: the window's new top-left corner
};
using WindowEventHandler = std::function<void(const WindowEvent&)>;

class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    // Destroys the window; the handle then reports it as gone and ignores further calls.
    virtual void close() = 0;
    virtual void set_focus() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_alive() const = 0;

    virtual void set_position(LogicalPosition position) = 0;
    virtual void set_size(LogicalSize size) = 0;
    virtual LogicalPosition outer_position() const = 0;
    virtual LogicalSize inner_size() const = 0;
    // The same geometry in device pixels. A move lands on the nearest point the window's scale can express.
    virtual void set_physical_position(PhysicalPosition position) = 0;
    virtual PhysicalPosition physical_position() const = 0;
    virtual PhysicalSize physical_size() const = 0;
    virtual double scale_factor() const = 0;
    virtual std::string title() const = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_always_on_top(bool on) = 0;
    // Off: the window never takes the keyboard focus, so showing or clicking it leaves the focus where it was.
    virtual void set_focusable(bool focusable) = 0;
    virtual void toggle_maximize() = 0;
    virtual void set_fullscreen(bool on) = 0;
    // On: pointer events pass through the window to whatever lies below it (its input region is emptied).
    // Throws std::runtime_error when the window is gone.
    virtual void set_ignore_cursor_events(bool ignore) = 0;
    // Only the union of the rectangles is drawn; elsewhere the window shows nothing of itself, with or without a
    // compositor. None: the whole window is drawn again. Its page shows only in a window built `shaped`.
    // Throws std::runtime_error when the window is gone.
    virtual void set_output_shape(const std::optional<std::vector<DeviceRect>>& rects) = 0;
    // Lets the user move the window with the pointer button that is down now.
    virtual void start_dragging() = 0;

    // Pops up a context menu over the window's content at the position (logical pixels from the content's top-left
    // corner) and returns once it has closed; a chosen item's id goes to the application's menu listeners. Main
    // thread only: the event loop keeps running in a nested loop meanwhile. Throws std::runtime_error when the
    // window is not shown or the menu cannot be shown.
    virtual void popup_menu(const std::vector<MenuItem>& items, LogicalPosition position) = 0;

    // Native listener for this window's focus changes, moves and destruction (runs on the main thread). A move is
    // reported once the window manager has placed the window, only when its corner really changed.
    virtual void on_window_event(WindowEventHandler handler) = 0;

    // Sends an event to this window's page only.
    virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace fw
