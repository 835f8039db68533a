#include "clipboard/commands.hpp"

#include "clipboard/paste.hpp"
#include "store/sqlite.hpp"
#include "tracking/standins.hpp"

#include <fw/app.hpp>

namespace larkspurnote {

std::vector<CommandRow> clipboard_commands() {
    using namespace cmd;
    using enum CommandMode;
    using placeholder::TrackerSlot;
    return {
        command("copy_clip", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](Database& db, TrackerSlot&, std::int64_t id) { copy_clip(db, no_tracking, id); }),
        command("paste_clip", Task,
                args(Application{}, shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](fw::AppHandle& app, Database& db, TrackerSlot&, std::int64_t id) {
                    paste_clip(app, db, no_tracking, id);
                }),
        command("paste_clip_plain", Task,
                args(Application{}, shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](fw::AppHandle& app, Database& db, TrackerSlot&, std::int64_t id) {
                    paste_clip_plain(app, db, no_tracking, id);
                }),
    };
}

}  // namespace larkspurnote
