#pragma once
// The clip list and edit commands: a page of the history, text search, pin, text edit, delete, clear history and
// clear everything. Failures are thrown (DbError and the like); their text is the command's answer.
#include "history/images.hpp"
#include "store/clips.hpp"
#include "store/sqlite.hpp"
#include "tracking/sink.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::int64_t kDefaultClipListLimit = 1000;

// Live clips, pinned first, then the newest last use first.
nlohmann::ordered_json get_clips(Database& db, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);
// Live clips whose text contains the query (ASCII letters in any case), in list order; no offset.
nlohmann::ordered_json search_clips(Database& db, std::string_view query, std::optional<std::int64_t> limit);
// The new pin flag; queues clip_pin_toggled.
nlohmann::ordered_json toggle_pin(Database& db, const EnqueueTrackingEvent& track, std::int64_t id);
// New text and its text: hash; the clip's stored text formats go with the old text.
nlohmann::ordered_json update_clip_text(Database& db, std::int64_t id, std::string_view text);
// Turns the clip into a tombstone (text kept for sync, image dropped), removes its files, queues clip_deleted.
nlohmann::ordered_json delete_clip(Database& db, const ClipImageFiles& files, const EnqueueTrackingEvent& track,
                                   std::int64_t id);
// Tombstones every unpinned live clip, empties the image folder, queues history_cleared.
nlohmann::ordered_json clear_history(Database& db, const ClipImageFiles& files, const EnqueueTrackingEvent& track);
// Deletes every clip row and format, compacts the file, empties the image folder, sends clipboard-changed (null).
// Answers "Deleted {} clips".
nlohmann::ordered_json clear_all_clips(Database& db, const ClipImageFiles& files, const EmitToAll& emit);

}  // namespace larkspurnote
