#pragma once
// The window the user works in, seen through xdotool: which window had focus before our panel or a hotkey flow
// took over, its title, bringing it back, and the paste keystroke sent to it.
#include "desktop/active_window_property.hpp"
#include "desktop/process.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// windowactivate --sync waits for the window manager to confirm, which takes longer than a query.
inline constexpr std::chrono::milliseconds kWindowActivateTimeLimit{3000};

// xdotool's window id output: white space around an unsigned 64-bit decimal number, an optional leading "+".
std::optional<std::uint64_t> parse_window_id(std::string_view output);

// Stores the X11 id of the active window in previous_window_id, 0 when it cannot be told.
void remember_active_window(ProcessRunner& runner);

// The same from the root window's property where a display connection is at hand; xdotool only where it is not.
void remember_active_window(ActiveWindowProperty& property, ProcessRunner& runner);

// The window remembered by the last remember_active_window; 0 = none.
std::uint64_t previous_window_id();

// The title of the window that has focus now, trimmed; none when it cannot be told or is blank.
std::optional<std::string> frontmost_window_name(ProcessRunner& runner);

// Gives the focus back to the remembered window and waits until the window manager has done so. Nothing happens
// when none is remembered; failures are silent (the paste goes to whatever window has focus then).
void activate_previous_window(ProcessRunner& runner);

// The quoted names of xprop's WM_CLASS line (instance, then class); empty when the window has none.
std::vector<std::string> parse_wm_class(std::string_view xprop_output);

// The xdotool keys that paste the clipboard in a window of this WM_CLASS: terminals take Ctrl+V as a character
// to insert, so they get their own paste keys; every other window gets "ctrl+v".
std::string_view paste_keys_for(const std::vector<std::string>& wm_class);

// Sends the paste keys of the focused window's class to it, with the user's held modifiers released; true when
// they were sent. A window whose class cannot be told gets Ctrl+V.
bool send_paste_keys(ProcessRunner& runner);

}  // namespace larkspurnote
