#pragma once
// The sync engine's small key-value store in the clip database: the device id and the two cursors. Failures
// propagate as DbError; callers decide whether they matter.
#include "store/sqlite.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kLastSyncCursorKey = "last_sync_cursor";
inline constexpr std::string_view kLastPushCursorKey = "last_push_cursor";

// The stored value as it is (an empty text included), or none when the key has no row.
std::optional<std::string> get_sync_state(Database& db, std::string_view key);
// Inserts the pair, or replaces the value of a key already there: one row per key.
void set_sync_state(Database& db, std::string_view key, std::string_view value);

}  // namespace larkspurnote
