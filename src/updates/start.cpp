/*
 * Sets up the updater's shared state and launches its schedule, and gives the tray two callbacks
 * onto the same objects. Those callbacks look the objects up on each call, so they can be created
 * before the updater has started.
 */
#include "updates/start.hpp"

#include "logging/logging.hpp"
#include "updates/clock.hpp"
#include "updates/download.hpp"
#include "updates/schedule.hpp"
#include "updates/status.hpp"

#include <fw/runtime.hpp>

namespace larkspurnote {

void start_updates(fw::AppHandle& app, std::function<void()> before_exit) {
    auto service = std::make_shared<UpdateService>(UpdateService{{}, system_update_clock(), std::move(before_exit)});
    auto pending = std::make_shared<PendingUpdate>();
    // Both objects are registered before the task is spawned, so they can already be looked up
    // when the schedule runs.
    app.state().manage<UpdateService>(service);
    app.state().manage<PendingUpdate>(pending);
    log_info("larkspurnote_lib::update", "[Update] Scheduling periodic checks: first in {}s, then every {}s ({}min)",
             kFirstUpdateCheckDelay.count(), kUpdateCheckInterval.count(), kUpdateCheckInterval.count() / 60);
    // The task shares ownership of both objects but holds app by reference, so app must outlive
    // the schedule.
    fw::spawn([service, pending, &app] { run_update_schedule(*service, *pending, app); });
}

TrayUpdater tray_updater(fw::AppHandle& app) {
    return {
        [&app] {
            auto service = app.state().try_get<UpdateService>();
            // Before registration the tray sees a default status rather than an error.
            if (!service) return TrayUpdateStatus{};
            const UpdateStatus status = update_status_snapshot(*service);
            return TrayUpdateStatus{status.downloaded, status.version};
        },
        [&app]() -> Status {
            auto service = app.state().try_get<UpdateService>();
            auto pending = app.state().try_get<PendingUpdate>();
            if (!service || !pending) return Status::failure("No update downloaded");
            return install_downloaded_update(*service, *pending, app);
        },
    };
}

}  // namespace larkspurnote
