#pragma once
// The select lists of a whole clip row and of a clip summary, their readers, and the list's order: the store's
// queries name them here once, so every query answers rows in the same layout and the same order.
#include "store/clips.hpp"
#include "store/sqlite.hpp"

#include <string_view>
#include <vector>

namespace larkspurnote {

// The select list that yields a ClipSummary without reading image bytes; read rows with read_clip_summary.
inline constexpr std::string_view kClipSummaryColumns =
    "id, content_type, text_content, image_data IS NOT NULL AS has_image, source_app, created_at, last_used_at, "
    "use_count, is_pinned";
ClipSummary read_clip_summary(const Statement& row);
// Steps the query to its end.
std::vector<ClipSummary> read_clip_summaries(Statement& query);

// The select list of a whole ClipRow; read rows with read_clip_row.
inline constexpr std::string_view kClipRowColumns =
    "id, content_type, text_content, image_data, content_hash, source_app, created_at, last_used_at, use_count, "
    "is_pinned";
ClipRow read_clip_row(const Statement& row);

// The panel's order of live clips: pinned first, then the newest last use first. Ties go by id, the order the list's
// index keeps them in, so that every plan answers them alike.
inline constexpr std::string_view kLiveClipOrder = "ORDER BY is_pinned DESC, last_used_at DESC, id";

}  // namespace larkspurnote
