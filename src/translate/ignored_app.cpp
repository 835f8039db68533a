/*
 * Matches a window title against the ignore list in the current settings, and turns a match for
 * the window focused at the time of the call into an error that carries its title.
 */
#include "translate/ignored_app.hpp"

#include "desktop/focused_window.hpp"
#include "settings/settings.hpp"

namespace larkspurnote {

bool is_app_ignored(const SettingsState& settings, std::string_view name) {
    return settings.read([&](const Settings& current) { return app_in_list(current.ignored_apps, name); });
}

Status check_replace_target(ProcessRunner& programs, const SettingsState& settings) {
    const auto title = frontmost_window_name(programs);
    if (title && is_app_ignored(settings, *title)) {
        return Status::failure("Translation blocked for ignored app: " + *title);
    }
    return Status::success();
}

}  // namespace larkspurnote
