#include "updates/standins.hpp"

#include "logging/logging.hpp"

namespace larkspurnote {

void run_update_schedule(fw::AppHandle&) {
    log_info("larkspurnote_lib::update", "[Update] The update check is not available in this build yet");
}

UpdateStatus update_status_snapshot(const placeholder::UpdateService&) { return {}; }

// Nothing is ever downloaded without the updater, so this is its answer for that case.
Status install_downloaded_update(placeholder::UpdateService&, fw::AppHandle&) {
    return Status::failure("No update downloaded");
}

}  // namespace larkspurnote
