/*
 * Runs the updater unattended: one loop waits, checks and downloads in turn, so its own rounds do
 * not overlap. A check or download that answers with a failure is logged and ends only that round,
 * while a clock that answers false ends the loop.
 */
#include "updates/schedule.hpp"

#include "logging/logging.hpp"
#include "updates/check.hpp"
#include "updates/clock.hpp"
#include "updates/download.hpp"
#include "updates/version3.hpp"

namespace larkspurnote {

namespace {

constexpr std::string_view kUpdatesScheduleLog = "larkspurnote_lib::update";

}  // namespace

void run_update_schedule(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app) {
    UpdateClock& clock = *service.clock;
    if (!clock.sleep_until(clock.now() + kFirstUpdateCheckDelay)) return;
    log_info(kUpdatesScheduleLog, "[Update] Running initial update check (after {}s startup delay)",
             kFirstUpdateCheckDelay.count());
    silent_update_check(service, pending, app);

    // The interval's first tick comes at once and is taken without a check.
    auto tick = clock.now();
    for (;;) {
        // Ticks stay on a fixed grid, however long a round takes. From a tick at 100 s the next is
        // 1900; if the clock already reads 4000, it moves past 3700 to 5500.
        tick += kUpdateCheckInterval;
        while (tick <= clock.now()) tick += kUpdateCheckInterval;
        if (!clock.sleep_until(tick)) return;
        log_info(kUpdatesScheduleLog, "[Update] Running periodic update check");
        silent_update_check(service, pending, app);
    }
}

void silent_update_check(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app) {
    const auto checked = check_for_updates(service, pending, app);
    if (checked.failed()) {
        log_error(kUpdatesScheduleLog, "[Update] Silent check failed: {}", checked.error());
        return;
    }
    if (!checked.value().available) {
        log_info(kUpdatesScheduleLog, "[Update] No update available");
        return;
    }
    // A missing version becomes "?", which parses as 0.0.0 and so is refused below as older than,
    // say, 1.2.0.
    const std::string offered = checked.value().version.value_or("?");
    const std::string running = app.package().version;
    // Only an older version stops here: 1.4.0 offered to a running 1.4.1 compares as -1, while an
    // equal version goes on to the download.
    if (cmp_version(offered, running) < 0) {
        log_warn(kUpdatesScheduleLog, "[Update] Server reports v{} but current is v{} — refusing silent downgrade", offered,
                 running);
        return;
    }
    log_info(kUpdatesScheduleLog, "[Update] Update v{} found, starting silent download...", offered);
    const auto downloaded = download_pending_update(service, pending, app);
    if (downloaded.failed()) {
        log_error(kUpdatesScheduleLog, "[Update] Silent download failed: {}", downloaded.error());
    } else if (downloaded.value()) {
        log_info(kUpdatesScheduleLog, "[Update] Silent download complete — ready to install via tray menu");
    } else {
        log_warn(kUpdatesScheduleLog, "[Update] Silent download returned false (unexpected)");
    }
}

}  // namespace larkspurnote
