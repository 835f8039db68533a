/*
 * Answers the clip commands with SQL on a connection acquired for each call, and returns the
 * result as JSON. Deleting one clip or clearing the history keeps the rows as tombstones with
 * is_deleted set, which listing and searching filter out; clearing all clips removes the rows
 * themselves. The database change comes first, then image files, then events, so a failed update
 * or delete stops the call before files are touched or anything is announced.
 */
#include "clip_commands.hpp"

#include "digest.hpp"
#include "time_text.hpp"

#include <fmt/format.h>

namespace larkspurnote {
namespace {

constexpr std::string_view kLiveClipOrder = "ORDER BY is_pinned DESC, last_used_at DESC";

}  // namespace

// The backslash is escaped along with the two wildcards because the search names it as its ESCAPE
// character: 50%_a becomes 50\%\_a and matches only that literal text.
std::string escape_like_pattern(std::string_view query) {
    std::string escaped;
    escaped.reserve(query.size());
    for (const char c : query) {
        if (c == '\\' || c == '%' || c == '_') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

nlohmann::ordered_json get_clips(Database& db, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
    auto connection = db.acquire();
    auto query = connection->prepare(fmt::format("SELECT {} FROM clips WHERE is_deleted = 0 {} LIMIT ? OFFSET ?",
                                                 kClipSummaryColumns, kLiveClipOrder));
    query.bind_all(limit.value_or(kDefaultClipListLimit), offset.value_or(0));
    return read_clip_summaries(query);
}

nlohmann::ordered_json search_clips(Database& db, std::string_view text, std::optional<std::int64_t> limit) {
    // Empty text gives %%, which matches every live clip whose text_content is not null.
    const std::string pattern = "%" + escape_like_pattern(text) + "%";
    auto connection = db.acquire();
    auto query = connection->prepare(
        fmt::format("SELECT {} FROM clips WHERE text_content LIKE ? ESCAPE '\\' AND is_deleted = 0 {} LIMIT ?",
                    kClipSummaryColumns, kLiveClipOrder));
    query.bind_all(pattern, limit.value_or(kDefaultClipListLimit));
    return read_clip_summaries(query);
}

nlohmann::ordered_json toggle_pin(Database& db, const EnqueueTrackingEvent& track, std::int64_t id) {
    const std::string now = now_rfc3339();
    bool pinned = false;
    {
        // The inner block lets go of the connection before the event is tracked.
        auto connection = db.acquire();
        auto flip = connection->prepare(
            "UPDATE clips SET is_pinned = NOT is_pinned, updated_at = ? WHERE id = ? RETURNING is_pinned");
        flip.bind_all(now, id);
        // An unknown id updates no row and throws here, so no event is sent.
        if (!flip.step()) {
            throw DbError(0, "no rows returned by a query that expected to return at least one row");
        }
        pinned = flip.column_int64(0) != 0;
        flip.run();
    }
    track("clip_pin_toggled", tracking_properties({{"is_pinned", pinned}}));
    return pinned;
}

nlohmann::ordered_json update_clip_text(Database& db, std::int64_t id, std::string_view text) {
    const std::string now = now_rfc3339();
    // The hash is recomputed with the text so the two columns stay in step; for abc the hashed
    // input is text:abc.
    const std::string hash = Sha256().update("text:").update(text).hex_digest();
    auto connection = db.acquire();
    // Covers the new text and the removal of its old formats, so neither is stored without the
    // other.
    Transaction transaction(*connection);
    connection->prepare("UPDATE clips SET text_content = ?, content_hash = ?, updated_at = ? WHERE id = ?")
        .bind_all(text, hash, now, id)
        .run();
    // A paste writes stored formats; the old markup and text must not come back in place of the edited text.
    connection
        ->prepare("DELETE FROM clip_representations WHERE clip_id = ? "
                  "AND uti IN ('text/html', 'text/plain', 'text/plain;charset=utf-8')")
        .bind_all(id)
        .run();
    transaction.commit();
    return nullptr;
}

nlohmann::ordered_json delete_clip(Database& db, const ClipImageFiles& files, const EnqueueTrackingEvent& track,
                                   std::int64_t id) {
    const std::string now = now_rfc3339();
    // Tombstones travel to other devices for their text only; image bytes are never synced.
    db.acquire()
        ->prepare("UPDATE clips SET is_deleted = 1, updated_at = ?, image_data = NULL WHERE id = ?")
        .bind_all(now, id)
        .run();
    // An id that matches no row is not an error: the file removal and the event still follow.
    files.remove_clip_image_files(id);
    track("clip_deleted", std::nullopt);
    return nullptr;
}

nlohmann::ordered_json clear_history(Database& db, const ClipImageFiles& files, const EnqueueTrackingEvent& track) {
    const std::string now = now_rfc3339();
    db.acquire()
        ->prepare("UPDATE clips SET is_deleted = 1, updated_at = ?, image_data = NULL "
                  "WHERE is_pinned = 0 AND is_deleted = 0")
        .bind_all(now)
        .run();
    files.cleanup_clip_image_files();
    track("history_cleared", std::nullopt);
    return nullptr;
}

nlohmann::ordered_json clear_all_clips(Database& db, const ClipImageFiles& files, const EmitToAll& emit) {
    std::int64_t deleted = 0;
    {
        auto connection = db.acquire();
        {
            // Both deletes or neither: clips must not be left without their formats.
            Transaction transaction(*connection);
            connection->exec("DELETE FROM clip_representations");
            connection->exec("DELETE FROM clips");
            // Read straight after the second delete, since the count is that of the latest
            // statement: 12 formats and 5 clips give 5. Tombstones count too.
            deleted = connection->changes();
            transaction.commit();
        }
        // VACUUM cannot run inside a transaction, so the block above has to end first.
        try {
            connection->exec("VACUUM");
        } catch (const DbError&) {
            // The rows are gone either way; the file shrinks at a later VACUUM.
        }
    }
    files.cleanup_clip_image_files();
    // A failed notification is swallowed because the clips are already gone and the caller should
    // still get the count.
    try {
        emit("clipboard-changed", nullptr);
    } catch (const std::exception&) {
    }
    return fmt::format("Deleted {} clips", deleted);
}

}  // namespace larkspurnote
