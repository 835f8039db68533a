#pragma once
// The recording hotkey, a toggle: while nothing records it freezes the screen and opens the full-screen region
// overlay; while a recording runs it stops it. Also the overlay's own close.
#include "base/status.hpp"
#include "capture/area_selection.hpp"
#include "capture/capture_windows.hpp"
#include "capture/screen_recording.hpp"
#include "capture/screenshot.hpp"

#include <fw/app.hpp>

#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace larkspurnote {

// Whether a recorder runs; false when the lock is poisoned, so the hotkey opens the overlay.
bool is_recording(RecordingState& state);

fw::WindowConfig recording_overlay_config(const ScreenGeometry& screen);

struct RecordingOverlay {
    CaptureWindows& windows;
    RecordingState* state;  // null when not registered
    std::function<ScreenGeometry()> geometry;
    std::function<Outcome<PngBytes>()> grab;
    std::function<Outcome<std::filesystem::path>(std::span<const std::uint8_t>)> save;
    Sleep sleep;
};

// Starts a new selection session (an older one's region is dropped, its controls closed and frame hidden), freezes
// the screen as the current screenshot and opens a fresh full-screen overlay on it; the error text when it cannot.
Status start_recording_overlay(const RecordingOverlay& overlay);

// ---- the application's recording hotkey --------------------------------------------------------------------------

Status start_recording_overlay(fw::AppHandle& app);
Outcome<std::string> stop_recording_from_hotkey(fw::AppHandle& app);
// The start-up hotkey's task: the toggle, its failures logged.
void recording_hotkey_task(fw::AppHandle& app);
// The rebound and portal hotkeys' toggle: failures are dropped.
void toggle_recording(fw::AppHandle& app);
// The command: closes the overlay when it is open.
void close_recording_overlay(fw::AppHandle& app);

}  // namespace larkspurnote
