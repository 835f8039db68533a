#include "tracking/start.hpp"

#include <fw/runtime.hpp>

namespace larkspurnote {

std::shared_ptr<placeholder::TrackerSlot> start_tracking(
    fw::AppHandle& app, std::shared_ptr<const SessionTokenReader> session) {
    auto tracker = fw::spawn([session] { return init_tracker(*session); }).get();
    app.state().manage<placeholder::TrackerSlot>(tracker);
    return tracker;
}

void flush_tracking_on_exit(fw::AppHandle& app) {
    if (auto tracker = app.state().try_get<placeholder::TrackerSlot>()) flush_tracker_on_exit(*tracker);
}

}  // namespace larkspurnote
