#include "preview_window.hpp"

#include <exception>

namespace larkspurnote {

void close_preview_window(fw::AppHandle& app) {
    try {
        if (auto window = app.window(kPreviewWindowLabel)) window->close();
    } catch (const std::exception&) {
        // Nothing to report: the window is either gone already or going.
    }
}

}  // namespace larkspurnote
