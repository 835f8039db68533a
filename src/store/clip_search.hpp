#pragma once
// Text search over the live clips: every clip it answers passes a LIKE match on its text, in the list's order; the
// text index only decides which rows are worth reading.
#include "store/clips.hpp"
#include "store/sqlite.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// The query as a LIKE pattern body with backslash as the escape: \ -> \\, then % -> \%, then _ -> \_.
std::string escape_like_pattern(std::string_view query);

// How many virtual-machine steps a search for a frequent text spends walking the list and matching every text before
// it reads only the candidates the text index names: about 10,000 clips' worth.
inline constexpr int kSearchScanSteps = 100'000;

// Live clips whose text contains the query (ASCII letters in any case), in list order; a negative limit means no
// bound. The walk along the list is given up after scan_steps (at least 1) for the text index.
std::vector<ClipSummary> search_live_clips(Database& db, std::string_view query, std::int64_t limit,
                                           int scan_steps = kSearchScanSteps);

}  // namespace larkspurnote
