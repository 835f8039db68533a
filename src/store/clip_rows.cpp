/*
 * Turns the row a statement stands on into a clip record, by column position alone. The numbers
 * follow kClipSummaryColumns and kClipRowColumns, so a column added or moved there needs the same
 * change here. The single-row readers do not step: the caller must have seen step() return true,
 * as the loop in read_clip_summaries does.
 */
#include "store/clip_rows.hpp"

namespace larkspurnote {

ClipSummary read_clip_summary(const Statement& row) {
    ClipSummary summary;
    summary.id = row.column_int64(0);
    summary.content_type = parse_content_type(row.column_text(1));
    summary.text_content = row.column_optional_text(2);
    // Column 3 is the 0 or 1 of the IS NOT NULL test here, but the image bytes themselves in
    // read_clip_row.
    summary.has_image = row.column_int64(3) != 0;
    summary.source_app = row.column_optional_text(4);
    summary.created_at = row.column_text(5);
    summary.last_used_at = row.column_text(6);
    summary.use_count = row.column_int64(7);
    summary.is_pinned = row.column_int64(8) != 0;
    return summary;
}

std::vector<ClipSummary> read_clip_summaries(Statement& query) {
    std::vector<ClipSummary> summaries;
    while (query.step()) {
        summaries.push_back(read_clip_summary(query));
    }
    return summaries;
}

ClipRow read_clip_row(const Statement& row) {
    ClipRow clip;
    clip.id = row.column_int64(0);
    clip.content_type = parse_content_type(row.column_text(1));
    clip.text_content = row.column_optional_text(2);
    clip.image_data = row.column_optional_blob(3);
    clip.content_hash = row.column_text(4);
    clip.source_app = row.column_optional_text(5);
    clip.created_at = row.column_text(6);
    clip.last_used_at = row.column_text(7);
    clip.use_count = row.column_int64(8);
    clip.is_pinned = row.column_int64(9) != 0;
    return clip;
}

}  // namespace larkspurnote
