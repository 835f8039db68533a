#pragma once
// Named collections of clips: the bodies of the five collection commands. Database failures propagate as
// DbError, whose text is the command's error answer.
#include "store/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace larkspurnote {

inline constexpr std::int64_t kDefaultCollectionClipsLimit = 50;

// [[id, name], ...] ordered by name (byte order: upper case first).
nlohmann::ordered_json list_collections(Database& db);
// The new collection's id; a name in use fails on the unique constraint.
nlohmann::ordered_json create_collection(Database& db, std::string_view name);
// null, also when no collection had that id; its links go, its clips stay.
nlohmann::ordered_json delete_collection(Database& db, std::int64_t id);
// null; adding an existing link again changes nothing; unknown ids fail on the foreign keys.
nlohmann::ordered_json add_to_collection(Database& db, std::int64_t clip_id, std::int64_t collection_id);
// The collection's live clips as summaries, newest last use first.
nlohmann::ordered_json get_collection_clips(Database& db, std::int64_t collection_id,
                                            std::optional<std::int64_t> limit);

}  // namespace larkspurnote
