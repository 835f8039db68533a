#pragma once
// The one way the other areas queue a usage event: a callback the application binds to its tracker, so a module that
// reports usage never needs the tracker itself.
#include "tracking/properties.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace larkspurnote {

// Queues a usage event (enqueue_tracking_event on the shared tracker slot); never fails.
using EnqueueTrackingEvent =
    std::function<void(std::string_view event, std::optional<TrackingProperties> properties)>;

}  // namespace larkspurnote
