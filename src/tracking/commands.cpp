#include "tracking/commands.hpp"

#include "tracking/standins.hpp"

namespace larkspurnote {

std::vector<CommandRow> tracking_commands() {
    using namespace cmd;
    using enum CommandMode;
    using placeholder::TrackerSlot;
    return {
        command("track_event", Task,
                args(shared<TrackerSlot>("tracker"), Text("eventName"), OptObject("properties")), not_built),
    };
}

}  // namespace larkspurnote
