/*
 * Reads and upserts single rows of the sync_state table, with key and value bound as parameters.
 */
#include "store/sync_state.hpp"

namespace larkspurnote {

std::optional<std::string> get_sync_state(Database& db, std::string_view key) {
    auto connection = db.acquire();
    auto query = connection->prepare("SELECT value FROM sync_state WHERE key = ?");
    query.bind_all(key);
    if (!query.step()) return std::nullopt;
    return query.column_text(0);
}

void set_sync_state(Database& db, std::string_view key, std::string_view value) {
    // ON CONFLICT(key) needs a unique constraint on that column; excluded.value is the value this
    // call tried to insert.
    db.acquire()
        ->prepare("INSERT INTO sync_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind_all(key, value)
        .run();
}

}  // namespace larkspurnote
