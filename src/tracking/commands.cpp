/*
 * Builds the command row through which a page queues a usage event on the shared tracker slot.
 */
#include "tracking/commands.hpp"

#include "tracking/page_events.hpp"
#include "tracking/tracker_slot.hpp"

namespace larkspurnote {

std::vector<CommandRow> tracking_commands() {
    using namespace cmd;
    using enum CommandMode;
    return {
        command("track_event", Task,
                args(shared<TrackerSlot>("tracker"), Text("eventName"), OptObject("properties")),
                [](TrackerSlot& tracker, const std::string& name, const std::optional<nlohmann::ordered_json>& properties) {
                    // A name off the list is dropped without an error to the page; otherwise the
                    // filtered name and properties are queued, not the page's own.
                    if (auto event = allowed_page_event(name, properties)) {
                        enqueue_tracking_event(tracker, event->name, std::move(event->properties));
                    }
                }),
    };
}

}  // namespace larkspurnote
