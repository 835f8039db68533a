#pragma once
// Whether the window the user works in belongs to an application on the ignore list, which translation must
// neither read from nor write into.
#include "base/status.hpp"

#include <string_view>

namespace larkspurnote {

class ProcessRunner;
class SettingsState;

// Whether `name` matches an entry of the `ignored_apps` setting.
bool is_app_ignored(const SettingsState& settings, std::string_view name);

// Fails with "Translation blocked for ignored app: {title}" when the focused window's title is ignored; passes when
// the title cannot be told.
Status check_replace_target(ProcessRunner& programs, const SettingsState& settings);

}  // namespace larkspurnote
