#include "account/sync_apply.hpp"

#include "base/digest.hpp"
#include "base/time_text.hpp"
#include "logging/logging.hpp"

#include <algorithm>

namespace larkspurnote {

namespace {

constexpr std::string_view kAccountSyncApplyLog = "larkspurnote_lib::sync";

SyncedMetadata metadata_of(const SyncClipRow& row) {
    return {row.is_pinned, row.use_count, row.last_used_at, row.updated_at, row.is_deleted};
}

SyncedMetadata metadata_of(const SyncClipItem& change) {
    return {change.is_pinned, change.use_count, change.last_used_at, change.updated_at, change.is_deleted};
}

const std::string& later(const std::string& local, const std::string& remote) {
    return remote > local ? remote : local;
}

// Opens the text and the source app of an encrypted change in place. False when the change cannot be applied:
// no keys for the account, or a text that does not open. A source app that does not open is dropped.
bool decrypt_change(const SyncManager& sync, std::string_view account_id, SyncClipItem& change) {
    bool opened = false;
    const bool had_keys = sync.use_keys(account_id, [&](const SyncKeys& keys) {
        if (change.text_content) {
            auto text = decrypt(keys, *change.text_content);
            if (text.failed()) {
                log_error(kAccountSyncApplyLog, "[Sync] Failed to decrypt text for {}: {}", change.uuid, text.error());
                return;
            }
            change.content_hash = sha256_hex(text.value());
            change.text_content = std::move(text.value());
        }
        if (change.source_app) {
            auto app = decrypt(keys, *change.source_app);
            if (app.failed()) {
                // What arrived is an envelope, not an application's name: it is not kept.
                log_error(kAccountSyncApplyLog, "[Sync] Failed to decrypt source_app for {}: {}", change.uuid, app.error());
                change.source_app.reset();
            } else {
                change.source_app = std::move(app.value());
            }
        }
        change.encrypted = false;
        opened = true;
    });
    if (!had_keys) log_error(kAccountSyncApplyLog, "[Sync] Received encrypted clip {} but no crypto available", change.uuid);
    return opened;
}

SyncClipRow row_of(SyncClipItem change) {
    SyncClipRow row;
    row.uuid = std::move(change.uuid);
    row.content_type = std::move(change.content_type);
    row.text_content = std::move(change.text_content);
    row.content_hash = std::move(change.content_hash);
    row.source_app = std::move(change.source_app);
    row.created_at = std::move(change.created_at);
    row.updated_at = change.updated_at.empty() ? now_rfc3339() : std::move(change.updated_at);
    row.last_used_at = std::move(change.last_used_at);
    row.use_count = change.use_count;
    row.is_pinned = change.is_pinned;
    row.device_id = std::move(change.device_id);
    return row;
}

// The local row a change belongs to: the one with its content hash, else the one with its identity (a clip whose
// text was edited on one side keeps its uuid but not its hash; inserting it again would be refused for good).
std::optional<SyncClipRow> local_row_for(Database& db, const SyncClipItem& change) {
    if (auto by_hash = find_sync_clip_by_hash(db, change.content_hash)) return by_hash;
    return find_sync_clip_by_uuid(db, change.uuid);
}

}  // namespace

SyncedMetadata merge_synced_metadata(const SyncedMetadata& local, const SyncedMetadata& remote) {
    SyncedMetadata merged;
    merged.is_pinned = local.is_pinned || remote.is_pinned;
    merged.use_count = std::max(local.use_count, remote.use_count);
    merged.last_used_at = later(local.last_used_at, remote.last_used_at);
    merged.updated_at = later(local.updated_at, remote.updated_at);
    if (merged.is_pinned) {
        merged.is_deleted = false;
    } else if (remote.updated_at < local.updated_at) {
        merged.is_deleted = local.is_deleted;
    } else {
        merged.is_deleted = remote.is_deleted;
    }
    return merged;
}

bool apply_server_change(Database& db, const SyncManager& sync, std::string_view account_id, SyncClipItem change) {
    if (change.encrypted && !decrypt_change(sync, account_id, change)) return false;
    if (change.content_type == "image" || change.content_type == "file_path") return true;
    try {
        if (const auto local = local_row_for(db, change)) {
            set_synced_metadata(db, local->id, merge_synced_metadata(metadata_of(*local), metadata_of(change)));
        } else if (!change.is_deleted) {
            insert_remote_clip(db, row_of(std::move(change)));
        }
        return true;
    } catch (const DbError& error) {
        log_error(kAccountSyncApplyLog, "[Sync] Failed to upsert remote clip {}: {}", change.uuid, error.what());
        return false;
    }
}

bool apply_merged_clip(Database& db, const MergedMeta& merged) {
    try {
        set_synced_metadata_by_uuid(
            db, merged.uuid,
            {merged.is_pinned, merged.use_count, merged.last_used_at, merged.updated_at, merged.is_deleted});
        return true;
    } catch (const DbError& error) {
        log_error(kAccountSyncApplyLog, "[Sync] Failed to apply merge for {}: {}", merged.uuid, error.what());
        return false;
    }
}

}  // namespace larkspurnote
