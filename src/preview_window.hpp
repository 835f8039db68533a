#pragma once
// The clip preview window.
#include "fw/app.hpp"

namespace larkspurnote {

inline constexpr const char* kPreviewWindowLabel = "preview";

// Closes the preview window when one is open. Closing is best effort: the page asks for it on Escape and has no
// use for a failure.
void close_preview_window(fw::AppHandle& app);

}  // namespace larkspurnote
