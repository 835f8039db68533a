/*
 * Runs each clip command as a store call on the database, then its side effects, and wraps the
 * result as JSON. In the edits the store call comes first, so when it throws, no image file is
 * touched and no event goes out.
 */
#include "history/clips.hpp"

#include "store/clip_queries.hpp"
#include "store/clip_search.hpp"
#include "logging/logging.hpp"

#include <fmt/format.h>

namespace larkspurnote {
namespace {

constexpr std::string_view kHistoryClipsLog = "larkspurnote_lib::commands";

}  // namespace

nlohmann::ordered_json get_clips(Database& db, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
    // A missing limit means 1000 and a missing offset 0; given values are passed on as they are.
    return list_live_clips(db, limit.value_or(kDefaultClipListLimit), offset.value_or(0));
}

nlohmann::ordered_json search_clips(Database& db, std::string_view query, std::optional<std::int64_t> limit) {
    return search_live_clips(db, query, limit.value_or(kDefaultClipListLimit));
}

nlohmann::ordered_json toggle_pin(Database& db, const EnqueueTrackingEvent& track, std::int64_t id) {
    const bool pinned = toggle_clip_pin(db, id);
    track("clip_pin_toggled", tracking_properties({{"is_pinned", pinned}}));
    return pinned;
}

nlohmann::ordered_json update_clip_text(Database& db, std::int64_t id, std::string_view text) {
    set_clip_text(db, id, text);
    return nullptr;
}

nlohmann::ordered_json delete_clip(Database& db, const ClipImageFiles& files, const EnqueueTrackingEvent& track,
                                   std::int64_t id) {
    tombstone_clip(db, id);
    // Must follow the tombstone: get_clip_image_path rebuilds a missing file from the stored
    // image, so the other order could bring the file back.
    files.remove_clip_image_files(id);
    track("clip_deleted", std::nullopt);
    return nullptr;
}

nlohmann::ordered_json clear_history(Database& db, const ClipImageFiles& files, const EnqueueTrackingEvent& track) {
    tombstone_unpinned_clips(db);
    // Takes the files of pinned clips too; those are made again from the database on request.
    files.cleanup_clip_image_files();
    track("history_cleared", std::nullopt);
    return nullptr;
}

nlohmann::ordered_json clear_all_clips(Database& db, const ClipImageFiles& files, const EmitToAll& emit) {
    const std::int64_t deleted = delete_all_clips(db);
    files.cleanup_clip_image_files();
    // The rows are gone by now, so a failed event is only logged and the count is still answered.
    try {
        emit("clipboard-changed", nullptr);
    } catch (const std::exception& error) {
        log_warn(kHistoryClipsLog, "[Clips] clipboard-changed after clearing every clip not sent: {}", error.what());
    }
    return fmt::format("Deleted {} clips", deleted);
}

}  // namespace larkspurnote
