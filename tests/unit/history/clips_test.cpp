/*
 * Checks the commands of the clip history, from listing and searching to editing, pinning,
 * deleting and clearing, on a real database file. The commands work through the fixture's
 * connection, while the sqlite3 program prepares rows in the same file and reads the results back,
 * so the outcome is seen from outside. Tracking and change events are collected as strings, and
 * image files lie in a temporary folder. Rows get ids from 1 in the order they are added, and the
 * tests rely on those numbers.
 */
#include "history/clips.hpp"

#include "store/clip_search.hpp"  // escape_like_pattern
#include "support/db_test_support.hpp"
#include "base/digest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

namespace larkspurnote {
namespace {

using testing::sqlite3_cli;
using testing::TempDir;

class ClipCommandsTest : public ::testing::Test {
protected:
    // Runs as a separate process, so it sees only what the commands have committed.
    std::string cli(std::string_view sql) const { return sqlite3_cli(dir_ / "larkspurnote.db", sql); }
    // Not created by the fixture; tests that need image files make it themselves and name them
    // after clip ids, as in clip-1.png.
    std::filesystem::path folder() const { return dir_ / "data" / "clip-images-tmp"; }

    // Rows written by the sqlite3 command: (text or NULL, image or not, pinned, deleted, last_used_at).
    void add_rows(std::string_view values) {
        // The last column fills both created_at and last_used_at. Every row gets the same hash
        // 'h', and updated_at starts as 'old', which later shows whether a command touched the
        // row. The values are pasted in as SQL, so a quote inside a text must already be doubled.
        cli(fmt::format("INSERT INTO clips (content_type, text_content, image_data, content_hash, created_at, "
                        "last_used_at, is_pinned, is_deleted, uuid, updated_at) SELECT CASE WHEN i IS NULL THEN "
                        "'text' ELSE 'image' END, t, i, 'h', l, l, p, d, lower(hex(randomblob(16))), 'old' "
                        "FROM (SELECT column1 AS t, column2 AS i, column3 AS p, column4 AS d, column5 AS l "
                        "FROM (VALUES {}));",
                        values));
    }
    static std::vector<std::string> texts(const nlohmann::ordered_json& summaries) {
        std::vector<std::string> out;
        for (const auto& summary : summaries) {
            // An image clip without text has a null here, on which get<std::string>() would throw.
            out.push_back(summary["text_content"].is_null() ? "<image>" : summary["text_content"].get<std::string>());
        }
        return out;
    }

    // Declared first because the database and the image files are built from its path; it is also
    // destroyed last, after the database handle.
    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_ / "larkspurnote.db");
    ClipImageFiles files_{[this] { return dir_ / "data"; }};
    std::vector<std::string> tracked_;
    EnqueueTrackingEvent track_ = [this](std::string_view event, std::optional<TrackingProperties> properties) {
        std::string line(event);
        if (properties) {
            // Values are dumped as JSON, so a boolean reads "is_pinned=true" and a string would
            // keep its quotes.
            for (const auto& [name, value] : *properties) line += " " + name + "=" + value.dump();
        }
        tracked_.push_back(line);
    };
    std::vector<std::string> emitted_;
    EmitToAll emit_ = [this](std::string_view event, const nlohmann::ordered_json& payload) {
        emitted_.push_back(std::string(event) + " " + payload.dump());
    };
};

TEST_F(ClipCommandsTest, ListIsLiveClipsPinnedFirstThenNewestWithoutImageBytes) {
    add_rows("('old', NULL, 0, 0, '2026-01-01T00:00:00+00:00'), ('new', NULL, 0, 0, '2026-01-03T00:00:00+00:00'),"
             "('pinned-old', NULL, 1, 0, '2025-01-01T00:00:00+00:00'), (NULL, x'89504e47', 0, 0, "
             "'2026-01-02T00:00:00+00:00'), ('gone', NULL, 1, 1, '2027-01-01T00:00:00+00:00')");
    const auto all = get_clips(*db_, std::nullopt, std::nullopt);
    // The pinned clip leads although it is the oldest. The deleted one is both pinned and newest
    // and still must not appear.
    EXPECT_EQ(texts(all), (std::vector<std::string>{"pinned-old", "new", "<image>", "old"}));
    // Comparing the whole dump fixes the order of the keys and shows that an image is reported
    // only by has_image, never by its bytes. The id is 4 because the image was the fourth row
    // added.
    EXPECT_EQ(all[2].dump(), fmt::format(R"({{"id":4,"content_type":"image","text_content":null,"has_image":true,)"
                                         R"("source_app":null,"created_at":"{0}","last_used_at":"{0}",)"
                                         R"("use_count":1,"is_pinned":false}})",
                                         "2026-01-02T00:00:00+00:00"));
    const struct {
        std::optional<std::int64_t> limit, offset;
        std::vector<std::string> want;
    } pages[] = {
        {0, std::nullopt, {}},
        {2, 1, {"new", "<image>"}},
        {std::nullopt, 4, {}},
        {-1, 3, {"old"}},  // a negative limit means no bound
    };
    // Four clips are live: offset 1 with limit 2 gives the second and third, and offset 4 is
    // already past the end.
    for (const auto& page : pages) {
        EXPECT_EQ(texts(get_clips(*db_, page.limit, page.offset)), page.want);
    }
}

TEST_F(ClipCommandsTest, ListsStopAtTheDefaultLimit) {
    // Adds 1005 rows. The padding to four digits makes text order equal number order, so '1005'
    // sorts as newest and the five oldest rows fall off at the limit of 1000.
    cli("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
        "INSERT INTO clips (content_type, text_content, content_hash, created_at, last_used_at, uuid) "
        "SELECT 'text', 'clip ' || i, 'h', 't', printf('%04d', i), 'u' || i FROM n;");
    const auto list = get_clips(*db_, std::nullopt, std::nullopt);
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list[0]["text_content"], "clip 1005");
    EXPECT_EQ(search_clips(*db_, "clip", std::nullopt).size(), 1000u);
    EXPECT_EQ(search_clips(*db_, "clip", 3).size(), 3u);
}

TEST_F(ClipCommandsTest, SearchEscapesLikeWildcardsTheSameWayTheSqliteCommandMatches) {
    add_rows("('50%', NULL, 0, 0, '1'), ('500', NULL, 0, 0, '2'), ('a_b', NULL, 0, 0, '3'), ('axb', NULL, 0, 0, '4'),"
             "('back\\slash', NULL, 0, 0, '5'), ('plain', NULL, 0, 0, '6'), ('HELLO', NULL, 0, 0, '7'),"
             "('ÉTÉ', NULL, 0, 0, '8'), ('été', NULL, 0, 0, '9'), (NULL, x'00', 0, 0, 'a'), ('50% gone', NULL, 0, 1, 'b')");
    // Unescaped, 50% would also match 500, and a_b would match axb. SQLite's LIKE ignores case for
    // ASCII letters only, so hello finds HELLO but été does not find ÉTÉ. The row without text
    // never matches, because LIKE on NULL yields NULL.
    const struct {
        std::string query;
        std::string escaped;
        std::vector<std::string> want;
    } cases[] = {
        {"50%", "50\\%", {"50%"}},
        {"a_b", "a\\_b", {"a_b"}},
        {"\\", "\\\\", {"back\\slash"}},
        {"hello", "hello", {"HELLO"}},
        {"été", "été", {"été"}},
        {"", "", {"été", "ÉTÉ", "HELLO", "plain", "back\\slash", "axb", "a_b", "500", "50%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(escape_like_pattern(c.query), c.escaped);
        const auto found = texts(search_clips(*db_, c.query, std::nullopt));
        EXPECT_EQ(found, c.want);
        // The same pattern through the sqlite3 command (quotes doubled for its SQL text).
        std::string quoted = c.escaped;
        // Inserting at the found quote moves the original one place on, so the search resumes two
        // places later and does not double the same quote again.
        for (std::size_t at = quoted.find('\''); at != std::string::npos; at = quoted.find('\'', at + 2)) {
            quoted.insert(at, 1, '\'');
        }
        std::string expected;
        for (const auto& text : found) expected += text + "\n";
        // Uses the same filter and order as the command should, so it compares the sequence of the
        // results as well as the matches.
        EXPECT_EQ(cli("SELECT text_content FROM clips WHERE text_content LIKE '%" + quoted +
                      "%' ESCAPE '\\' AND is_deleted = 0 ORDER BY is_pinned DESC, last_used_at DESC;"),
                  expected);
    }
}

TEST_F(ClipCommandsTest, TogglePinFlipsAndTracksOrAnswersNotFound) {
    add_rows("('a', NULL, 0, 1, '1')");
    EXPECT_EQ(toggle_pin(*db_, track_, 1), true);  // tombstones too, as asked
    EXPECT_EQ(toggle_pin(*db_, track_, 1), false);
    // The pattern wants four characters, a dash and a UTC offset at the end, so a match means that
    // 'old' was replaced by a timestamp.
    EXPECT_EQ(cli("SELECT is_pinned, updated_at LIKE '____-%+00:00' FROM clips;"), "0|1\n");
    try {
        toggle_pin(*db_, track_, 99);
        ADD_FAILURE() << "toggled a missing clip";
    } catch (const DbError& error) {
        EXPECT_STREQ(error.what(), "no rows returned by a query that expected to return at least one row");
    }
    // There are two events for three calls: the toggle that found no clip tracked nothing.
    EXPECT_EQ(tracked_, (std::vector<std::string>{"clip_pin_toggled is_pinned=true", "clip_pin_toggled is_pinned=false"}));
}

TEST_F(ClipCommandsTest, EditedTextIsHashedLikeACaptureAndDropsStaleTextFormats) {
    add_rows("('old plain', NULL, 1, 0, '2026-01-01T00:00:00+00:00')");
    cli("UPDATE clips SET content_type = 'html', source_app = 'Browser', use_count = 4;"
        "INSERT INTO clip_representations (clip_id, uti, data) VALUES (1, 'text/html', x'00'), (1, 'text/plain', x'00'),"
        " (1, 'text/plain;charset=utf-8', x'00'), (1, 'text/rtf', x'00');");
    EXPECT_TRUE(update_clip_text(*db_, 1, "new text").is_null());
    // An unknown id is no error and gets the same null answer as a successful edit.
    EXPECT_TRUE(update_clip_text(*db_, 42, "nobody").is_null());
    const auto capture = CapturedClipboard{{}, CapturedText{"new text"}};
    // Because the hashes agree, a later capture of this text can be recognised as the clip already
    // stored.
    EXPECT_EQ(find_clip_by_hash(*db_, capture_content_hash(capture))->id, 1);
    // The edit changes the text and updated_at but keeps type, source, use count, pin and
    // last_used_at, so the clip holds its place in the list. Of the four stored formats only
    // text/rtf remains.
    EXPECT_EQ(cli("SELECT content_type, text_content, source_app, use_count, is_pinned, last_used_at, "
                  "updated_at != 'old' FROM clips; SELECT group_concat(uti) FROM clip_representations;"),
              "html|new text|Browser|4|1|2026-01-01T00:00:00+00:00|1\ntext/rtf\n");
}

TEST_F(ClipCommandsTest, DeleteLeavesATextTombstoneWithoutImageOrFiles) {
    add_rows("('caption', x'89504e47', 0, 0, '1')");
    std::filesystem::create_directories(folder());
    // The third file belongs to another clip and has to survive the deletion of clip 1.
    for (const char* name : {"clip-1.png", "clip-1.thumb.png", "clip-2.png"}) std::ofstream(folder() / name) << "x";
    EXPECT_TRUE(delete_clip(*db_, files_, track_, 1).is_null());
    EXPECT_TRUE(delete_clip(*db_, files_, track_, 77).is_null());
    EXPECT_EQ(cli("SELECT is_deleted, text_content, image_data IS NULL, updated_at != 'old' FROM clips;"),
              "1|caption|1|1\n");
    EXPECT_TRUE(std::filesystem::exists(folder() / "clip-2.png"));
    EXPECT_FALSE(std::filesystem::exists(folder() / "clip-1.png"));
    EXPECT_FALSE(std::filesystem::exists(folder() / "clip-1.thumb.png"));
    // Deleting a clip that does not exist is tracked as well, unlike a failed pin toggle.
    EXPECT_EQ(tracked_, (std::vector<std::string>{"clip_deleted", "clip_deleted"}));
    EXPECT_EQ(get_clips(*db_, std::nullopt, std::nullopt).size(), 0u);
}

TEST_F(ClipCommandsTest, ClearHistoryKeepsPinnedClipsAndEarlierTombstones) {
    add_rows("('pinned', NULL, 1, 0, '1'), ('loose', x'00', 0, 0, '2'), ('earlier', NULL, 0, 1, '3')");
    std::filesystem::create_directories(folder());
    // This file carries the id of the pinned clip and is removed all the same: clearing drops
    // image files of kept clips too.
    std::ofstream(folder() / "clip-1.png") << "x";
    EXPECT_TRUE(clear_history(*db_, files_, track_).is_null());
    // Only the loose clip becomes a tombstone and gets a new updated_at; the pinned clip and the
    // earlier tombstone keep 'old'.
    EXPECT_EQ(cli("SELECT text_content, is_deleted, updated_at = 'old', image_data IS NULL FROM clips ORDER BY id;"),
              "pinned|0|1|1\nloose|1|0|1\nearlier|1|1|1\n");
    EXPECT_FALSE(std::filesystem::exists(folder() / "clip-1.png"));
    EXPECT_EQ(tracked_, std::vector<std::string>{"history_cleared"});
}

TEST_F(ClipCommandsTest, ClearAllDeletesEveryRowCountsTombstonesAndAnnouncesIt) {
    add_rows("('a', NULL, 0, 0, '1'), ('b', NULL, 1, 0, '2'), (NULL, x'00', 0, 0, '3'), ('d', NULL, 0, 1, '4'),"
             "('e', NULL, 0, 1, '5')");
    cli("INSERT INTO clip_representations (clip_id, uti, data) VALUES (1, 'text/html', x'00');"
        "INSERT INTO collections (name, created_at) VALUES ('kept', 't');"
        "INSERT INTO clip_collections VALUES (1, 1); INSERT INTO sync_state VALUES ('cursor', 'c');");
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "clip-3.png") << "x";
    // The count takes in the three live clips and the two tombstones.
    EXPECT_EQ(clear_all_clips(*db_, files_, emit_), "Deleted 5 clips");
    // Formats and collection memberships go with the clips, while the collection itself and the
    // sync state stay.
    EXPECT_EQ(cli("SELECT (SELECT COUNT(*) FROM clips), (SELECT COUNT(*) FROM clip_representations), "
                  "(SELECT COUNT(*) FROM clip_collections), (SELECT COUNT(*) FROM collections), "
                  "(SELECT COUNT(*) FROM sync_state); PRAGMA integrity_check;"),
              "0|0|0|1|1\nok\n");
    EXPECT_FALSE(std::filesystem::exists(folder() / "clip-3.png"));
    EXPECT_EQ(emitted_, std::vector<std::string>{"clipboard-changed null"});
    EXPECT_EQ(clear_all_clips(*db_, files_, emit_), "Deleted 0 clips");
}

TEST_F(ClipCommandsTest, ClearAllRemovesNothingWhenTheClipDeleteFails) {
    add_rows("('a', NULL, 0, 0, '1')");
    // The trigger makes every delete on clips fail, while a row in the dependent table could still
    // be removed.
    cli("INSERT INTO clip_representations (clip_id, uti, data) VALUES (1, 'text/html', x'00');"
        "CREATE TRIGGER refuse BEFORE DELETE ON clips BEGIN SELECT RAISE(ABORT, 'clips are locked'); END;");
    try {
        clear_all_clips(*db_, files_, emit_);
        ADD_FAILURE() << "cleared despite the failing delete";
    } catch (const DbError& error) {
        EXPECT_STREQ(error.what(), "clips are locked");
    }
    // The format row is still there, so a failure at the clips leaves no partial clearing behind,
    // and no change is announced either.
    EXPECT_EQ(cli("SELECT (SELECT COUNT(*) FROM clips), (SELECT COUNT(*) FROM clip_representations);"), "1|1\n");
    EXPECT_TRUE(emitted_.empty());
}

TEST_F(ClipCommandsTest, ListAndEditCommandsAnswerThroughTheDispatcher) {
    add_rows("('one', NULL, 0, 0, '1'), ('two', NULL, 0, 0, '2')");
    ::larkspurnote::testing::DatabaseCommands commands(db_);
    const auto call = [&](const std::string& name, const char* payload) { return commands.call(name, payload); };
    // A successful answer is its JSON behind an equals sign, which is why the next call drops the
    // first character before parsing.
    EXPECT_EQ(call("update_clip_text", R"({"id": 1, "text": "uno"})"), "=null");
    const auto listed = nlohmann::json::parse(call("get_clips", R"({"limit": null})").substr(1));
    ASSERT_EQ(listed.size(), 2u);
    // The edited clip still comes second, because editing does not renew last_used_at. The null
    // limit above counts as no limit given.
    EXPECT_EQ(listed[1]["text_content"], "uno");
    EXPECT_EQ(call("search_clips", R"({"query": "tw", "limit": 5})").find(R"("text_content":"two")") != std::string::npos,
              true);
}

}  // namespace
}  // namespace larkspurnote
