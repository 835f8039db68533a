/*
 * Checks named collections of clips: creating and listing them, linking clips, reading a
 * collection's clips and deleting it. The store functions answer in JSON values, which the tests
 * compare directly, while sqlite3_cli looks at the rows left in the same file. The last test sends
 * the same operations through the command dispatcher to fix payload keys and error texts. Each
 * test starts with an empty database, so the first collection has id 1.
 */
#include "store/collections.hpp"

#include "store/clips.hpp"
#include "support/db_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

using testing::sqlite3_cli;
using testing::TempDir;

class CollectionsTest : public ::testing::Test {
protected:
    std::string cli(std::string_view sql) const { return sqlite3_cli(dir_ / "larkspurnote.db", sql); }

    // Uses the text as the content hash too, so clips with different texts never share a hash. The
    // time is set by a separate UPDATE after the insert, which gives a test full control over the
    // sort order.
    std::int64_t add_clip(std::string_view text, std::string_view last_used_at) {
        NewClip clip;
        clip.text_content = std::string(text);
        clip.content_hash = std::string(text);
        const auto row = insert_clip(*db_, std::move(clip));
        db_->acquire()->prepare("UPDATE clips SET last_used_at = ? WHERE id = ?").bind_all(last_used_at, row.id).run();
        return row.id;
    }

    // Declared before db_ because the database file is opened inside this folder.
    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_ / "larkspurnote.db");
};

TEST_F(CollectionsTest, ListsPairsInByteOrderOfName) {
    EXPECT_EQ(list_collections(*db_).dump(), "[]");
    // Creation order gives b, A and a the ids 1, 2 and 3. Bytes put upper case first, so the list
    // runs A, a, b; a sort that ignores case could not guarantee A before a.
    for (const char* name : {"b", "A", "a"}) {
        create_collection(*db_, name);
    }
    EXPECT_EQ(list_collections(*db_).dump(), R"([[2,"A"],[3,"a"],[1,"b"]])");
}

TEST_F(CollectionsTest, NamesAreUniqueAndTakenAsGiven) {
    // Names are not trimmed and may be empty; uniqueness applies to the exact text.
    EXPECT_EQ(create_collection(*db_, " Work "), 1);
    EXPECT_EQ(create_collection(*db_, ""), 2);
    try {
        create_collection(*db_, " Work ");
        ADD_FAILURE() << "a second collection took the same name";
    } catch (const DbError& error) {
        EXPECT_STREQ(error.what(), "UNIQUE constraint failed: collections.name");
    }
    EXPECT_EQ(cli("SELECT COUNT(*), MIN(created_at) LIKE '____-__-__T%+00:00' FROM collections;"), "2|1\n");
}

TEST_F(CollectionsTest, LinksAreIdempotentAndCheckedAgainstBothTables) {
    const auto clip = add_clip("x", "2026-01-01T00:00:00+00:00");
    const auto collection = create_collection(*db_, "c").get<std::int64_t>();
    EXPECT_TRUE(add_to_collection(*db_, clip, collection).is_null());
    EXPECT_TRUE(add_to_collection(*db_, clip, collection).is_null());
    EXPECT_EQ(cli("SELECT COUNT(*) FROM clip_collections;"), "1\n");
    // One pair has a real clip with an unknown collection, the other the reverse. Ignoring a
    // repeated link must not also swallow these foreign key errors.
    for (const auto& [clip_id, collection_id] : {std::pair{clip, std::int64_t{99}}, std::pair{std::int64_t{99}, collection}}) {
        try {
            add_to_collection(*db_, clip_id, collection_id);
            ADD_FAILURE() << "linked a missing row";
        } catch (const DbError& error) {
            EXPECT_STREQ(error.what(), "FOREIGN KEY constraint failed");
        }
    }
}

TEST_F(CollectionsTest, ClipsOfACollectionAreLiveNewestFirstAndLimited) {
    const auto collection = create_collection(*db_, "c").get<std::int64_t>();
    for (int i = 0; i < 60; ++i) {
        // The two-digit seconds keep the order of the texts the same as the order of the times, so
        // c59 is the newest of the sixty.
        add_to_collection(*db_, add_clip("c" + std::to_string(i), fmt::format("2026-01-01T00:00:{:02}+00:00", i)),
                          collection);
    }
    const auto pinned_old = add_clip("pinned", "2025-01-01T00:00:00+00:00");
    cli("UPDATE clips SET is_pinned = 1 WHERE id = " + std::to_string(pinned_old) + ";");
    add_to_collection(*db_, pinned_old, collection);
    add_clip("outside", "2027-01-01T00:00:00+00:00");

    // Without a limit 50 clips come back, c59 down to c10. With a limit of 100 all 61 linked clips
    // appear, the sixty plus the pinned one, and the unlinked clip stays out.
    const auto fifty = get_collection_clips(*db_, collection, std::nullopt);
    ASSERT_EQ(fifty.size(), 50u);
    EXPECT_EQ(fifty[0]["text_content"], "c59");
    EXPECT_EQ(fifty[49]["text_content"], "c10");
    const auto all = get_collection_clips(*db_, collection, 100);
    ASSERT_EQ(all.size(), 61u);
    EXPECT_EQ(all[60]["text_content"], "pinned");  // pinned clips are not put first here

    cli("UPDATE clips SET is_deleted = 1 WHERE text_content = 'c59';");
    EXPECT_EQ(get_collection_clips(*db_, collection, 1)[0]["text_content"], "c58");
    // A clip marked as deleted disappears from the answer, but its link row remains, so the count
    // is still 61.
    EXPECT_EQ(cli("SELECT COUNT(*) FROM clip_collections;"), "61\n");
}

TEST_F(CollectionsTest, DeletingACollectionDropsItsLinksNotItsClips) {
    const auto clip = add_clip("x", "2026-01-01T00:00:00+00:00");
    const auto collection = create_collection(*db_, "c").get<std::int64_t>();
    add_to_collection(*db_, clip, collection);
    EXPECT_TRUE(delete_collection(*db_, collection).is_null());
    // Deleting an unknown id gives the same null answer as a real deletion, and asking for the
    // clips of a deleted collection gives an empty list.
    EXPECT_TRUE(delete_collection(*db_, 12345).is_null());
    EXPECT_EQ(get_collection_clips(*db_, collection, std::nullopt).dump(), "[]");
    EXPECT_EQ(cli("SELECT (SELECT COUNT(*) FROM clip_collections), (SELECT COUNT(*) FROM clips);"), "0|1\n");
}

TEST_F(CollectionsTest, CommandsAnswerThroughTheDispatcher) {
    ::larkspurnote::testing::DatabaseCommands commands(db_);
    const auto call = [&](const std::string& name, const char* payload) { return commands.call(name, payload); };
    // In the answers "=" is followed by the JSON result and "!" by the error text. Payload keys
    // are in camel case, as in clipId.
    EXPECT_EQ(call("create_collection", R"({"name": "Work"})"), "=1");
    EXPECT_EQ(call("create_collection", R"({"name": "Work"})"), "!UNIQUE constraint failed: collections.name");
    EXPECT_EQ(call("list_collections", "{}"), R"(=[[1,"Work"]])");
    EXPECT_EQ(call("add_to_collection", R"({"clipId": 5, "collectionId": 1})"), "!FOREIGN KEY constraint failed");
    EXPECT_EQ(call("get_collection_clips", R"({"collectionId": 1, "limit": null})"), "=[]");
    EXPECT_EQ(call("delete_collection", R"({"id": 1})"), "=null");
}

}  // namespace
}  // namespace larkspurnote
