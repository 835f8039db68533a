#include "updates/start.hpp"

#include "logging/logging.hpp"
#include "updates/standins.hpp"

#include <fw/runtime.hpp>

namespace larkspurnote {

void start_updates(fw::AppHandle& app) {
    app.state().manage<placeholder::UpdateService>(std::make_shared<placeholder::UpdateService>());
    app.state().manage<placeholder::PendingUpdate>(std::make_shared<placeholder::PendingUpdate>());
    log_info("larkspurnote_lib::update", "[Update] Scheduling periodic checks: first in {}s, then every {}s ({}min)",
             10, 1800, 30);
    fw::spawn([&app] { run_update_schedule(app); });
}

TrayUpdater tray_updater(fw::AppHandle& app) {
    return {
        [&app] {
            auto updates = app.state().try_get<placeholder::UpdateService>();
            const UpdateStatus status = updates ? update_status_snapshot(*updates) : UpdateStatus{};
            return TrayUpdateStatus{status.downloaded, status.version};
        },
        [&app]() -> Status {
            auto updates = app.state().try_get<placeholder::UpdateService>();
            if (!updates) return Status::failure("No update downloaded");
            return install_downloaded_update(*updates, app);
        },
    };
}

}  // namespace larkspurnote
