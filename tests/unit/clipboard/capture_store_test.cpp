/*
 * Feeds captured clips through store_captured_clip into a real database file and checks both the
 * stored rows and the side effects: the change event, the panel, the tracking events, the trim and
 * the purge. Rows are inspected through sqlite3_cli, apart from the database object under test.
 * The callbacks read and write fixture members, so a test can change a limit, a setting or the
 * clock between two captures and the next one sees it.
 */
#include "clipboard/capture_store.hpp"

#include "support/db_test_support.hpp"
#include "base/time_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using testing::sqlite3_cli;
using testing::TempDir;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Equal texts give clips the store treats as twins, so tests that want several rows need distinct
// texts.
NewClip text_clip(std::string text, std::optional<std::string> source = "Editor") {
    return new_clip_from_capture({{{"text/plain", bytes_of(text)}}, CapturedText{text}}, std::move(source));
}

class CaptureStoreTest : public ::testing::Test {
protected:
    std::string cli(std::string_view sql) const { return sqlite3_cli(dir_ / "larkspurnote.db", sql); }

    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_ / "larkspurnote.db");
    std::vector<nlohmann::ordered_json> emitted_;
    std::vector<nlohmann::json> events_;
    int panel_shown_ = 0;
    bool show_on_copy_ = false;
    std::uint64_t max_clips_ = 500;
    TombstonePurgeGate gate_;
    std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
    // Comes last because it refers to the members above. The settings and the clock are asked
    // through callbacks, so changing max_clips_ or now_ takes effect without rebuilding the store.
    CaptureStore store_{
        *db_,
        [this](std::string_view event, const nlohmann::ordered_json& payload) {
            EXPECT_EQ(event, "clipboard-changed");
            emitted_.push_back(payload);
        },
        [this] { return show_on_copy_; },
        [this] { return max_clips_; },
        [this] { ++panel_shown_; },
        [this](std::string_view name, nlohmann::json properties) {
            events_.push_back({{"name", name}, {"properties", std::move(properties)}});
        },
        gate_,
        [this] { return now_; },
    };
};

TEST_F(CaptureStoreTest, ANewClipIsStoredAnnouncedAndCounted) {
    show_on_copy_ = true;
    store_captured_clip(store_, text_clip("hello"));
    store_captured_clip(store_, text_clip("from nowhere", std::nullopt));

    // A clip without a source is stored as NULL, while its tracking event says "unknown".
    EXPECT_EQ(cli("SELECT text_content, ifnull(source_app, 'NULL'), (SELECT count(*) FROM clip_representations r "
                  "WHERE r.clip_id = c.id) FROM clips c ORDER BY id;"),
              "hello|Editor|1\nfrom nowhere|NULL|1\n");
    ASSERT_EQ(emitted_.size(), 2u);
    EXPECT_EQ(emitted_[0]["text_content"], "hello");
    EXPECT_EQ(emitted_[0]["content_type"], "text");
    EXPECT_EQ(panel_shown_, 2);
    EXPECT_EQ(events_, (std::vector<nlohmann::json>{
                           {{"name", "clip_captured"}, {"properties", {{"content_type", "text"}, {"source_app", "Editor"}}}},
                           {{"name", "clip_captured"},
                            {"properties", {{"content_type", "text"}, {"source_app", "unknown"}}}}}));
}

TEST_F(CaptureStoreTest, ALiveTwinIsOnlyMarkedUsed) {
    show_on_copy_ = true;
    store_captured_clip(store_, text_clip("twice"));
    store_captured_clip(store_, text_clip("twice"));
    // The second capture raises the use count of the existing row to 2 and stays silent: no event,
    // no tracking, no panel.
    EXPECT_EQ(cli("SELECT count(*), max(use_count) FROM clips;"), "1|2\n");
    EXPECT_EQ(emitted_.size(), 1u);
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_EQ(panel_shown_, 1);

    // A deleted twin does not count: the content is stored anew.
    cli("UPDATE clips SET is_deleted = 1;");
    store_captured_clip(store_, text_clip("twice"));
    EXPECT_EQ(cli("SELECT count(*), sum(is_deleted) FROM clips;"), "2|1\n");
    EXPECT_EQ(emitted_.size(), 2u);
}

TEST_F(CaptureStoreTest, AFailedInsertStoresAndAnnouncesNothing) {
    auto clip = text_clip("twice the same format");
    // A format given twice makes the insert fail at the representations. Both tables must be empty
    // afterwards, so the clip's own row may not stay behind.
    clip.representations.push_back(clip.representations.front());
    store_captured_clip(store_, std::move(clip));
    EXPECT_EQ(cli("SELECT count(*) FROM clips; SELECT count(*) FROM clip_representations;"), "0\n0\n");
    EXPECT_TRUE(emitted_.empty());
    EXPECT_TRUE(events_.empty());
}

TEST_F(CaptureStoreTest, TrimsUnpinnedLiveClipsBeyondTheLimit) {
    const struct {
        std::uint64_t max_clips;
        std::string left;  // text of the clips left, oldest first
    } cases[] = {
        {3, "pinned\nb\nc\nnew\n"},
        {1, "pinned\nnew\n"},
        {0, "pinned\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_clips);
        // SQLite enforces foreign keys per connection and has them off by default, so this one has
        // to switch them on for the representations to go with their clips.
        cli("PRAGMA foreign_keys = ON; DELETE FROM clips;");
        // A high limit during the set-up keeps these inserts from trimming one another.
        max_clips_ = 500;
        for (std::string_view text : {"pinned", "a", "b", "c", "deleted"}) {
            store_captured_clip(store_, text_clip(std::string(text)));
        }
        // Gives the clips an order of use that follows their ids, id 7 becoming
        // '2020-000007T00:00:00+00:00'. All of these sort as text before the present-day time of
        // the new clip, which makes it the most recent.
        cli("UPDATE clips SET is_pinned = 1 WHERE text_content = 'pinned';"
            "UPDATE clips SET is_deleted = 1 WHERE text_content = 'deleted';"
            "UPDATE clips SET last_used_at = '2020-' || printf('%06d', id) || 'T00:00:00+00:00';");
        emitted_.clear();
        max_clips_ = c.max_clips;
        store_captured_clip(store_, text_clip("new"));
        EXPECT_EQ(cli("SELECT text_content FROM clips WHERE is_deleted = 0 ORDER BY id;"), c.left);
        EXPECT_EQ(emitted_.size(), 1u) << "announced before the trim";
        // Trimmed clips must take their representations along.
        EXPECT_EQ(cli("SELECT count(*) FROM clip_representations WHERE clip_id NOT IN (SELECT id FROM clips);"),
                  "0\n");
    }
}

TEST(TombstonePurgeGate, OpensOncePerHour) {
    TombstonePurgeGate gate;
    const std::chrono::system_clock::time_point start{std::chrono::seconds(1'800'000'000)};
    const struct {
        std::chrono::seconds at;
        // Exactly 3600 s is still too early; it has to be more than an hour. The hour counts from
        // the last opening, so after 3601 s the next one is due at 7202 s.
        bool due;
    } cases[] = {{0s, true}, {0s, false}, {3600s, false}, {3601s, true}, {3602s, false}, {7202s, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(gate.due(start + c.at), c.due) << c.at.count();
    }
}

TEST_F(CaptureStoreTest, PurgesOldTombstonesAtTheFirstInsertThenHourly) {
    // Stores the clip live and then marks it deleted with a backdated time. The update finds it by
    // text, so each tombstone needs a text of its own.
    const auto tombstone = [&](std::string_view text, std::chrono::hours age) {
        store_captured_clip(store_, text_clip(std::string(text)));
        cli(fmt::format("UPDATE clips SET is_deleted = 1, updated_at = '{}' WHERE text_content = '{}';",
                        rfc3339_utc(now_ - age), text));
    };
    // The gate is already spent by these set-up inserts; a fresh one stands for the process start.
    tombstone("old", 31 * 24h);
    tombstone("recent", 29 * 24h);
    // Ages of 29 and 31 days lie on either side of the purge age. The second store shares
    // everything with the first except the gate.
    TombstonePurgeGate fresh;
    CaptureStore started{store_.db,        store_.emit,
                         store_.show_on_copy, store_.max_clips,
                         store_.show_main_window, store_.enqueue_tracking_event,
                         fresh,             store_.now};

    store_captured_clip(started, text_clip("first after start"));
    EXPECT_EQ(cli("SELECT group_concat(text_content) FROM clips WHERE is_deleted = 1;"), "recent\n");

    tombstone("old again", 31 * 24h);
    store_captured_clip(started, text_clip("within the hour"));
    // Both tombstones are still there, "old again" too, because the fresh gate opened at this same
    // clock time.
    EXPECT_EQ(cli("SELECT count(*) FROM clips WHERE is_deleted = 1;"), "2\n");

    // One second over the hour opens the gate again. The recent tombstone is then 29 days and an
    // hour old and still stays.
    now_ += 3601s;
    store_captured_clip(started, text_clip("an hour later"));
    EXPECT_EQ(cli("SELECT group_concat(text_content) FROM clips WHERE is_deleted = 1;"), "recent\n");
}

}  // namespace
}  // namespace larkspurnote
