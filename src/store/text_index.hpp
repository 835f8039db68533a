#pragma once
// A trigram index over the clip texts, so that a search for something rare does not read every stored text. It
// only ever narrows: every clip whose text contains the query is among the clips it names, and the search still
// applies its exact LIKE match to each of them. store/schema creates it with the triggers on `clips` that keep it up
// to date, whoever writes the table.
#include "store/sqlite.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// The index's table, for `rowid IN (SELECT rowid FROM ... WHERE ... MATCH ?)`.
inline constexpr std::string_view kClipTextIndexTable = "clip_text_index";

// Whether the index is there: start-up may have been unable to write it.
bool has_clip_text_index(Connection& connection);

// The MATCH expression naming every clip whose text may contain the query; an empty text when no stored text can
// contain it. None when the index cannot narrow this query (no valid UTF-8, or a NUL in it) or was never built
// (start-up could not write it): the caller scans.
std::optional<std::string> clip_text_match(Connection& connection, std::string_view query);

}  // namespace larkspurnote
