/*
 * Decides when the panel shows and hides, and carries that out on the application's windows. The
 * rules in PanelVisibility reach windows, time and threads through PanelWindows, PanelClock and a
 * thread starter, and free functions at the end pass calls to the application's own instance.
 * Hiding takes two steps: request_panel_hide emits an event, and the windows go away when
 * hide_panel_windows is called. The toggle, blur and retry paths share PanelFlags, whose toggle
 * time opens a short grace period in which further toggles and panel blurs are ignored.
 */
#include "ui/panel_visibility.hpp"

#include "desktop/focused_window.hpp"
#include "logging/logging.hpp"
#include "desktop/process.hpp"
#include "base/time_text.hpp"

#include <fw/runtime.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>
#include <thread>

namespace larkspurnote {
namespace {

constexpr std::string_view kUiPanelVisibilityLog = "larkspurnote_lib::tray";
// With three attempts, the focus is looked at about 150, 300 and 450 ms after the panel was shown.
constexpr std::chrono::milliseconds kFocusRetryStep{150};
constexpr int kFocusAttempts = 3;
constexpr std::chrono::milliseconds kBlurSettleTime{100};
constexpr std::chrono::milliseconds kPreviewBlurSettleTime{150};

// The application's own windows that may take the focus from the panel without hiding it.
constexpr std::array<std::string_view, 6> kWindowsKeepingPanel = {
    "preview", "screenshot-editor", "recording-controls", "video-preview", "keystroke-overlay", "user-guide"};

// The application's windows; every error of the framework is swallowed here so the rules never see one.
class AppPanelWindows final : public PanelWindows {
public:
    AppPanelWindows(fw::AppHandle& app, ProcessRunner& runner) : app_(app), runner_(runner) {}

    bool exists(std::string_view label) override { return lookup(label) != nullptr; }
    void close(std::string_view label) override {
        act(label, [](fw::Window& window) { window.close(); });
    }
    void show(std::string_view label) override {
        act(label, [](fw::Window& window) { window.show(); });
    }
    void hide(std::string_view label) override {
        act(label, [](fw::Window& window) { window.hide(); });
    }
    void focus(std::string_view label) override {
        act(label, [](fw::Window& window) { window.set_focus(); });
    }
    void place(std::string_view label, const PanelPlacement& placement) override {
        // Two separate calls, so a failed resize is logged and the move is still tried.
        act(label, [&](fw::Window& window) { window.set_size(placement.size); });
        act(label, [&](fw::Window& window) { window.set_position(placement.position); });
    }
    bool is_visible(std::string_view label) override {
        return ask(label, [](fw::Window& window) { return window.is_visible(); });
    }
    bool is_focused(std::string_view label) override {
        return ask(label, [](fw::Window& window) { return window.is_focused(); });
    }
    MonitorRect primary_monitor() override { return primary_monitor_logical_size(app_); }
    void emit(std::string_view event) override {
        try {
            app_.emit(std::string(event), nullptr);
        } catch (const std::exception& error) {
            log_debug(kUiPanelVisibilityLog, "[Panel] emit {} failed: {}", event, error.what());
        }
    }
    // The qualified name is needed: inside the class the plain one finds this method, not the free
    // function that takes two arguments.
    void remember_active_window() override { larkspurnote::remember_active_window(active_window_, runner_); }

private:
    ActiveWindowProperty active_window_;

    fw::WindowPtr lookup(std::string_view label) {
        try {
            auto window = app_.window(label);
            return window && window->is_alive() ? window : nullptr;
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    template <typename F>
    void act(std::string_view label, F&& operation) {
        if (auto window = lookup(label)) {
            try {
                operation(*window);
            } catch (const std::exception& error) {
                log_debug(kUiPanelVisibilityLog, "[Panel] window {}: {}", label, error.what());
            }
        }
    }
    // Gives false for a missing window and for a failed query alike, so a panel whose visibility
    // cannot be read counts as hidden and toggle_window shows it.
    template <typename F>
    bool ask(std::string_view label, F&& query) {
        auto window = lookup(label);
        if (!window) return false;
        try {
            return query(*window);
        } catch (const std::exception&) {
            return false;
        }
    }

    fw::AppHandle& app_;
    ProcessRunner& runner_;
};

class WallClock final : public PanelClock {
public:
    // Must be the same clock that set_blur_paused stamps with, because blur_hide_suppressed
    // subtracts one time from the other.
    std::uint64_t now_ms() override { return now_millis(); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

bool start_detached_thread(const std::string& name, std::function<void()> body) {
    try {
        fw::spawn_named_thread(name, std::move(body)).detach();
        return true;
    } catch (const std::system_error& error) {
        log_error(kUiPanelVisibilityLog, "[Panel] spawn {} failed: {}", name, error.what());
        return false;
    }
}

// One per application, kept in its shared-object registry so the helper threads can outlive the call that
// started them.
struct AppPanel {
    explicit AppPanel(fw::AppHandle& app)
        : windows(app, system_process_runner()), panel(windows, clock, panel_flags(), start_detached_thread) {}
    // Declared before the panel because members are built in this order and the panel's
    // constructor is given both windows and clock.
    AppPanelWindows windows;
    WallClock clock;
    PanelVisibility panel;
};

PanelVisibility& app_panel(fw::AppHandle& app) {
    if (auto existing = app.state().try_get<AppPanel>()) return existing->panel;
    app.state().manage(std::make_shared<AppPanel>(app));
    // Read back from the registry, so the caller gets a reference to the object the registry keeps
    // alive.
    return app.state().try_get<AppPanel>()->panel;
}

}  // namespace

PanelFlags& panel_flags() {
    // One set for the whole process, so the pause command and is_blur_hide_suppressed work on the
    // flags even before an AppPanel exists.
    static PanelFlags flags;
    return flags;
}

void set_blur_pause(PanelFlags& flags, bool paused, std::uint64_t now_ms) {
    // Pausing again restarts the time limit. Unpausing leaves the old time in place, as it is read
    // only while the flag is set.
    if (paused) flags.blur_paused_at_ms.store(now_ms, std::memory_order_relaxed);
    flags.blur_paused.store(paused, std::memory_order_relaxed);
}

MonitorRect monitor_rect(const std::optional<fw::Monitor>& monitor) {
    if (!monitor || monitor->size.width <= 0 || monitor->size.height <= 0) return {};
    return {monitor->size.width, monitor->size.height, monitor->position.x, monitor->position.y};
}

MonitorRect primary_monitor_logical_size(fw::AppHandle& app) {
    try {
        return monitor_rect(app.primary_monitor());
    } catch (const std::exception&) {
        return {};
    }
}

PanelPlacement panel_placement(const MonitorRect& monitor) {
    constexpr auto height = static_cast<double>(kPanelHeight);
    constexpr auto margin = static_cast<double>(kPanelMargin);
    // The panel runs along the monitor's bottom edge, inset by the margin. If the height were 300
    // and the margin 10, a 1920 by 1080 monitor at x 1920, y 0 would give position 1930, 770 and
    // size 1900 by 300.
    return {{monitor.x + margin, monitor.y + monitor.height - height - margin},
            {monitor.width - 2 * margin, height}};
}

// ---- rules -------------------------------------------------------------------------------------------------------

std::uint64_t elapsed_ms(std::uint64_t now_ms, std::uint64_t stamp_ms) {
    // A clock set back gives 0 instead of wrapping to a huge number: now 1000 with stamp 1500
    // counts as no time passed, so a grace period or pause still holds.
    return now_ms > stamp_ms ? now_ms - stamp_ms : 0;
}

// More than a query: a pause older than the limit is cleared here, so the next call no longer
// finds it. An open modal dialog is checked first and suppresses the hide with no time limit.
bool blur_hide_suppressed(PanelFlags& flags, std::uint64_t now_ms) {
    if (flags.modal_dialog_count.load() > 0) return true;
    if (!flags.blur_paused.load(std::memory_order_relaxed)) return false;
    const std::uint64_t paused_at = flags.blur_paused_at_ms.load(std::memory_order_relaxed);
    if (paused_at == 0) return true;  // a pause without a time never expires
    if (elapsed_ms(now_ms, paused_at) <= kBlurPauseLimitMs) return true;
    log_warn(kUiPanelVisibilityLog, "[Tray] Blur was paused for >5s, auto-unpausing (stuck safety net)");
    flags.blur_paused.store(false, std::memory_order_relaxed);
    return false;
}

std::uint64_t PanelVisibility::elapsed_since(std::uint64_t stamp_ms) { return elapsed_ms(clock_.now_ms(), stamp_ms); }

bool PanelVisibility::in_grace_period() {
    return elapsed_since(flags_.last_toggle_ms.load(std::memory_order_relaxed)) < kPanelGraceMs;
}

void PanelVisibility::toggle_window() {
    if (in_grace_period()) {
        log_info(kUiPanelVisibilityLog, "[Tray] toggle_window: in grace period, skipping");
        return;
    }
    const std::string_view panel = kPanelLabel;
    if (!windows_.exists(panel)) return;
    const bool visible = windows_.is_visible(panel);
    log_info(kUiPanelVisibilityLog, "[Tray] toggle_window: visible={}", visible);
    if (visible) {
        request_panel_hide();
    } else {
        show_main_window();
    }
}

void PanelVisibility::show_main_window() {
    if (windows_.exists(kPreviewLabel)) windows_.close(kPreviewLabel);
    // Taken before the panel shows, while the previous application still has the focus.
    windows_.remember_active_window();
    // Stamped before show and focus, so the blurs they stir up already fall into the grace period.
    flags_.last_toggle_ms.store(clock_.now_ms(), std::memory_order_relaxed);
    if (!windows_.exists(kPanelLabel)) return;
    // Placed before it is shown, so the panel does not appear in its old spot and then jump.
    windows_.place(kPanelLabel, panel_placement(windows_.primary_monitor()));
    windows_.show(kPanelLabel);
    windows_.focus(kPanelLabel);
    windows_.emit(kWindowWillShow);
    // The retries sleep, so they run on their own thread; this object must outlive that thread.
    start_thread_("main-focus-rtr", [this] { focus_main_with_retries(); });
}

// Some window managers refuse the first focus request of a freshly mapped window; the keys would then still go to
// the previous application.
void PanelVisibility::focus_main_with_retries() {
    // The first two misses each bring another focus request, the third only a warning; with the
    // request in show_main_window that makes three at most.
    for (int attempt = 1; attempt <= kFocusAttempts; ++attempt) {
        clock_.sleep(kFocusRetryStep);
        if (!windows_.exists(kPanelLabel)) return;
        const bool focused = windows_.is_focused(kPanelLabel);
        const bool visible = windows_.is_visible(kPanelLabel);
        if (focused) {
            log_info(kUiPanelVisibilityLog, "[Panel] Focus acquired (attempt {})", attempt);
            return;
        }
        // A panel hidden or a pause begun in the meantime ends the retries, as another request
        // could pull the focus from the window that now has it. The flag is read directly, so a
        // pause past its time limit stops them too.
        if (!visible || flags_.blur_paused.load(std::memory_order_relaxed)) {
            log_info(kUiPanelVisibilityLog, "[Panel] Focus retry aborted (attempt {})", attempt);
            return;
        }
        if (attempt == kFocusAttempts) {
            log_warn(kUiPanelVisibilityLog,
                     "[Panel] Focus NOT acquired after {} attempts — keys may still route to the previous app",
                     kFocusAttempts);
            return;
        }
        log_warn(kUiPanelVisibilityLog, "[Panel] Not focused after show (attempt {}) — retrying set_focus", attempt);
        windows_.focus(kPanelLabel);
    }
}

void PanelVisibility::request_panel_hide() {
    // Starts a new grace period, so the panel blur that hiding causes does not ask for a second
    // hide.
    flags_.last_toggle_ms.store(clock_.now_ms(), std::memory_order_relaxed);
    windows_.emit(kWindowWillHide);
}

void PanelVisibility::hide_panel_windows() {
    // The preview is closed while the panel is only hidden, because show_main_window needs an
    // existing panel window.
    if (windows_.exists(kPreviewLabel)) windows_.close(kPreviewLabel);
    if (windows_.exists(kPanelLabel)) windows_.hide(kPanelLabel);
}

bool PanelVisibility::is_blur_hide_suppressed() { return blur_hide_suppressed(flags_, clock_.now_ms()); }

void PanelVisibility::on_main_blurred() {
    // Spares a thread when the answer is already clear; main_blur_check asks again after its wait,
    // since a dialog, pause or toggle may have begun by then.
    if (in_grace_period() || is_blur_hide_suppressed()) return;
    start_thread_("main-blur", [this] { main_blur_check(); });
}

void PanelVisibility::main_blur_check() {
    // Meanwhile the focus may have moved on to another window of the application.
    clock_.sleep(kBlurSettleTime);
    if (in_grace_period() || is_blur_hide_suppressed()) return;
    if (any_window_focused(kWindowsKeepingPanel)) return;
    request_panel_hide();
}

bool PanelVisibility::any_window_focused(std::span<const std::string_view> labels) {
    return std::ranges::any_of(labels, [this](std::string_view label) {
        return windows_.exists(label) && windows_.is_focused(label);
    });
}

void PanelVisibility::on_preview_blurred() {
    // A thread that cannot start is logged by the starter; the panel then simply stays.
    start_thread_("preview-blur", [this] { preview_blur_check(); });
}

void PanelVisibility::preview_blur_check() {
    clock_.sleep(kPreviewBlurSettleTime);
    // Asked after the wait, so a dialog or pause begun in between still keeps the panel.
    if (is_blur_hide_suppressed()) return;
    // The focus went from the preview to the panel, or came back.
    static constexpr std::array<std::string_view, 2> kPanelAndPreview = {kPanelLabel, kPreviewLabel};
    if (any_window_focused(kPanelAndPreview)) return;
    request_panel_hide();
}

// ---- the application's panel ------------------------------------------------------------------------------------

void toggle_window(fw::AppHandle& app) { app_panel(app).toggle_window(); }
void show_main_window(fw::AppHandle& app) { app_panel(app).show_main_window(); }
void request_panel_hide(fw::AppHandle& app) { app_panel(app).request_panel_hide(); }
void hide_panel_windows(fw::AppHandle& app) { app_panel(app).hide_panel_windows(); }

bool is_blur_hide_suppressed() { return blur_hide_suppressed(panel_flags(), now_millis()); }

void spawn_main_blur_watcher(fw::AppHandle& app) {
    auto window = app.window(kPanelLabel);
    // Without a panel window no watcher is set and nothing here tries again, so call this once the
    // window exists.
    if (!window) return;
    // The handler keeps this address, so the handle must live as long as the window can send
    // events.
    auto* handle = &app;
    window->on_window_event([handle](const fw::WindowEvent& event) {
        if (event.kind == fw::WindowEventKind::Blurred) app_panel(*handle).on_main_blurred();
    });
}

void on_preview_blurred(fw::AppHandle& app) { app_panel(app).on_preview_blurred(); }

// Hides at once without emitting kWindowWillHide, so a listener that answers that event with this
// command cannot start a loop.
void do_hide_window(fw::AppHandle& app) { hide_panel_windows(app); }

void set_blur_paused(bool paused) { set_blur_pause(panel_flags(), paused, now_millis()); }

}  // namespace larkspurnote
