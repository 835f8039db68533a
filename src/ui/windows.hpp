#pragma once
// The two ordinary windows built on demand: settings and the user guide. An open one is always replaced by a
// freshly built one rather than reused.
#include "base/status.hpp"

#include <fw/app.hpp>

#include <string>

namespace larkspurnote {

// Builds a fresh settings window and shows it; an error text when it cannot be built.
Status build_settings_window(fw::AppHandle& app);
// Builds, shows and focuses the settings window; failures are logged and otherwise ignored.
void open_settings(fw::AppHandle& app);
void show_and_focus_window(fw::AppHandle& app, const std::string& label);
Status open_user_guide(fw::AppHandle& app);
// Body of the `settings-open` thread: waits half a second, then opens the settings window.
void open_settings_after_start(fw::AppHandle& app);

}  // namespace larkspurnote
