/*
 * Opens the window that shows one clip and keeps that clip's summary for its page to fetch. The
 * opening steps run against a PreviewOpening, which bundles the database, the state, the panel
 * flags, the window host, the clock and the callbacks; the overload taking the application fills
 * it with the real ones. Hide-on-blur is paused from just before the summary is stored until a
 * delayed task lifts it, or at once if the opening fails.
 */
#include "history/preview_window.hpp"

#include "store/clips.hpp"
#include "base/time_text.hpp"
#include "tracking/properties.hpp"

#include <fw/runtime.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace larkspurnote {
namespace {

// Carries out the window steps on the running application. The two queries turn exceptions into
// "no window" or "no monitor", while a failed creation is let out so that open_preview_window can
// lift the blur pause.
class AppPreviewWindows final : public PreviewWindowHost {
public:
    explicit AppPreviewWindows(fw::AppHandle& app) : app_(app) {}

    bool preview_exists() override {
        try {
            auto window = app_.window(kPreviewWindowLabel);
            return window && window->is_alive();
        } catch (const std::exception&) {
            return false;
        }
    }
    void close_preview() override { close_preview_window(app_); }
    std::optional<MonitorRect> panel_monitor() override {
        try {
            if (!app_.window(kPanelLabel)) return std::nullopt;
            // The panel always sits on the primary monitor.
            auto monitor = app_.primary_monitor();
            // A monitor without a usable size counts as none, which sends preview_position to its
            // fixed fallback.
            if (!monitor || monitor->size.width <= 0 || monitor->size.height <= 0) return std::nullopt;
            return monitor_rect(monitor);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    void build_preview(const fw::WindowConfig& config, std::function<void()> on_blur) override {
        auto window = app_.create_window(config);
        try {
            window->set_focus();
        } catch (const std::exception&) {
            // The window manager may refuse; the user can still click it.
        }
        // Moved into the handler, which lives on with the window after this call has returned.
        window->on_window_event([on_blur = std::move(on_blur)](const fw::WindowEvent& event) {
            if (event.kind == fw::WindowEventKind::Blurred) on_blur();
        });
    }

private:
    fw::AppHandle& app_;
};

}  // namespace

void PreviewState::replace(nlohmann::ordered_json summary) {
    std::lock_guard lock(mutex_);
    summary_ = std::move(summary);
}

std::optional<nlohmann::ordered_json> PreviewState::stored() const {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, so a reader never sees a summary that replace() is halfway
    // through changing.
    return summary_;
}

fw::LogicalPosition preview_position(const std::optional<MonitorRect>& panel_monitor) {
    if (!panel_monitor) return kPreviewFallbackPosition;
    constexpr auto panel_height = static_cast<double>(kPanelHeight);
    constexpr auto panel_margin = static_cast<double>(kPanelMargin);
    // Centred: on a monitor 400 wider than the preview, x is 200.
    const double x = (panel_monitor->width - kPreviewWidth) * 0.5;
    // Counted up from the bottom edge: margin, panel, gap, then the preview's own height. On a low
    // monitor this could fall above the top or go negative, so kPreviewMinTop is the least it can
    // be.
    const double y = std::max(panel_monitor->height - panel_height - panel_margin - kPreviewHeight - kPreviewPanelGap,
                              kPreviewMinTop);
    return {x, y};
}

fw::WindowConfig preview_window_config(fw::LogicalPosition position) {
    fw::WindowConfig config;
    config.label = kPreviewWindowLabel;
    config.url = "/preview.html";
    config.title = "Preview";
    config.inner_size = {kPreviewWidth, kPreviewHeight};
    config.position = position;
    // The window manager adds its title bar above the requested place; anchoring the frame's bottom keeps the whole
    // window above the panel.
    config.frame_anchor = fw::FrameAnchor::BottomLeft;
    config.resizable = true;
    return config;
}

void open_preview_window(const PreviewOpening& opening, std::int64_t id) {
    const auto clip = get_clip_by_id(opening.db, id);
    if (!clip) throw std::runtime_error("Clip not found");
    const std::string content_type(content_type_name(clip->content_type));

    // Comes after the clip was found, so an unknown id throws with no pause to undo. It is needed
    // because the new window takes the focus from the panel.
    set_blur_pause(opening.flags, true, opening.now_ms());
    try {
        nlohmann::ordered_json summary;
        to_json(summary, clip_summary_from_row(*clip));
        // Stored before the window is built, since its page may ask for the summary as soon as it
        // loads and would otherwise get the previous clip's or an error.
        opening.state.replace(std::move(summary));

        if (opening.windows.preview_exists()) {
            opening.windows.close_preview();
            // The new window uses the same label, so the old one is given time to go first.
            opening.sleep(kPreviewCloseWait);
        }
        const auto position = preview_position(opening.windows.panel_monitor());
        opening.windows.build_preview(preview_window_config(position), opening.on_blur);
    } catch (...) {
        // The task that normally lifts the pause is not started on this path, so without this line
        // the panel would stay paused.
        set_blur_pause(opening.flags, false, opening.now_ms());
        throw;
    }

    // The task outlives this call and its PreviewOpening, so the clock and the sleep function are
    // copied. The flags are reached by pointer and must live until it has run.
    opening.spawn([flags = &opening.flags, now_ms = opening.now_ms, sleep = opening.sleep] {
        sleep(kPreviewBlurPause);
        set_blur_pause(*flags, false, now_ms());
        flags->last_toggle_ms.store(now_ms(), std::memory_order_relaxed);
    });
    // Reached only once the window is built; a failed opening is not counted.
    opening.track("preview_opened", tracking_properties({{"content_type", content_type}}));
}

nlohmann::ordered_json get_preview_clip(const PreviewState& state) {
    auto summary = state.stored();
    if (!summary) throw std::runtime_error("No preview data");
    // Moves out of the copy that stored() made, so the state keeps its summary and a reloaded page
    // gets the same answer.
    return std::move(*summary);
}

void open_preview_window(fw::AppHandle& app, Database& db, PreviewState& state, const EnqueueTrackingEvent& track,
                         std::int64_t id) {
    // The host is needed only while the opening runs and can live on the stack. The blur callback
    // below stays with the window, so the application it refers to must outlive that window.
    AppPreviewWindows windows(app);
    PreviewOpening opening{
        db,
        state,
        panel_flags(),
        windows,
        now_millis,
        [](std::chrono::milliseconds wait) { fw::sleep_for(wait); },
        [](std::function<void()> body) { fw::spawn(std::move(body)); },
        [&app] { on_preview_blurred(app); },
        track,
    };
    open_preview_window(opening, id);
}

void close_preview_window(fw::AppHandle& app) {
    try {
        if (auto window = app.window(kPreviewWindowLabel)) window->close();
    } catch (const std::exception&) {
        // Nothing to report: the window is either gone already or going.
    }
}

}  // namespace larkspurnote
