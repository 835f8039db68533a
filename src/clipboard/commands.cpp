/*
 * Builds the table that ties three command names to the clip operations. Each row lists its
 * arguments in the order in which its lambda takes them, so the two must change together. Copying
 * asks for no application handle because it hides no panel; both pastes pass theirs on for that
 * purpose.
 */
#include "clipboard/commands.hpp"

#include "clipboard/paste.hpp"
#include "store/sqlite.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>

namespace larkspurnote {

std::vector<CommandRow> clipboard_commands() {
    using namespace cmd;
    using enum CommandMode;
    return {
        command("copy_clip", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](Database& db, TrackerSlot& tracker, std::int64_t id) { copy_clip(db, tracking_sink(tracker), id); }),
        command("paste_clip", Task,
                args(Application{}, shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](fw::AppHandle& app, Database& db, TrackerSlot& tracker, std::int64_t id) {
                    paste_clip(app, db, tracking_sink(tracker), id);
                }),
        command("paste_clip_plain", Task,
                args(Application{}, shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](fw::AppHandle& app, Database& db, TrackerSlot& tracker, std::int64_t id) {
                    paste_clip_plain(app, db, tracking_sink(tracker), id);
                }),
    };
}

}  // namespace larkspurnote
