/*
 * Builds the watcher's callbacks from the application's shared objects. The callbacks own copies
 * of the shared pointers they use, so the settings and the tracker stay alive for as long as the
 * watcher holds them. Nothing is read while building: ignored titles, the show-on-copy switch and
 * the clip limit are looked up at each call, so a changed setting counts from the next capture on.
 */
#include "clipboard/watch_services.hpp"

#include "base/image_codec.hpp"
#include "ui/panel_visibility.hpp"

#include <string>
#include <utility>

namespace larkspurnote {

ClipboardWatchServices clipboard_watch_services(std::shared_ptr<Database> db,
                                                std::shared_ptr<const SettingsState> settings,
                                                std::shared_ptr<TrackerSlot> tracker) {
    return ClipboardWatchServices{
        .db = std::move(db),
        .is_ignored_app =
            [settings](std::string_view title) {
                return settings->read([title](const Settings& s) { return app_in_list(s.ignored_apps, title); });
            },
        .show_on_copy = [settings] { return settings->read([](const Settings& s) { return s.show_on_copy; }); },
        .max_clips = [settings] { return settings->read([](const Settings& s) { return s.max_clips; }); },
        .enqueue_tracking_event =
            [tracker](std::string_view name, nlohmann::json properties) {
                TrackingProperties map;
                // A JSON object's members become entries of the map, the values being moved or
                // copied under their own keys.
                for (auto& [key, value] : properties.items()) map.insert_or_assign(key, value);
                enqueue_tracking_event(*tracker, name, std::move(map));
            },
        .encode_png =
            [](const ClipboardImage& image) {
                return encode_png(image.width, image.height, image.rgba, PngEffort::Fast);
            },
        .show_main_window = [](fw::AppHandle& app) { show_main_window(app); },
    };
}

}  // namespace larkspurnote
