#pragma once
// The start of a region screenshot: the screen frozen into the current screenshot, the full-screen overlay window
// shown over the primary monitor, and the session counter that keeps a late event of an abandoned selection from
// reaching the page. Also the overlay's hide and re-show, which every end or resumption of a session uses.
#include "base/guarded.hpp"
#include "base/status.hpp"
#include "capture/capture_windows.hpp"
#include "capture/screenshot.hpp"
#include "ui/panel_visibility.hpp"

#include <fw/app.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace larkspurnote {

inline constexpr std::string_view kScreenshotOverlayLabel = "screenshot-overlay";
// Lets the window manager map the shown overlay before the page is told to start its session.
inline constexpr std::chrono::milliseconds kOverlayShowDelay{40};

// The logical area a selection session covers: the primary monitor as primary_monitor_logical_size answers it.
using ScreenGeometry = MonitorRect;

// The geometry of the latest selection session; kept after the session ends.
struct ScreenshotOverlayState : Guarded<std::optional<ScreenGeometry>> {};

// The process's selection-session counter: a session is current while the counter equals its number.
std::atomic<std::uint64_t>& overlay_session_seq();

// A window rectangle the overlay may offer for click-to-capture (overlay-local CSS pixels).
struct PickableWindow {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};
// An object {x, y, w, h}; a value that is not finite becomes null.
void to_json(nlohmann::ordered_json& json, const PickableWindow& window);

fw::WindowConfig screenshot_overlay_config(const ScreenGeometry& geometry);

using Sleep = std::function<void(std::chrono::milliseconds)>;
// The real pause, on the runtime's terms.
void runtime_sleep(std::chrono::milliseconds wait);

struct AreaSelection {
    CaptureWindows& windows;
    ScreenshotOverlayState* overlay_state;  // null when not registered
    std::atomic<std::uint64_t>& session_seq;
    std::function<ScreenGeometry()> geometry;
    std::function<Outcome<PngBytes>()> grab;
    std::function<Outcome<std::filesystem::path>(std::span<const std::uint8_t>)> save;
    // Starts listing the pickable windows off the calling thread.
    std::function<std::future<std::vector<PickableWindow>>()> list_windows;
    Sleep sleep;
};

// Freezes the screen, shows the overlay and starts a session; the error text when nothing could be shown.
Status start_area_selection(const AreaSelection& selection);

// Ends the current session and hides the overlay (its page is told to clear). `screenshots` is null when not
// registered; the counter moves under its lock, which the confirm holds while it takes its session snapshot.
void hide_screenshot_overlay(CaptureWindows& windows, ScreenshotState* screenshots,
                             std::atomic<std::uint64_t>& session_seq);

// Shows the overlay again on the rectangle (image pixels of the frozen screenshot) a failed mode switch left.
void show_screenshot_overlay(CaptureWindows& windows, const Sleep& sleep, std::uint32_t x, std::uint32_t y,
                             std::uint32_t w, std::uint32_t h);

// None when the state is missing, poisoned or still empty.
std::optional<ScreenGeometry> selection_screen_geometry(ScreenshotOverlayState* state);

// ---- the application's area selection ----------------------------------------------------------------------------

Status start_area_selection(fw::AppHandle& app);
// The hotkey's task: the selection, with its failure logged.
void area_selection_task(fw::AppHandle& app);
void hide_screenshot_overlay(fw::AppHandle& app);
void show_screenshot_overlay(fw::AppHandle& app, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
std::optional<ScreenGeometry> selection_screen_geometry(fw::AppHandle& app);

}  // namespace larkspurnote
