#pragma once
// The updater's part of the start-up: its shared objects and its schedule, and what it hands the tray.
#include "ui/tray.hpp"

#include <fw/app.hpp>

#include <functional>

namespace larkspurnote {

// Registers the updater's shared objects, then starts the periodic check as a task. `before_exit` is the clean-up
// that runs before an installed update takes over the process.
void start_updates(fw::AppHandle& app, std::function<void()> before_exit);

// The tray's view of the updater: whether a downloaded update is ready, and its installation.
TrayUpdater tray_updater(fw::AppHandle& app);

}  // namespace larkspurnote
