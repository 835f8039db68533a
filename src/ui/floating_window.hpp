#pragma once
// The windows that float over whatever is on screen (the recording frame and bar, the keystroke overlay, the
// translation popup): built hidden, borderless, see-through and above everything, with no taskbar entry and a size
// the user cannot change.
#include <fw/window.hpp>

#include <string>

namespace larkspurnote {

// The shared part of such a window's configuration; each caller sets what its window has beyond it.
fw::WindowConfig floating_window_config(std::string label, std::string url, fw::LogicalSize size);

}  // namespace larkspurnote
