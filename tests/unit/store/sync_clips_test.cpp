/*
 * Tests how clips are read for a sync push, looked up by hash or uuid, and written from remote
 * data. Rows are mostly planted and read back through the sqlite3 command, so a mistake in the
 * store code cannot hide itself by being made the same way in both directions. Deleted clips stay
 * in the table as flagged rows, and the tests follow them through queries, lookups and updates.
 */
#include "store/sync_clips.hpp"

#include "support/db_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace larkspurnote {
namespace {

using testing::sqlite3_cli;

class SyncClips : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir.path() / "larkspurnote.db"; }
    std::string cli(std::string_view sql) const { return sqlite3_cli(file(), sql); }

    // Must stay declared before db: members are built in order, and the initializer of db calls
    // file(), which reads dir. Destruction runs in reverse, so the database handle goes before its
    // folder.
    testing::TempDir dir;
    std::shared_ptr<Database> db = init_database(file());
};

// Each row appended to this needs 13 values in this order; id is left for the table to assign.
constexpr std::string_view kColumns =
    "INSERT INTO clips (uuid, content_type, text_content, image_data, content_hash, source_app, created_at, "
    "last_used_at, updated_at, use_count, is_pinned, is_deleted, device_id) VALUES ";

// Sorted, so the tests do not depend on the order in which the query returns rows.
std::vector<std::string> uuids_of(const std::vector<SyncClipRow>& rows) {
    std::vector<std::string> uuids;
    for (const auto& row : rows) uuids.push_back(row.uuid);
    std::sort(uuids.begin(), uuids.end());
    return uuids;
}

TEST_F(SyncClips, PushQueryTakesChangedTextAndHtmlRowsTombstonesIncluded) {
    cli(std::string(kColumns) +
        "('a', 'text', 'alpha', NULL, 'ha', 'Editor', 'c', 'l', '2026-01-02T00:00:00+00:00', 4, 1, 0, 'dev-a'),"
        "('b', 'html', 'beta', x'01', 'hb', NULL, 'c', 'l', '2026-01-02T00:00:00.5+00:00', 1, 0, 1, ''),"
        "('c', 'image', NULL, x'0102', 'hc', NULL, 'c', 'l', '2026-01-03T00:00:00+00:00', 1, 0, 0, ''),"
        "('d', 'file_path', '/x', NULL, 'hd', NULL, 'c', 'l', '2026-01-03T00:00:00+00:00', 1, 0, 0, ''),"
        "('e', 'text', 'old', NULL, 'he', NULL, 'c', 'l', '2026-01-01T00:00:00+00:00', 1, 0, 0, '');");

    // The bound is exclusive: a, stamped exactly at it, stays out, while b, half a second later,
    // comes in. As plain text b also sorts later, since '.' is above '+'. Rows c and d are newer
    // but of other kinds, and e is older.
    const auto rows = text_clips_changed_after(*db, "2026-01-02T00:00:00+00:00");
    ASSERT_EQ(uuids_of(rows), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(rows[0].image_data) << "the push never reads image bytes";
    EXPECT_TRUE(rows[0].is_deleted);
    EXPECT_EQ(rows[0].content_type, "html");

    const auto all = text_clips_changed_after(*db, "");
    ASSERT_EQ(uuids_of(all), (std::vector<std::string>{"a", "b", "e"}));
    const auto a = *std::find_if(all.begin(), all.end(), [](const auto& row) { return row.uuid == "a"; });
    EXPECT_EQ(a.text_content, "alpha");
    EXPECT_EQ(a.source_app, "Editor");
    EXPECT_EQ(a.use_count, 4);
    EXPECT_TRUE(a.is_pinned);
    EXPECT_EQ(a.device_id, "dev-a");

    // A row without its identity fails the whole query.
    cli("UPDATE clips SET device_id = NULL WHERE uuid = 'e';");
    EXPECT_THROW((void)text_clips_changed_after(*db, ""), DbError);
}

TEST_F(SyncClips, HashLookupPrefersTheLiveRowAndKeepsImageBytes) {
    cli(std::string(kColumns) +
        "('dead', 'text', 't', NULL, 'same', NULL, 'c', 'l', 'u', 1, 0, 1, ''),"
        "('live', 'image', NULL, x'0a0b', 'same', NULL, 'c', 'l', 'u', 1, 0, 0, ''),"
        "('gone', 'text', 't', NULL, 'only-dead', NULL, 'c', 'l', 'u', 1, 0, 1, '');");
    // The deleted row was stored first, so taking the first match by id would wrongly answer
    // "dead".
    EXPECT_EQ(find_sync_clip_by_hash(*db, "same")->uuid, "live");
    EXPECT_EQ(find_sync_clip_by_hash(*db, "same")->image_data, (Bytes{0x0a, 0x0b}));
    EXPECT_EQ(find_sync_clip_by_hash(*db, "only-dead")->uuid, "gone");
    EXPECT_FALSE(find_sync_clip_by_hash(*db, "none"));
    EXPECT_EQ(find_sync_clip_by_uuid(*db, "gone")->content_hash, "only-dead");
}

TEST_F(SyncClips, WritesOfMetadataAndRemoteClips) {
    // The clip is passed with image bytes and the deleted flag set, yet the row has a NULL image
    // and is_deleted 0. The initializer is positional and puts updated_at before last_used_at, the
    // reverse of SyncedMetadata below.
    insert_remote_clip(*db, {0, "r-1", "html", "plain", Bytes{1}, "h1", std::nullopt, "c1", "u1", "l1", 7, true, true,
                             "dev-b"});
    EXPECT_EQ(cli("SELECT uuid, content_type, text_content, image_data IS NULL, content_hash, source_app IS NULL, "
                  "created_at, updated_at, last_used_at, use_count, is_pinned, is_deleted, device_id FROM clips;"),
              "r-1|html|plain|1|h1|1|c1|u1|l1|7|1|0|dev-b\n");

    const SyncedMetadata metadata{false, 9, "l2", "u2", true};
    set_synced_metadata_by_uuid(*db, "r-1", metadata);
    set_synced_metadata_by_uuid(*db, "no-such-uuid", metadata);
    EXPECT_EQ(cli("SELECT is_pinned, use_count, last_used_at, updated_at, is_deleted, text_content FROM clips;"),
              "0|9|l2|u2|1|plain\n");
    // The row is flagged deleted at this point; the uuid lookup still finds it, and writing false
    // brings it back to life.
    set_synced_metadata(*db, find_sync_clip_by_uuid(*db, "r-1")->id, {true, 1, "l3", "u3", false});
    EXPECT_EQ(cli("SELECT is_pinned, use_count, last_used_at, updated_at, is_deleted FROM clips;"), "1|1|l3|u3|0\n");

    // A uuid already used, and a kind the table does not take, are refused.
    EXPECT_THROW(insert_remote_clip(*db, {0, "r-1", "text", "x", std::nullopt, "h2", std::nullopt, "c", "u", "l", 1, false, false, "d"}),
                 DbError);
    EXPECT_THROW(insert_remote_clip(*db, {0, "r-2", "video", "x", std::nullopt, "h3", std::nullopt, "c", "u", "l", 1, false, false, "d"}),
                 DbError);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM clips;"), "1\n");
}

}  // namespace
}  // namespace larkspurnote
