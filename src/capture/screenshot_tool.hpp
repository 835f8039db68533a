#pragma once
// The screenshot hotkey once the user has rebound it: a desktop screenshot tool lets the user select an area and
// puts the picture on the clipboard, and the editor then opens on that picture.
#include "desktop/process.hpp"

#include <fw/app.hpp>

#include <chrono>
#include <filesystem>

namespace larkspurnote {

// A person is selecting an area meanwhile.
inline constexpr std::chrono::minutes kToolSelectionLimit{5};
inline constexpr std::chrono::seconds kToolCopyLimit{10};

// gnome-screenshot's area selection straight to the clipboard; failing that, scrot's selection into a private folder
// under temp_root, handed to the clipboard by xclip. The folder is removed however that ends. True when a tool
// completed, so the clipboard should now hold the picture. Silent.
bool select_area_to_clipboard(ProcessRunner& runner, const std::filesystem::path& temp_root);

// The hotkey thread's body: the selection with the real programs, then the editor opened from the clipboard on the
// runtime.
void screenshot_tool_to_clipboard(fw::AppHandle& app);

}  // namespace larkspurnote
