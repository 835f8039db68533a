/*
 * Logs that the crash-report upload is unavailable and leaves the tracker it gets unused.
 */
#include "diagnostics/standins.hpp"

#include "logging/logging.hpp"

namespace larkspurnote {

void upload_crash_reports(const placeholder::TrackerSlot&) {
    log_info("larkspurnote_lib::tracking", "[Crash] Crash-report upload is not available in this build yet");
}

}  // namespace larkspurnote
