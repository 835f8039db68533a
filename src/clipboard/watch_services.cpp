#include "clipboard/watch_services.hpp"

#include "base/image_codec.hpp"
#include "ui/panel_visibility.hpp"

#include <string>
#include <utility>

namespace larkspurnote {

ClipboardWatchServices clipboard_watch_services(std::shared_ptr<Database> db,
                                                std::shared_ptr<const SettingsState> settings) {
    return ClipboardWatchServices{
        .db = std::move(db),
        .is_ignored_app =
            [settings](std::string_view title) {
                return settings->read([title](const Settings& s) { return app_in_list(s.ignored_apps, title); });
            },
        .show_on_copy = [settings] { return settings->read([](const Settings& s) { return s.show_on_copy; }); },
        .max_clips = [settings] { return settings->read([](const Settings& s) { return s.max_clips; }); },
        // Usage events are dropped until the tracker exists.
        .enqueue_tracking_event = [](std::string_view, nlohmann::json) {},
        .encode_png =
            [](const ClipboardImage& image) {
                return encode_png(image.width, image.height, image.rgba, PngEffort::Fast);
            },
        .show_main_window = [](fw::AppHandle& app) { show_main_window(app); },
    };
}

}  // namespace larkspurnote
