/*
 * Turns each collection command into one SQL statement on a connection borrowed from the pool, and
 * the outcome into the JSON answer. Values reach SQL as bound parameters; the one piece formatted
 * into the text is a column list constant. Statements are released before the connection they came
 * from, since they are created after it.
 */
#include "store/collections.hpp"

#include "store/clip_rows.hpp"
#include "base/time_text.hpp"

#include <fmt/format.h>

namespace larkspurnote {

nlohmann::ordered_json list_collections(Database& db) {
    auto connection = db.acquire();
    auto query = connection->prepare("SELECT id, name FROM collections ORDER BY name ASC");
    auto collections = nlohmann::ordered_json::array();
    while (query.step()) {
        collections.push_back(nlohmann::ordered_json::array({query.column_int64(0), query.column_text(1)}));
    }
    return collections;
}

nlohmann::ordered_json create_collection(Database& db, std::string_view name) {
    const std::string now = now_rfc3339();
    auto connection = db.acquire();
    auto insert = connection->prepare("INSERT INTO collections (name, created_at) VALUES (?, ?) RETURNING id");
    insert.bind_all(name, now);
    if (!insert.step()) {
        throw DbError(0, "the collection insert returned no id");
    }
    const std::int64_t id = insert.column_int64(0);
    // The id is read first because stepping on discards the row. Running to the end lets a failure
    // while finishing the insert throw here; the statement's destructor ignores what its reset
    // returns.
    insert.run();
    return id;
}

nlohmann::ordered_json delete_collection(Database& db, std::int64_t id) {
    db.acquire()->prepare("DELETE FROM collections WHERE id = ?").bind_all(id).run();
    return nullptr;
}

nlohmann::ordered_json add_to_collection(Database& db, std::int64_t clip_id, std::int64_t collection_id) {
    db.acquire()
        ->prepare("INSERT OR IGNORE INTO clip_collections (clip_id, collection_id) VALUES (?, ?)")
        .bind_all(clip_id, collection_id)
        .run();
    return nullptr;
}

nlohmann::ordered_json get_collection_clips(Database& db, std::int64_t collection_id,
                                            std::optional<std::int64_t> limit) {
    auto connection = db.acquire();
    auto query = connection->prepare(fmt::format(
        "SELECT {} FROM clips JOIN clip_collections ON clip_collections.clip_id = clips.id "
        "WHERE clip_collections.collection_id = ? AND clips.is_deleted = 0 ORDER BY clips.last_used_at DESC LIMIT ?",
        kClipSummaryColumns));
    // No limit given means 50 rows; zero yields an empty array, and SQLite treats a negative limit
    // as none.
    query.bind_all(collection_id, limit.value_or(kDefaultCollectionClipsLimit));
    return nlohmann::ordered_json(read_clip_summaries(query));
}

}  // namespace larkspurnote
