/*
 * Follows clipboard content from capture to stored row and on through lookup, use, editing,
 * purging and the change event. A CapturedClipboard becomes a new clip in new_clip_from_capture,
 * insert_clip stores it with its formats, and clip_summary_from_row reduces the row to what is
 * sent to windows. Results are read both through the store functions and with sqlite3_cli on the
 * same file, so that columns the functions do not return can be checked as well. Each database
 * test gets its own new file, so ids start at 1 and no rows carry over.
 */
#include "store/clips.hpp"

#include "support/db_test_support.hpp"
#include "base/digest.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace larkspurnote {
namespace {

using testing::sqlite3_cli;
using testing::TempDir;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

CapturedClipboard capture(CapturedPayload payload, std::vector<ClipRepresentation> representations = {}) {
    return CapturedClipboard{std::move(representations), std::move(payload)};
}

class ClipsTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_ / "larkspurnote.db"; }
    std::string cli(std::string_view sql) const { return sqlite3_cli(file(), sql); }

    // Equal texts give equal content hashes and are still stored as separate rows, which the hash
    // lookup test relies on.
    ClipRow insert_text(std::string_view text) {
        return insert_clip(*db_, new_clip_from_capture(capture(CapturedText{std::string(text)}), "Editor"));
    }

    // Must stay declared before db_: the initializer of db_ needs the folder through file(), and
    // members are destroyed in reverse order, so the fixture lets go of the database before the
    // folder is removed.
    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(file());
};

TEST(CaptureContentHash, HashesTheKindPrefixAndThePayload) {
    const Bytes png = {0x89, 'P', 'N', 'G'};
    // The prefix keeps equal bytes of different kinds apart: the text "abc" and the file path
    // "abc" must hash differently. Changing a prefix would stop new captures from matching the
    // hashes already stored.
    const struct {
        CapturedPayload payload;
        std::string expected;
    } cases[] = {
        {CapturedText{"abc"}, sha256_hex("text:abc")},
        {CapturedFilePaths{"abc"}, sha256_hex("filepath:abc")},
        {CapturedHtml{"<b>abc</b>", "abc"}, sha256_hex("html:<b>abc</b>")},
        {CapturedImage{png}, Sha256().update("image:").update(png).hex_digest()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture_content_hash(capture(c.payload)), c.expected);
    }
    // For HTML the markup alone is hashed. Two captures with the same markup but different plain
    // text count as the same content.
    EXPECT_EQ(capture_content_hash(capture(CapturedHtml{"<b>x</b>", "one"})),
              capture_content_hash(capture(CapturedHtml{"<b>x</b>", "two"})));
}

TEST(NewClipFromCapture, PutsEachKindInItsField) {
    const Bytes png = {1, 2, 3};
    const auto html = new_clip_from_capture(
        capture(CapturedHtml{"<i>hi</i>", "hi"}, {{"text/html", bytes_of("<i>hi</i>")}}), "Browser");
    EXPECT_EQ(html.content_type, ContentType::Html);
    // The plain text goes into text_content, while the markup itself is kept only as a
    // representation.
    EXPECT_EQ(html.text_content, "hi");
    EXPECT_FALSE(html.image_data);
    EXPECT_EQ(html.source_app, "Browser");
    ASSERT_EQ(html.representations.size(), 1u);
    EXPECT_EQ(html.representations[0].uti, "text/html");

    const auto image = new_clip_from_capture(capture(CapturedImage{png}), std::nullopt);
    EXPECT_EQ(image.content_type, ContentType::Image);
    EXPECT_FALSE(image.text_content);
    EXPECT_EQ(image.image_data, png);
    ClipRow empty_image;
    // has_image asks whether image data is present, not whether it has any bytes, so an empty but
    // set value still counts as an image.
    empty_image.image_data = Bytes{};
    EXPECT_TRUE(clip_summary_from_row(empty_image).has_image);

    const auto files = new_clip_from_capture(capture(CapturedFilePaths{"/a\n/b"}), std::nullopt);
    EXPECT_EQ(files.content_type, ContentType::FilePath);
    EXPECT_EQ(files.text_content, "/a\n/b");
}

TEST(ParseContentType, ExactNamesElseText) {
    // Names are matched exactly, including case, and an unknown name falls back to Text without an
    // error. The stored name is "file_path", although the hash prefix for the same kind is
    // "filepath:"; the two spellings are not interchangeable.
    const std::pair<const char*, ContentType> cases[] = {
        {"text", ContentType::Text},       {"html", ContentType::Html},   {"image", ContentType::Image},
        {"file_path", ContentType::FilePath}, {"HTML", ContentType::Text}, {"filepath", ContentType::Text},
        {"", ContentType::Text},
    };
    for (const auto& [text, type] : cases) {
        EXPECT_EQ(parse_content_type(text), type) << text;
    }
}

TEST(ClipSummaryJson, KeysInTheirFixedOrder) {
    ClipSummary summary{.id = 7, .content_type = ContentType::FilePath, .text_content = std::nullopt,
                        .has_image = false, .source_app = "Files", .created_at = "c", .last_used_at = "l",
                        .use_count = 3, .is_pinned = true};
    // ordered_json keeps keys in the order they were added, where the plain json type would sort
    // them. Missing text appears as null, not as an absent key.
    EXPECT_EQ(nlohmann::ordered_json(summary).dump(),
              R"({"id":7,"content_type":"file_path","text_content":null,"has_image":false,"source_app":"Files",)"
              R"("created_at":"c","last_used_at":"l","use_count":3,"is_pinned":true})");
}

TEST_F(ClipsTest, InsertStoresTheClipAndItsFormatsInListOrder) {
    auto clip = new_clip_from_capture(capture(CapturedHtml{"<p>x</p>", "x"}, {{"text/html", bytes_of("<p>x</p>")},
                                                                             {"text/plain", bytes_of("x")},
                                                                             {"text/rtf", bytes_of("{x}")}}),
                                      "Browser");
    const ClipRow row = insert_clip(*db_, clip);
    EXPECT_GT(row.id, 0);
    EXPECT_EQ(row.use_count, 1);
    EXPECT_FALSE(row.is_pinned);
    EXPECT_EQ(row.created_at, row.last_used_at);
    EXPECT_EQ(row.text_content, "x");

    // Ids grow with each insert, so ordering by id shows the order in which the formats were
    // stored.
    EXPECT_EQ(cli("SELECT uti FROM clip_representations ORDER BY id;"), "text/html\ntext/plain\ntext/rtf\n");
    // quote() tells an empty text, printed as '', from NULL. The expected line therefore reads: a
    // version 4 uuid, an empty device_id, updated_at equal to created_at, not deleted, kind html
    // and no image.
    const std::string stored = cli("SELECT uuid, quote(device_id), updated_at = created_at, is_deleted, "
                                   "content_type, quote(image_data) FROM clips;");
    EXPECT_TRUE(std::regex_match(
        stored, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\|''\\|1\\|0\\|html\\|NULL\n")))
        << stored;
    EXPECT_EQ(get_clip_by_id(*db_, row.id)->created_at, row.created_at);
}

TEST_F(ClipsTest, InsertIsAllOrNothing) {
    // One format named twice breaks the per-clip uniqueness of formats.
    auto clip = new_clip_from_capture(
        capture(CapturedText{"t"}, {{"text/plain", bytes_of("a")}, {"text/plain", bytes_of("b")}}), std::nullopt);
    // The second format can clash only once the clip row and the first format are in place, so the
    // two zero counts below prove that the earlier inserts were rolled back.
    EXPECT_THROW(insert_clip(*db_, clip), DbError);
    EXPECT_EQ(cli("SELECT (SELECT COUNT(*) FROM clips), (SELECT COUNT(*) FROM clip_representations);"), "0|0\n");
    // The connection went back clean: the next insert works.
    EXPECT_NO_THROW(insert_text("after"));
}

TEST_F(ClipsTest, FindByHashSeesLiveClipsOnlyAndTheLowestId) {
    const auto first = insert_text("same");
    const auto second = insert_text("same");
    // Two live clips share the hash, and the lower id wins. Marking the first as deleted hands the
    // lookup to the second, and with both marked nothing is found. Lookup by id ignores the mark,
    // so it still returns the first clip.
    EXPECT_EQ(find_clip_by_hash(*db_, first.content_hash)->id, first.id);
    cli("UPDATE clips SET is_deleted = 1 WHERE id = " + std::to_string(first.id) + ";");
    EXPECT_EQ(find_clip_by_hash(*db_, first.content_hash)->id, second.id);
    cli("UPDATE clips SET is_deleted = 1;");
    EXPECT_FALSE(find_clip_by_hash(*db_, first.content_hash));
    EXPECT_TRUE(get_clip_by_id(*db_, first.id));
    EXPECT_FALSE(get_clip_by_id(*db_, 999));
}

TEST_F(ClipsTest, MarkUsedBumpsCountAndTimes) {
    const auto clip = insert_text("x");
    cli("UPDATE clips SET last_used_at = '2000-01-01T00:00:00+00:00', updated_at = last_used_at;");
    mark_clip_used(*db_, clip.id);
    mark_clip_used(*db_, clip.id);
    mark_clip_used(*db_, 12345);  // no such clip: not an error
    // An insert starts the count at 1, so two uses make 3. The call with the unknown id changes no
    // row.
    EXPECT_EQ(get_clip_by_id(*db_, clip.id)->use_count, 3);
    EXPECT_EQ(cli("SELECT last_used_at > '2000', updated_at = last_used_at FROM clips;"), "1|1\n");
}

TEST_F(ClipsTest, UpdateImageStoresPlainDigestAndDropsTheStalePngFormat) {
    const Bytes old_png = {1, 1, 1};
    const Bytes new_png = {2, 2, 2};
    const auto clip = insert_clip(*db_, new_clip_from_capture(capture(CapturedImage{old_png},
                                                                      {{"image/png", old_png},
                                                                       {"text/html", bytes_of("<img>")}}),
                                                              std::nullopt));
    update_clip_image(*db_, new_png, clip.id);
    const auto row = get_clip_by_id(*db_, clip.id);
    EXPECT_EQ(row->image_data, new_png);
    // An edited image is stored under the digest of its bare bytes, without the "image:" prefix
    // that captures get. The old image/png format is dropped because it still holds the previous
    // picture; the other format stays.
    EXPECT_EQ(row->content_hash, sha256_hex(new_png));
    EXPECT_EQ(row->use_count, 1);
    EXPECT_EQ(cli("SELECT uti FROM clip_representations;"), "text/html\n");
    // A capture of the same bytes is hashed with its kind prefix and does not find the edited clip.
    EXPECT_FALSE(find_clip_by_hash(*db_, capture_content_hash(capture(CapturedImage{new_png}))));
}

TEST_F(ClipsTest, AnUnknownStoredKindReadsAsText) {
    cli("PRAGMA ignore_check_constraints = ON;"
        "INSERT INTO clips (content_type, text_content, content_hash, created_at, last_used_at, uuid) "
        "VALUES ('rtf', 'x', 'h', 't', 't', 'u');");
    const auto row = get_clip_by_id(*db_, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(nlohmann::ordered_json(clip_summary_from_row(*row))["content_type"], "text");
}

TEST_F(ClipsTest, PurgeDeletesOnlyTombstonesOlderThanTheCutoff) {
    cli("INSERT INTO clips (content_type, content_hash, created_at, last_used_at, uuid, is_deleted, updated_at) VALUES"
        " ('text', 'a', 't', 't', 'u1', 1, '2026-01-01T00:00:00+00:00'),"
        " ('image', 'b', 't', 't', 'u2', 1, '2026-01-09T23:59:59.999+00:00'),"
        " ('text', 'c', 't', 't', 'u3', 1, '2026-01-10T00:00:00+00:00'),"
        " ('text', 'd', 't', 't', 'u4', 0, '2025-01-01T00:00:00+00:00'),"
        " ('text', 'e', 't', 't', 'u5', 1, '2027-01-01T00:00:00+00:00');"
        "INSERT INTO clip_representations (clip_id, uti, data) VALUES (1, 'text/html', x'00');");
    // The cutoff is exclusive. Rows a and b are marked and older, so 2 are deleted, and the format
    // of clip 1 goes with it. Row c lies exactly on the cutoff and stays, d is old but live, and e
    // is newer.
    EXPECT_EQ(purge_tombstones(*db_, "2026-01-10T00:00:00+00:00"), 2u);
    EXPECT_EQ(cli("SELECT group_concat(content_hash) FROM clips; SELECT COUNT(*) FROM clip_representations;"),
              "c,d,e\n0\n");
    // With the old tombstones gone, a second run with the same cutoff finds nothing left to
    // delete.
    EXPECT_EQ(purge_tombstones(*db_, "2026-01-10T00:00:00+00:00"), 0u);
}

TEST_F(ClipsTest, ClipboardChangedCarriesTheSummaryAndReportsEmitFailures) {
    const auto summary = clip_summary_from_row(insert_text("hello"));
    std::vector<std::pair<std::string, std::string>> sent;
    const EmitToAll recorder = [&](std::string_view event, const nlohmann::ordered_json& payload) {
        sent.emplace_back(event, payload.dump());
    };
    EXPECT_TRUE(emit_clipboard_changed(recorder, summary).succeeded());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "clipboard-changed");
    EXPECT_EQ(sent[0].second, nlohmann::ordered_json(summary).dump());

    // An exception from the emitter must not reach the caller: it comes back as a failed status
    // that carries the exception's text.
    const EmitToAll broken = [](std::string_view, const nlohmann::ordered_json&) {
        throw std::runtime_error("window gone");
    };
    EXPECT_EQ(emit_clipboard_changed(broken, summary).error(), "window gone");
}

}  // namespace
}  // namespace larkspurnote
