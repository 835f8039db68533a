#include "history/clips.hpp"

#include "store/text_index.hpp"
#include "base/digest.hpp"
#include "base/time_text.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace larkspurnote {
namespace {

// Ties go by id, the order the list's index keeps them in, so that every plan answers them alike.
constexpr std::string_view kLiveClipOrder = "ORDER BY is_pinned DESC, last_used_at DESC, id";
// Up to this many candidates from the text index are read and sorted; more are looked up along the list.
constexpr std::int64_t kFewCandidates = 2000;

}  // namespace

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

nlohmann::ordered_json search_clips(Database& db, std::string_view query, std::optional<std::int64_t> limit) {
    return search_clips_scanning_at_most(db, query, limit, kSearchScanSteps);
}

nlohmann::ordered_json search_clips_scanning_at_most(Database& db, std::string_view text,
                                                    std::optional<std::int64_t> limit, int scan_steps) {
    const std::string pattern = "%" + escape_like_pattern(text) + "%";
    const std::int64_t row_limit = limit.value_or(kDefaultClipListLimit);
    auto connection = db.acquire();
    // Every plan below walks or sorts into the same order and applies the same LIKE to every row it answers; the
    // text index only decides which rows are worth reading.
    const auto select = [&](std::string_view from, std::string_view narrowing, const auto&... values) {
        auto query = connection->prepare(
            fmt::format("SELECT {} FROM {} WHERE {} text_content LIKE ? ESCAPE '\\' AND is_deleted = 0 {} LIMIT ?",
                        kClipSummaryColumns, from, narrowing, kLiveClipOrder));
        return read_clip_summaries(query.bind_all(values..., pattern, row_limit));
    };
    const auto match = clip_text_match(*connection, text);
    if (!match) {
        return select("clips", "");
    }
    if (match->empty()) {
        return nlohmann::ordered_json::array();
    }
    auto probe = connection->prepare(
        fmt::format("SELECT count(*) FROM (SELECT 1 FROM {0} WHERE {0} MATCH ? LIMIT ?)", kClipTextIndexTable));
    probe.bind_all(*match, kFewCandidates + 1).step();
    const std::int64_t candidates = probe.column_int64(0);
    if (candidates == 0) {
        return nlohmann::ordered_json::array();
    }
    if (candidates <= kFewCandidates) {
        return select(fmt::format("{0} CROSS JOIN clips ON clips.id = {0}.rowid", kClipTextIndexTable),
                      fmt::format("{} MATCH ? AND", kClipTextIndexTable), *match);
    }
    // Many candidates: walking the list in order usually reaches the limit soon. When it does not within the
    // budget, the walk goes on reading only the candidates' texts (the unary + keeps the list order's index in
    // charge; the candidates are only looked up).
    try {
        StepBudget budget(*connection, scan_steps);
        return select("clips", "");
    } catch (const DbError& error) {
        if (error.code() != SQLITE_INTERRUPT) {
            throw;
        }
    }
    return select("clips", fmt::format("+id IN (SELECT rowid FROM {0} WHERE {0} MATCH ?) AND", kClipTextIndexTable),
                  *match);
}

nlohmann::ordered_json toggle_pin(Database& db, const EnqueueTrackingEvent& track, std::int64_t id) {
    const std::string now = now_rfc3339();
    bool pinned = false;
    {
        auto connection = db.acquire();
        auto flip = connection->prepare(
            "UPDATE clips SET is_pinned = NOT is_pinned, updated_at = ? WHERE id = ? RETURNING is_pinned");
        flip.bind_all(now, id);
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
    const std::string hash = Sha256().update("text:").update(text).hex_digest();
    auto connection = db.acquire();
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
            deleted = connection->changes();
            transaction.commit();
        }
        try {
            connection->exec("VACUUM");
        } catch (const DbError&) {
            // The rows are gone either way; the file shrinks at a later VACUUM.
        }
    }
    files.cleanup_clip_image_files();
    try {
        emit("clipboard-changed", nullptr);
    } catch (const std::exception&) {
    }
    return fmt::format("Deleted {} clips", deleted);
}

}  // namespace larkspurnote
