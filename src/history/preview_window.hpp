#pragma once
// The clip preview window: the clip it shows, where it opens above the panel, how opening it pauses the panel's
// hide-on-blur for a moment, and the commands the preview page calls.
#include "store/sqlite.hpp"
#include "tracking/sink.hpp"
#include "ui/panel_visibility.hpp"

#include <fw/app.hpp>
#include <fw/window.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace larkspurnote {

inline constexpr const char* kPreviewWindowLabel = "preview";
inline constexpr double kPreviewWidth = 720;
inline constexpr double kPreviewHeight = 480;
// Between the preview's bottom edge and the panel's top edge.
inline constexpr double kPreviewPanelGap = 8;
inline constexpr double kPreviewMinTop = 4;
inline constexpr fw::LogicalPosition kPreviewFallbackPosition{100, 100};
// Opening takes the focus from the panel; its blur must not hide everything during that hand-over.
inline constexpr std::chrono::milliseconds kPreviewBlurPause{300};
inline constexpr std::chrono::milliseconds kPreviewCloseWait{100};

// The summary of the clip last opened for preview; kept after the window closes. Any thread.
class PreviewState {
public:
    void replace(nlohmann::ordered_json summary);
    std::optional<nlohmann::ordered_json> stored() const;

private:
    mutable std::mutex mutex_;
    std::optional<nlohmann::ordered_json> summary_;
};

// Centred above the panel on the panel's monitor (logical pixels, measured from the desktop's origin like the
// panel's own placement); the fallback position when there is no panel or monitor. The window is placed by its outer
// frame: the frame's bottom edge lies at y plus the preview height, 8 px above the panel, whatever the title bar adds.
fw::LogicalPosition preview_position(const std::optional<MonitorRect>& panel_monitor);
fw::WindowConfig preview_window_config(fw::LogicalPosition position);

// What opening the preview needs of the windows. Queries and closing swallow their errors.
class PreviewWindowHost {
public:
    virtual ~PreviewWindowHost() = default;
    virtual bool preview_exists() = 0;
    virtual void close_preview() = 0;
    // The monitor the panel is on; none when there is no panel or its monitor cannot be read.
    virtual std::optional<MonitorRect> panel_monitor() = 0;
    // Builds and focuses the window; `on_blur` runs each time it loses the focus. Throws with the framework's text.
    virtual void build_preview(const fw::WindowConfig& config, std::function<void()> on_blur) = 0;
};

struct PreviewOpening {
    Database& db;
    PreviewState& state;
    PanelFlags& flags;
    PreviewWindowHost& windows;
    std::function<std::uint64_t()> now_ms;
    std::function<void(std::chrono::milliseconds)> sleep;
    // Runs a body later, without waiting for it.
    std::function<void(std::function<void()>)> spawn;
    // The preview lost the focus.
    std::function<void()> on_blur;
    EnqueueTrackingEvent track;
};

// Throws "Clip not found", DbError, or the framework's error when the window cannot be built.
void open_preview_window(const PreviewOpening& opening, std::int64_t id);
// Throws "No preview data" before the first opening.
nlohmann::ordered_json get_preview_clip(const PreviewState& state);

// ---- the application's preview -------------------------------------------------------------------------------

void open_preview_window(fw::AppHandle& app, Database& db, PreviewState& state, const EnqueueTrackingEvent& track,
                         std::int64_t id);

// Closes the preview window when one is open. Closing is best effort: the page asks for it on Escape and has no
// use for a failure.
void close_preview_window(fw::AppHandle& app);

}  // namespace larkspurnote
