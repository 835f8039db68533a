#pragma once
// The capture subsystem's part of the start-up. The start-up interleaves it with other areas, so it comes in three
// steps: the screenshot state with the sweep of old screenshots, the overlay windows, then the remaining states.
#include <fw/app.hpp>

#include <filesystem>

namespace larkspurnote {

// Registers the screenshot and screenshot-overlay states and removes the screenshots an earlier run left in their
// working folder.
void start_capture(fw::AppHandle& app, const std::filesystem::path& data_dir);

// Each overlay window made click-through and kept out of screenshots as a task of its own: the capture frame, the
// translation HUD (click-through only) and the screenshot overlay (unless LK_CAPTURE_VISIBLE_OVERLAY asks to see it).
void prepare_overlay_windows(fw::AppHandle& app);

// Whether a value of LK_CAPTURE_VISIBLE_OVERLAY (null when unset) keeps the screenshot overlay in screen grabs: any
// valid text does, even an empty one.
bool keeps_overlay_visible(const char* value);

// Registers the recording, video-preview and scrolling-capture states.
void register_capture_states(fw::AppHandle& app);

}  // namespace larkspurnote
