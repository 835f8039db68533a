#pragma once
// The clip rows as the sync engine reads and writes them: every column sync exchanges, the identity and the
// tombstone flag included. Failures propagate as DbError.
#include "store/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// One clips row, read by column name; a NULL where the row may have none fails the read of the whole query.
struct SyncClipRow {
    std::int64_t id = 0;
    std::string uuid;
    std::string content_type;
    std::optional<std::string> text_content;
    std::optional<Bytes> image_data;
    std::string content_hash;
    std::optional<std::string> source_app;
    std::string created_at;
    std::string updated_at;
    std::string last_used_at;
    std::int64_t use_count = 0;
    bool is_pinned = false;
    bool is_deleted = false;
    std::string device_id;
};

// What a merge decides for a row: the columns the devices agree on.
struct SyncedMetadata {
    bool is_pinned = false;
    std::int64_t use_count = 0;
    std::string last_used_at;
    std::string updated_at;
    bool is_deleted = false;
};

// The text and HTML rows whose updated_at sorts after `push_cursor`, tombstones included, without image bytes.
std::vector<SyncClipRow> text_clips_changed_after(Database& db, std::string_view push_cursor);

// The row with that content hash, a live one before a tombstone.
std::optional<SyncClipRow> find_sync_clip_by_hash(Database& db, std::string_view content_hash);
// The row with that identity.
std::optional<SyncClipRow> find_sync_clip_by_uuid(Database& db, std::string_view uuid);

void set_synced_metadata(Database& db, std::int64_t id, const SyncedMetadata& metadata);
// Every row with that identity; none matching is no error.
void set_synced_metadata_by_uuid(Database& db, std::string_view uuid, const SyncedMetadata& metadata);

// Stores a clip another device sent as a live row without image (its `id`, `image_data` and `is_deleted` are not
// read). Fails on a uuid already used and on a content type the table does not take.
void insert_remote_clip(Database& db, const SyncClipRow& clip);

}  // namespace larkspurnote
