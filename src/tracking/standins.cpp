/*
 * Inert tracker functions over an empty slot: events are dropped, and only the launch and enqueue
 * functions write a log line.
 */
#include "tracking/standins.hpp"

#include "logging/logging.hpp"

namespace larkspurnote {

// The session reader is ignored, but the returned slot is never null, so callers can dereference
// it.
std::shared_ptr<placeholder::TrackerSlot> init_tracker(const SessionTokenReader&) {
    return std::make_shared<placeholder::TrackerSlot>();
}

void track_app_launched(const placeholder::TrackerSlot&) {
    log_info("larkspurnote_lib::tracking", "[Tracking] Usage tracking is not available in this build yet");
}

void flush_tracker_on_exit(placeholder::TrackerSlot&) {}

void enqueue_tracking_event(const placeholder::TrackerSlot&, std::string_view event,
                            const std::optional<TrackingProperties>&) {
    log_debug("larkspurnote_lib::tracking", "[Tracking] Usage event {} dropped: tracking is not available yet", event);
}

void no_tracking(std::string_view, std::optional<TrackingProperties>) {}

}  // namespace larkspurnote
