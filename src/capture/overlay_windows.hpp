#pragma once
// The start-up treatment of the overlay windows: pointer events passed through to what lies below, and kept out of
// screen grabs. The declared windows may still be coming up, so each waits for its window first.
#include "capture/area_selection.hpp"
#include "capture/capture_windows.hpp"

#include <fw/app.hpp>

#include <chrono>
#include <string_view>

namespace larkspurnote {

inline constexpr int kOverlayLookups = 50;
inline constexpr std::chrono::milliseconds kOverlayLookupPause{50};

void enable_click_through(CaptureWindows& windows, const Sleep& sleep, std::string_view label);
// Nothing needs doing on this desktop beyond finding the window; a missing one is logged.
void exclude_from_capture(CaptureWindows& windows, const Sleep& sleep, std::string_view label);

void enable_click_through(fw::AppHandle& app, std::string_view label);
void exclude_from_capture(fw::AppHandle& app, std::string_view label);

}  // namespace larkspurnote
