/*
 * Ties the tracker to the application's life: start-up puts its slot in the app state, and exit
 * looks it up there.
 */
#include "tracking/start.hpp"

#include <fw/runtime.hpp>

namespace larkspurnote {

std::shared_ptr<TrackerSlot> start_tracking(fw::AppHandle& app, const VendorService& service,
                                            std::shared_ptr<const SessionTokenReader> session) {
    // get() blocks until the task has built the slot. `session` must not be null, since the task
    // dereferences it.
    auto tracker = fw::spawn([origin = service.origin, version = service.app_version, session] {
                       return init_tracker(origin, version, *session);
                   }).get();
    app.state().manage<TrackerSlot>(tracker);
    return tracker;
}

void flush_tracking_on_exit(fw::AppHandle& app) {
    if (auto tracker = app.state().try_get<TrackerSlot>()) flush_tracker_on_exit(*tracker);
}

}  // namespace larkspurnote
