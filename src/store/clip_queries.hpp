#pragma once
// Reads of many clips at once: a page of the panel's list, the live clips an export writes, a clip's stored formats.
#include "store/clips.hpp"
#include "store/sqlite.hpp"

#include <cstdint>
#include <vector>

namespace larkspurnote {

// Live clips, pinned first, then the newest last use first; a negative limit means no bound.
std::vector<ClipSummary> list_live_clips(Database& db, std::int64_t limit, std::int64_t offset);
// Live clips, oldest first, with their image bytes.
std::vector<ClipRow> load_live_clips(Database& db);
// The clip's stored formats, in the order they were stored.
std::vector<ClipRepresentation> load_clip_representations(Database& db, std::int64_t id);

}  // namespace larkspurnote
