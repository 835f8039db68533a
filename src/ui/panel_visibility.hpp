#pragma once
// When the panel window is shown and hidden: the toggle, the show with its placement and focus retries, the
// two-step hide the page completes, and hide-on-blur with its grace period and pauses.
#include "base/threads.hpp"

#include <fw/app.hpp>
#include <fw/window.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace larkspurnote {

class ProcessRunner;

inline constexpr std::string_view kPanelLabel = "main";
inline constexpr std::string_view kPreviewLabel = "preview";
inline constexpr std::string_view kWindowWillShow = "window-will-show";
inline constexpr std::string_view kWindowWillHide = "window-will-hide";

// Toggles and blurs within this time of the last show or hide request are ignored.
inline constexpr std::uint64_t kPanelGraceMs = 350;
// A blur pause older than this is taken as stuck (its setter never cleared it) and lifted.
inline constexpr std::uint64_t kBlurPauseLimitMs = 5000;
inline constexpr std::uint64_t kPanelHeight = 260;
inline constexpr std::uint64_t kPanelMargin = 4;

// Shared by the panel, the context menu, the clip preview and the save dialogs; read and written without a lock.
struct PanelFlags {
    std::atomic<std::uint64_t> last_toggle_ms{0};
    std::atomic<bool> blur_paused{false};
    // Set only together with a true blur_paused and never reset.
    std::atomic<std::uint64_t> blur_paused_at_ms{0};
    std::atomic<std::int32_t> modal_dialog_count{0};
};

// The process's flags.
PanelFlags& panel_flags();

// Sets or clears the blur pause, stamping the time when it is set.
void set_blur_pause(PanelFlags& flags, bool paused, std::uint64_t now_ms);

// Milliseconds from stamp to now, 0 when the clock was set back before the stamp.
std::uint64_t elapsed_ms(std::uint64_t now_ms, std::uint64_t stamp_ms);

// Whether losing the focus must not hide the panel now: a modal dialog is open or the blur is paused. A pause older
// than kBlurPauseLimitMs is lifted here (with a warning) and does not count.
bool blur_hide_suppressed(PanelFlags& flags, std::uint64_t now_ms);

// The primary monitor in logical pixels; 1920 x 1080 at (0, 0) when there is none.
struct MonitorRect {
    double width = 1920;
    double height = 1080;
    double x = 0;
    double y = 0;
    bool operator==(const MonitorRect&) const = default;
};
MonitorRect monitor_rect(const std::optional<fw::Monitor>& monitor);
MonitorRect primary_monitor_logical_size(fw::AppHandle& app);

// The strip along the bottom of the monitor the panel is shown as.
struct PanelPlacement {
    fw::LogicalPosition position;
    fw::LogicalSize size;
    bool operator==(const PanelPlacement&) const = default;
};
PanelPlacement panel_placement(const MonitorRect& monitor);

// What the panel logic needs of the windows, the pages and the desktop. Every operation swallows its own errors:
// a failed query answers false, a failed action does nothing.
class PanelWindows {
public:
    virtual ~PanelWindows() = default;
    virtual bool exists(std::string_view label) = 0;
    virtual void close(std::string_view label) = 0;
    virtual void show(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    virtual void focus(std::string_view label) = 0;
    virtual void place(std::string_view label, const PanelPlacement& placement) = 0;
    virtual bool is_visible(std::string_view label) = 0;
    virtual bool is_focused(std::string_view label) = 0;
    virtual MonitorRect primary_monitor() = 0;
    virtual void emit(std::string_view event) = 0;
    // Notes the window that has the focus now, for the paste that follows a pick.
    virtual void remember_active_window() = 0;
};

// The wall clock in milliseconds since the Unix epoch, and a wait.
class PanelClock {
public:
    virtual ~PanelClock() = default;
    virtual std::uint64_t now_ms() = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The panel's rules over injected windows, clock and threads. Every method may be called from any thread.
class PanelVisibility {
public:
    PanelVisibility(PanelWindows& windows, PanelClock& clock, PanelFlags& flags, ThreadStarter start_thread)
        : windows_(windows), clock_(clock), flags_(flags), start_thread_(std::move(start_thread)) {}

    void toggle_window();
    void show_main_window();
    void request_panel_hide();
    void hide_panel_windows();
    bool is_blur_hide_suppressed();
    // The panel lost the focus: maybe start the delayed check that hides it.
    void on_main_blurred();
    // Body of the thread main-blur.
    void main_blur_check();
    // Body of the thread main-focus-rtr.
    void focus_main_with_retries();
    // The preview lost the focus: start the delayed check that may hide the panel with it.
    void on_preview_blurred();
    // Body of the thread preview-blur.
    void preview_blur_check();

private:
    std::uint64_t elapsed_since(std::uint64_t stamp_ms);
    bool in_grace_period();
    bool any_window_focused(std::span<const std::string_view> labels);

    PanelWindows& windows_;
    PanelClock& clock_;
    PanelFlags& flags_;
    ThreadStarter start_thread_;
};

// ---- the application's panel ------------------------------------------------------------------------------------

void toggle_window(fw::AppHandle& app);
void show_main_window(fw::AppHandle& app);
void request_panel_hide(fw::AppHandle& app);
void hide_panel_windows(fw::AppHandle& app);
bool is_blur_hide_suppressed();

// The preview window lost the focus.
void on_preview_blurred(fw::AppHandle& app);

// Installs the hide-on-blur hook on the window `main`; does nothing when that window does not exist.
void spawn_main_blur_watcher(fw::AppHandle& app);

// Commands.
void do_hide_window(fw::AppHandle& app);
void set_blur_paused(bool paused);

}  // namespace larkspurnote
