/*
 * Hands back a configuration and creates no window, so a caller can still change any field before
 * building; the window then stays hidden until something shows it.
 */
#include "ui/floating_window.hpp"

#include <utility>

namespace larkspurnote {

fw::WindowConfig floating_window_config(std::string label, std::string url, fw::LogicalSize size) {
    fw::WindowConfig config;
    config.label = std::move(label);
    config.url = std::move(url);
    config.title = "";
    config.inner_size = size;
    config.resizable = false;
    config.visible = false;
    config.transparent = true;
    config.decorations = false;
    config.always_on_top = true;
    config.skip_taskbar = true;
    return config;
}

}  // namespace larkspurnote
