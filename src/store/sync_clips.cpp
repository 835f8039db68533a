/*
 * Reads and writes clips rows on behalf of sync. The queries share one column list, whose image
 * slot is filled per query, and one reader that turns the current result row into a SyncClipRow.
 * Both metadata setters go through a single UPDATE that differs only in its key column, while the
 * insert has its own statement. Each call acquires a connection for itself, and no transaction is
 * opened here to span several calls.
 */
#include "store/sync_clips.hpp"

#include <fmt/format.h>

namespace larkspurnote {

namespace {

// The placeholder takes the expression selected as image_data: the column itself, or NULL to leave
// the bytes out. The alias keeps the column's name the same in both cases, so the reader finds it
// either way.
constexpr std::string_view kSyncColumns =
    "id, uuid, content_type, text_content, {} AS image_data, content_hash, source_app, created_at, updated_at, "
    "last_used_at, use_count, is_pinned, is_deleted, device_id";

// Both arguments become SQL text, so pass only literals; values belong in the ? marks of `rest`.
// The inner format must run first: "NULL" gives `NULL AS image_data`, and the outer one then sets
// the finished list before `rest`.
std::string select_sync_rows(std::string_view image_column, std::string_view rest) {
    return fmt::format("SELECT {} FROM clips {}", fmt::format(fmt::runtime(kSyncColumns), image_column), rest);
}

// Reads the columns by name, so the row does not depend on the select list's order.
class SyncRowReader {
public:
    explicit SyncRowReader(const Statement& query) : query_(query) {}

    SyncClipRow read() const {
        SyncClipRow row;
        row.id = integer("id");
        row.uuid = text("uuid");
        row.content_type = text("content_type");
        // The optional columns bypass the NULL check in required(); the constant NULL that the
        // changed-rows query selects as image_data depends on that.
        row.text_content = query_.column_optional_text(query_.column_index("text_content"));
        row.image_data = query_.column_optional_blob(query_.column_index("image_data"));
        row.content_hash = text("content_hash");
        row.source_app = query_.column_optional_text(query_.column_index("source_app"));
        row.created_at = text("created_at");
        row.updated_at = text("updated_at");
        row.last_used_at = text("last_used_at");
        row.use_count = integer("use_count");
        row.is_pinned = integer("is_pinned") != 0;
        row.is_deleted = integer("is_deleted") != 0;
        row.device_id = text("device_id");
        return row;
    }

private:
    int required(std::string_view name) const {
        const int column = query_.column_index(name);
        if (query_.column_is_null(column)) throw DbError(0, fmt::format("column {} is NULL", name));
        return column;
    }
    std::string text(std::string_view name) const { return query_.column_text(required(name)); }
    std::int64_t integer(std::string_view name) const { return query_.column_int64(required(name)); }

    // Held by reference: the statement must outlive the reader and stand on a row, after a step()
    // that returned true.
    const Statement& query_;
};

std::optional<SyncClipRow> first_sync_row(Database& db, std::string_view rest, std::string_view key) {
    // The connection is declared before the statement prepared on it, so it is destroyed after it.
    auto connection = db.acquire();
    auto query = connection->prepare(select_sync_rows("image_data", rest));
    query.bind_all(key);
    if (!query.step()) return std::nullopt;
    return SyncRowReader(query).read();
}

constexpr std::string_view kSetMetadata =
    "UPDATE clips SET is_pinned = ?, use_count = ?, last_used_at = ?, updated_at = ?, is_deleted = ? WHERE {} = ?";

// `column` is formatted into the SQL and must be a literal, while `key` is bound last, after the
// five SET values in their order. The acquired connection is a temporary that lives until the end
// of the whole expression, so it still exists when run() executes.
void set_metadata_where(Database& db, std::string_view column, const SyncedMetadata& metadata, auto key) {
    db.acquire()
        ->prepare(fmt::format(fmt::runtime(kSetMetadata), column))
        .bind_all(std::int64_t{metadata.is_pinned}, metadata.use_count, metadata.last_used_at, metadata.updated_at,
                  std::int64_t{metadata.is_deleted}, key)
        .run();
}

}  // namespace

std::vector<SyncClipRow> text_clips_changed_after(Database& db, std::string_view push_cursor) {
    auto connection = db.acquire();
    // updated_at is compared with a text cursor, so both need one format that sorts in time order.
    // The strict > leaves out a row exactly at the cursor, and without ORDER BY the rows come in
    // no promised order.
    auto query = connection->prepare(
        select_sync_rows("NULL", "WHERE content_type IN ('text', 'html') AND updated_at > ?"));
    query.bind_all(push_cursor);
    std::vector<SyncClipRow> rows;
    while (query.step()) rows.push_back(SyncRowReader(query).read());
    return rows;
}

std::optional<SyncClipRow> find_sync_clip_by_hash(Database& db, std::string_view content_hash) {
    // is_deleted is 0 for a live row and 1 for a tombstone, so ascending order puts the live one
    // first for LIMIT 1.
    return first_sync_row(db, "WHERE content_hash = ? ORDER BY is_deleted ASC LIMIT 1", content_hash);
}

std::optional<SyncClipRow> find_sync_clip_by_uuid(Database& db, std::string_view uuid) {
    return first_sync_row(db, "WHERE uuid = ? LIMIT 1", uuid);
}

void set_synced_metadata(Database& db, std::int64_t id, const SyncedMetadata& metadata) {
    set_metadata_where(db, "id", metadata, id);
}

void set_synced_metadata_by_uuid(Database& db, std::string_view uuid, const SyncedMetadata& metadata) {
    set_metadata_where(db, "uuid", metadata, uuid);
}

void insert_remote_clip(Database& db, const SyncClipRow& clip) {
    // Thirteen columns take eleven bound values, because image_data and is_deleted are the
    // literals NULL and 0; a new column must be added at the same place in all three lists.
    db.acquire()
        ->prepare(
            "INSERT INTO clips (uuid, content_type, text_content, image_data, content_hash, source_app, created_at, "
            "updated_at, last_used_at, use_count, is_pinned, is_deleted, device_id) "
            "VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?, 0, ?)")
        .bind_all(clip.uuid, clip.content_type, clip.text_content, clip.content_hash, clip.source_app,
                  clip.created_at, clip.updated_at, clip.last_used_at, clip.use_count, std::int64_t{clip.is_pinned},
                  clip.device_id)
        .run();
}

}  // namespace larkspurnote
