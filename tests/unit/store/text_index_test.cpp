/*
 * Tests that clip search gives the same ids in the same order whether it uses the text index or
 * walks the table. A plain LIKE scan, written out in the fixture, is the reference, and the step
 * budget passed to the search steers which plan runs. Other tests change the clips table in many
 * ways and check that the index follows, and start up on a file that has a clips table but no
 * index.
 */
#include "store/text_index.hpp"

#include "store/clip_search.hpp"
#include "store/clips.hpp"
#include "support/db_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <climits>

namespace larkspurnote {
namespace {

using testing::sqlite3_cli;
using testing::TempDir;

using namespace std::string_literals;

std::string ids_of(const std::vector<ClipSummary>& summaries) {
    std::string out;
    for (const auto& summary : summaries) out += (out.empty() ? "" : ",") + std::to_string(summary.id);
    return out;
}

class ClipTextIndexTest : public ::testing::Test {
protected:
    // (text or none for an image, pinned, deleted, last_used_at)
    void add(std::optional<std::string> text, int pinned = 0, int deleted = 0, std::string last_used = "2026") {
        // Every row shares the hash 'h', but the uuid counts up from u0 so that each differs.
        // Image bytes are bound only when there is no text.
        auto connection = db_->acquire();
        connection
            ->prepare("INSERT INTO clips (content_type, text_content, image_data, content_hash, created_at, "
                      "last_used_at, is_pinned, is_deleted, uuid) VALUES (?, ?, ?, 'h', 't', ?, ?, ?, ?)")
            .bind_all(std::string(text ? "text" : "image"), text,
                      text ? std::nullopt : std::optional<Bytes>(Bytes{0x89, 0x50}), last_used,
                      std::int64_t{pinned}, std::int64_t{deleted}, fmt::format("u{}", next_uuid_++))
            .run();
    }

    // The ids the plain LIKE scan answers, ties in id order.
    std::vector<std::int64_t> scanned(const std::string& query) {
        auto connection = db_->acquire();
        // NOT INDEXED keeps the reference off the table's ordinary indexes. ESCAPE makes a
        // backslash take the next character literally, so a pattern holding 50\% matches "50%" but
        // not "500".
        auto select = connection->prepare(
            "SELECT id FROM clips NOT INDEXED WHERE text_content LIKE ? ESCAPE '\\' AND is_deleted = 0 "
            "ORDER BY is_pinned DESC, last_used_at DESC, id");
        select.bind_all("%" + escape_like_pattern(query) + "%");
        std::vector<std::int64_t> ids;
        while (select.step()) ids.push_back(select.column_int64(0));
        return ids;
    }

    static std::vector<std::int64_t> ids(const std::vector<ClipSummary>& summaries) {
        std::vector<std::int64_t> out;
        for (const auto& summary : summaries) out.push_back(summary.id);
        return out;
    }

    // Every plan (the text index at once, the walk with no budget, the default) answers what the scan answers.
    void expect_same_as_scan(const std::string& query) {
        SCOPED_TRACE(::testing::PrintToString(query));
        const auto want = scanned(query);
        for (const int steps : {1, INT_MAX}) {
            EXPECT_EQ(ids(search_live_clips(*db_, query, -1, steps)), want) << "steps " << steps;
        }
        // A limited search must be a prefix of the full answer. The min keeps the end iterator in
        // range when fewer than 3 rows match.
        const auto first = ids(search_live_clips(*db_, query, 3));
        EXPECT_EQ(first, std::vector<std::int64_t>(want.begin(), want.begin() + std::min<std::size_t>(3, want.size())));
    }

    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_ / "larkspurnote.db");
    int next_uuid_ = 0;
};

// SQLite's built-in LIKE folds case for ASCII only, so NEEDLE finds "needle" but ÉTÉ does not find
// "été". The s suffix keeps the bytes after the NUL in the query. The y followed by 38 x occurs
// nowhere: in the long row "needle" stands between the two runs.
const std::vector<std::string> kTrickyQueries = {
    "", "%", "_", "\\", "50%", "a_b", "%_", "A", "a", "b", "ab", "AB", "xab", "é", "É", "ÉT", "été", "ÉTÉ", "Ω",
    "🙂", "s 🙂", "\x01", "\x01\x01", "b\x01", "\"", "quote \"here\"", "AND", "NEAR(", "x*", "needle", "NEEDLE",
    "after", "before", "re\0af"s, "\xff", "zz", "no such text", std::string(40, 'y'), "y" + std::string(38, 'x'),
    "row 1", "many", "MANY ROW 20",
};

TEST_F(ClipTextIndexTest, EveryPlanAnswersWhatTheLikeScanAnswers) {
    for (const char* text : {"50%", "500", "a_b", "axb", "back\\slash", "HELLO", "ÉTÉ", "été", "ab", "xab", "b", "a",
                             "quote \"here\"", "AND OR NOT NEAR(x*)", "ends with 🙂", "Ωmega", "line\x01one"}) {
        add(text);
    }
    add("before\0after"s);  // LIKE reads up to the NUL
    add(std::string(5000, 'y') + "needle" + std::string(1000, 'x'));  // well past one page
    add(std::string(40, 'y'));
    add(std::nullopt);
    add("50% gone", 0, 1);
    add("pinned a_b", 1);
    // Even rows get 2027 and odd ones 2025, so within each group only the id decides. "MANY ROW
    // 20" matches 20, 200 to 209 and 2000 to 2099, 111 rows: the 56 even ones first, then the 55
    // odd.
    for (int i = 0; i < 2100; ++i) add(fmt::format("many row {}", i), 0, 0, i % 2 ? "2025" : "2027");  // ties

    for (const auto& query : kTrickyQueries) expect_same_as_scan(query);
}

TEST_F(ClipTextIndexTest, FollowsEveryChangeOfTheClipsTable) {
    add("alpha one");
    add("beta two");
    add("gamma three");
    add(std::nullopt);
    auto connection = db_->acquire();
    set_clip_text(*db_, 1, "delta four");
    // The next four statements cover a text that vanishes, an image row that gains one, an id that
    // moves from 3 to 10, and the removal of the moved row. An entry left under an old id or text
    // would show up as a difference from the scan.
    connection->exec("UPDATE clips SET text_content = NULL WHERE id = 2");
    connection->exec("UPDATE clips SET text_content = 'epsilon' WHERE id = 4");
    connection->exec("UPDATE clips SET id = 10 WHERE id = 3");
    connection->exec("DELETE FROM clips WHERE id = 10");
    insert_clip(*db_, NewClip{ContentType::Text, "zeta five", std::nullopt, "h", std::nullopt, {}});
    for (const char* query : {"alpha", "delta", "beta", "gamma", "epsilon", "zeta", "a", "ta"}) expect_same_as_scan(query);

    connection->exec("DELETE FROM clips");
    add("after clearing");
    for (const char* query : {"zeta", "after", "a"}) expect_same_as_scan(query);
    // This is a command to the full-text index, not a new row: it checks the index structure and
    // fails with an error if that is damaged.
    EXPECT_NO_THROW(connection->exec("INSERT INTO clip_text_index (clip_text_index) VALUES ('integrity-check')"));
}

TEST(ClipTextIndex, AStoredHistoryFromBeforeTheIndexIsIndexedOnceAtStartUp) {
    TempDir dir;
    const auto file = dir / "larkspurnote.db";
    // This older table lacks uuid and is_deleted, among others, so start-up has to bring it up to
    // date as well as fill the index.
    sqlite3_cli(file, R"sql(
CREATE TABLE clips (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content_type TEXT NOT NULL CHECK (content_type IN ('text', 'html', 'image', 'file_path')),
    text_content TEXT, image_data BLOB, content_hash TEXT NOT NULL, source_app TEXT, created_at TEXT NOT NULL,
    last_used_at TEXT NOT NULL, use_count INTEGER NOT NULL DEFAULT 1, is_pinned INTEGER NOT NULL DEFAULT 0);
INSERT INTO clips (content_type, text_content, content_hash, created_at, last_used_at) VALUES
    ('text', 'kept from before', 'h1', 't', '1'), ('text', 'Older text', 'h2', 't', '2');
)sql");
    auto db = init_database(file);
    init_database(file);  // a second start leaves the filled index alone
    EXPECT_EQ(ids_of(search_live_clips(*db, "before", -1, 1)), "1");
    // Both texts contain an o once case is ignored, and the later last_used_at puts row 2 first.
    EXPECT_EQ(ids_of(search_live_clips(*db, "o", -1, 1)), "2,1");
    // "fro" is only part of a word, in "from" of row 1, so the count of 1 shows that the index
    // matches inside words.
    EXPECT_EQ(sqlite3_cli(file, "PRAGMA integrity_check; SELECT count(*) FROM clip_text_index WHERE "
                                "clip_text_index MATCH '\"fro\"';"),
              "ok\n1\n");
}

}  // namespace
}  // namespace larkspurnote
