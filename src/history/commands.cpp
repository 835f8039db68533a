/*
 * Lists the clip history's commands as a table that joins a command name to a run mode, a list of
 * typed arguments and a handler. The argument list supplies the handler's parameters by position:
 * shared objects such as the database and the tracker slot come first, then the values the page
 * sends by name. Functions that already take those parameters are named directly, while lambdas
 * add what the page cannot supply, such as the image folder, the tracking sink or the event
 * emitter.
 */
#include "history/commands.hpp"

#include "clipboard/watcher.hpp"
#include "config/app_config.hpp"
#include "desktop/process.hpp"
#include "history/clips.hpp"
#include "history/context_menu.hpp"
#include "history/images.hpp"
#include "history/preview_window.hpp"
#include "history/transfer.hpp"
#include "store/collections.hpp"
#include "store/sqlite.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>

namespace larkspurnote {
namespace {

// The clip images live in the data folder of the built-in configuration.
ClipImageFiles clip_image_files() {
    // Only the resolver is stored here. The folder is looked up when a path is needed, so a
    // failure to find it surfaces inside the running command and not while the table is built.
    return ClipImageFiles([] { return app_data_dir(builtin_app_config()); });
}

}  // namespace

std::vector<CommandRow> history_commands() {
    using namespace cmd;
    using enum CommandMode;
    // When changing a row, keep the argument list and the handler's parameters in the same order
    // and of matching types: OptI64 pairs with std::optional, and I64 with a plain std::int64_t.
    // Only the context menu row runs in EventLoop mode; the others are Task rows.
    return {
        command("show_clip_context_menu", EventLoop,
                args(Application{}, Caller{}, I64("clipId"), Bool("isPinned"), F64("x"), F64("y")),
                show_clip_context_menu),
        command("get_clips", Task, args(shared<Database>("state"), OptI64("limit"), OptI64("offset")), get_clips),
        command("search_clips", Task, args(shared<Database>("state"), Text("query"), OptI64("limit")), search_clips),
        command("toggle_pin", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](Database& db, TrackerSlot& tracker, std::int64_t id) { return toggle_pin(db, tracking_sink(tracker), id); }),
        command("delete_clip", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker"), I64("id")),
                [](Database& db, TrackerSlot& tracker, std::int64_t id) {
                    // The ClipImageFiles made here is a temporary that lives until delete_clip
                    // returns. It holds nothing but the folder resolver, so making one per call
                    // costs little and commands share no state through it.
                    return delete_clip(db, clip_image_files(), tracking_sink(tracker), id);
                }),
        command("update_clip_text", Task, args(shared<Database>("state"), I64("id"), Text("text")), update_clip_text),
        command("update_clip_image_data", Task, args(Application{}, shared<Database>("state"), I64("id"), Text("data")),
                [](fw::AppHandle& app, Database& db, std::int64_t id, const std::string& data) {
                    // This row asks for the application because the change is announced with
                    // clip-image-updated, which makes pages holding the old image or path read it
                    // again.
                    return update_clip_image_data(db, clip_image_files(), emit_to_all(app), id, data);
                }),
        command("get_clip_image_path", Task, args(shared<Database>("state"), I64("id")),
                [](Database& db, std::int64_t id) { return get_clip_image_path(db, clip_image_files(), id); }),
        command("get_clip_thumbnail_path", Task, args(shared<Database>("state"), I64("id")),
                [](Database& db, std::int64_t id) { return get_clip_thumbnail_path(db, clip_image_files(), id); }),
        command("clear_history", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker")),
                [](Database& db, TrackerSlot& tracker) {
                    // Clearing the history queues a tracking event and so needs the tracker slot.
                    // The clear_all_clips row below takes the application instead, since it sends
                    // clipboard-changed to the pages and queues no tracking event.
                    return clear_history(db, clip_image_files(), tracking_sink(tracker));
                }),
        command("clear_all_clips", Task, args(Application{}, shared<Database>("db")),
                [](fw::AppHandle& app, Database& db) { return clear_all_clips(db, clip_image_files(), emit_to_all(app)); }),
        command("export_history", Task, args(shared<Database>("state")),
                [](Database& db) { return export_history_document(db).text; }),
        command("import_history", Task,
                args(shared<Database>("state"), shared<TrackerSlot>("tracker"), Text("json")),
                [](Database& db, TrackerSlot& tracker, const std::string& json) {
                    // The whole document travels as text inside the call; import_history_from_file
                    // receives only a path.
                    return import_history(db, tracking_sink(tracker), json);
                }),
        command("export_history_to_file", Task, args(shared<Database>("state"), shared<TrackerSlot>("tracker")),
                [](Database& db, TrackerSlot& tracker) {
                    // The page passes no destination and gets the function's answer back, whereas
                    // export_history hands the document's text straight to the page and needs no
                    // tracker.
                    return export_history_to_downloads(db, tracking_sink(tracker));
                }),
        command("import_history_from_file", Task,
                args(shared<Database>("state"), shared<TrackerSlot>("tracker"), Text("path")),
                [](Database& db, TrackerSlot& tracker, const std::string& path) {
                    return import_history_from_file(db, tracking_sink(tracker), path);
                }),
        command("list_collections", Task, args(shared<Database>("state")), list_collections),
        command("create_collection", Task, args(shared<Database>("state"), Text("name")), create_collection),
        command("delete_collection", Task, args(shared<Database>("state"), I64("id")), delete_collection),
        command("add_to_collection", Task, args(shared<Database>("state"), I64("clipId"), I64("collectionId")),
                add_to_collection),
        command("get_collection_clips", Task,
                args(shared<Database>("state"), I64("collectionId"), OptI64("limit")), get_collection_clips),
        command("open_preview_window", Task,
                args(Application{}, shared<Database>("state"), shared<PreviewState>("previewState"),
                     shared<TrackerSlot>("tracker"), I64("id")),
                [](fw::AppHandle& app, Database& db, PreviewState& state, TrackerSlot& tracker, std::int64_t id) {
                    // The lambda picks the overload that takes the application; the name alone
                    // would be ambiguous. The PreviewState given here is the one get_preview_clip
                    // reads, so both rows must keep asking for the same shared object.
                    open_preview_window(app, db, state, tracking_sink(tracker), id);
                }),
        command("get_preview_clip", Task, args(shared<PreviewState>("state")), get_preview_clip),
        command("close_preview_window", Task, args(Application{}), close_preview_window),
        command("reveal_in_finder", Task, args(Text("path")),
                [](const std::string& path) { reveal_in_finder(system_process_runner(), path); }),
        // Only touchpads of another desktop system report a zoom region; here the call has nothing to do.
        command("set_touchpad_zoom_region", Task, args(F64("x"), F64("y"), F64("w"), F64("h")),
                [](double, double, double, double) {}),
    };
}

}  // namespace larkspurnote
