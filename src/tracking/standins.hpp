#pragma once
// Stand-ins for the usage tracker until its module lands. Each keeps the signature the tracker will have and only
// says, once, that usage events are not available; none pretends to succeed. The slot lives in the namespace
// placeholder: a command still naming it answers "state not managed" once the real slot is registered.
#include "net/session_token.hpp"
#include "tracking/properties.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace larkspurnote {

namespace placeholder {
struct TrackerSlot {};
}  // namespace placeholder

std::shared_ptr<placeholder::TrackerSlot> init_tracker(const SessionTokenReader& session);

void track_app_launched(const placeholder::TrackerSlot& tracker);
void flush_tracker_on_exit(placeholder::TrackerSlot& tracker);

// Queues one usage event; until the tracker exists it is dropped, with a debug line naming it.
void enqueue_tracking_event(const placeholder::TrackerSlot& tracker, std::string_view event,
                            const std::optional<TrackingProperties>& properties = std::nullopt);

// The usage-event sink the clip commands take: every event is dropped until the tracker replaces its stand-in slot.
void no_tracking(std::string_view event, std::optional<TrackingProperties> properties);

}  // namespace larkspurnote
