#include "capture/screenshot_tool.hpp"

#include "capture/editor_window.hpp"
#include "desktop/scratch_dir.hpp"

#include <fmt/format.h>

#include <fw/runtime.hpp>

#include <unistd.h>

namespace larkspurnote {

bool select_area_to_clipboard(ProcessRunner& runner, const std::filesystem::path& temp_root) {
    if (runner.run_silent({"gnome-screenshot", "-a", "-c"}, kToolSelectionLimit).succeeded()) return true;

    // scrot refuses to overwrite a file: a name in the shared folder could be planted by another user, or read.
    const auto folder = ScratchDir::create(temp_root, "_lk_scrot-");
    if (folder.failed()) return false;
    const std::string picture = (folder.value().path() / fmt::format("_lk_scrot_{}.png", ::getpid())).string();
    if (!runner.run_silent({"scrot", "-s", picture}, kToolSelectionLimit).succeeded()) return false;
    return runner
        .run_silent({"xclip", "-selection", "clipboard", "-target", "image/png", "-i", picture}, kToolCopyLimit)
        .succeeded();
}

void screenshot_tool_to_clipboard(fw::AppHandle& app) {
    if (!select_area_to_clipboard(system_process_runner(), system_temp_dir())) return;
    fw::spawn([&app] { open_editor_from_clipboard(app); });
}

}  // namespace larkspurnote
