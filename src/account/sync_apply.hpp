#pragma once
// How the changes the service hands back land in the clip table: the received clip decrypted, then merged into the
// local row with its content hash (or its identity) by fixed rules, or stored as a new clip; and the metadata the
// service merged, written as it came.
#include "account/sync_manager.hpp"
#include "account/sync_records.hpp"
#include "store/sqlite.hpp"
#include "store/sync_clips.hpp"

#include <string_view>

namespace larkspurnote {

// The merge of a local row and a received change. Times compare as texts; on a tie the local time stays and the
// received tombstone flag wins, unless the clip is pinned: a pinned clip is never a tombstone.
SyncedMetadata merge_synced_metadata(const SyncedMetadata& local, const SyncedMetadata& remote);

// True when the change counts as pulled (applied or passed over); false, after logging why, when it failed and the
// pass must ask for it again. `account_id` picks the keys that open an encrypted change.
bool apply_server_change(Database& db, const SyncManager& sync, std::string_view account_id, SyncClipItem change);

// True when the update ran, whether or not a row has that uuid; a failure is logged.
bool apply_merged_clip(Database& db, const MergedMeta& merged);

}  // namespace larkspurnote
