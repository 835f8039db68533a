#include "store/clip_search.hpp"

#include "store/clip_rows.hpp"
#include "store/text_index.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace larkspurnote {
namespace {

// Up to this many candidates from the text index are read and sorted; more are looked up along the list.
constexpr std::int64_t kFewCandidates = 2000;

}  // namespace

std::string escape_like_pattern(std::string_view query) {
    std::string escaped;
    escaped.reserve(query.size());
    for (const char c : query) {
        if (c == '\\' || c == '%' || c == '_') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::vector<ClipSummary> search_live_clips(Database& db, std::string_view text, std::int64_t limit, int scan_steps) {
    const std::string pattern = "%" + escape_like_pattern(text) + "%";
    auto connection = db.acquire();
    // Every plan below walks or sorts into the same order and applies the same LIKE to every row it answers; the
    // text index only decides which rows are worth reading.
    const auto select = [&](std::string_view from, std::string_view narrowing, const auto&... values) {
        auto query = connection->prepare(
            fmt::format("SELECT {} FROM {} WHERE {} text_content LIKE ? ESCAPE '\\' AND is_deleted = 0 {} LIMIT ?",
                        kClipSummaryColumns, from, narrowing, kLiveClipOrder));
        return read_clip_summaries(query.bind_all(values..., pattern, limit));
    };
    const auto match = clip_text_match(*connection, text);
    if (!match) {
        return select("clips", "");
    }
    if (match->empty()) {
        return {};
    }
    auto probe = connection->prepare(
        fmt::format("SELECT count(*) FROM (SELECT 1 FROM {0} WHERE {0} MATCH ? LIMIT ?)", kClipTextIndexTable));
    probe.bind_all(*match, kFewCandidates + 1).step();
    const std::int64_t candidates = probe.column_int64(0);
    if (candidates == 0) {
        return {};
    }
    if (candidates <= kFewCandidates) {
        return select(fmt::format("{0} CROSS JOIN clips ON clips.id = {0}.rowid", kClipTextIndexTable),
                      fmt::format("{} MATCH ? AND", kClipTextIndexTable), *match);
    }
    // Many candidates: walking the list in order usually reaches the limit soon. When it does not within the
    // budget, the walk goes on reading only the candidates' texts (the unary + keeps the list order's index in
    // charge; the candidates are only looked up).
    try {
        StepBudget budget(*connection, scan_steps);
        return select("clips", "");
    } catch (const DbError& error) {
        if (error.code() != SQLITE_INTERRUPT) {
            throw;
        }
    }
    return select("clips", fmt::format("+id IN (SELECT rowid FROM {0} WHERE {0} MATCH ?) AND", kClipTextIndexTable),
                  *match);
}

}  // namespace larkspurnote
