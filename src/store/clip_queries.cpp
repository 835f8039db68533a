/*
 * The two clip list queries take their columns from the shared select lists, so the positions that
 * the row readers use fit the rows. Each function keeps its connection until the last row is read
 * and returns records that own their text and bytes.
 */
#include "store/clip_queries.hpp"

#include "store/clip_rows.hpp"

#include <fmt/format.h>

namespace larkspurnote {

std::vector<ClipSummary> list_live_clips(Database& db, std::int64_t limit, std::int64_t offset) {
    auto connection = db.acquire();
    auto query = connection->prepare(fmt::format("SELECT {} FROM clips WHERE is_deleted = 0 {} LIMIT ? OFFSET ?",
                                                 kClipSummaryColumns, kLiveClipOrder));
    query.bind_all(limit, offset);
    return read_clip_summaries(query);
}

std::vector<ClipRow> load_live_clips(Database& db) {
    auto connection = db.acquire();
    auto query = connection->prepare(
        fmt::format("SELECT {} FROM clips WHERE is_deleted = 0 ORDER BY created_at ASC", kClipRowColumns));
    std::vector<ClipRow> rows;
    while (query.step()) rows.push_back(read_clip_row(query));
    return rows;
}

std::vector<ClipRepresentation> load_clip_representations(Database& db, std::int64_t id) {
    auto connection = db.acquire();
    auto query = connection->prepare("SELECT uti, data FROM clip_representations WHERE clip_id = ? ORDER BY id ASC");
    query.bind_all(id);
    std::vector<ClipRepresentation> representations;
    while (query.step()) {
        // A NULL in data becomes an empty format rather than a skipped one, so the result has one
        // entry for each stored row. An id without formats gives an empty list.
        representations.push_back({query.column_text(0), query.column_optional_blob(1).value_or(Bytes{})});
    }
    return representations;
}

}  // namespace larkspurnote
