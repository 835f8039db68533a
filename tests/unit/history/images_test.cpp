/*
 * Exercises the image files made on request from clip rows: the full picture, its thumbnail, their
 * replacement when a clip's data changes, and their removal. The database and the data folder
 * share one temporary directory, so a test can alter rows through the sqlite3 command line or put
 * obstacles in the folder before calling the code. The path functions write files, the update
 * removes them and sends an event, and the next path request writes them again. Sent events are
 * kept as name and JSON text, so a test can also show that none went out.
 */
#include "history/images.hpp"

#include "support/db_test_support.hpp"
#include "support/thrown_text.hpp"
#include "base/base64.hpp"
#include "base/digest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

namespace larkspurnote {
namespace {

using testing::error_of;
using testing::run_command;
using testing::sqlite3_cli;
using testing::TempDir;

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Four bytes per pixel, all 0x80, so 1920x1080 takes 8,294,400 bytes. The cast makes the
// multiplication run in size_t. The encoder's result is dereferenced directly, so the size passed
// must be one it can encode.
Bytes solid_png(std::uint32_t width, std::uint32_t height) {
    return *encode_png(width, height, Bytes(static_cast<std::size_t>(width) * height * 4, 0x80));
}

class ClipImagesTest : public ::testing::Test {
protected:
    std::string cli(std::string_view sql) const { return sqlite3_cli(dir_ / "larkspurnote.db", sql); }
    std::filesystem::path folder() const { return dir_ / "data" / "clip-images-tmp"; }

    // The bytes are stored as given, which lets a test insert something that is no PNG. Images
    // added in one test share the hash "h" and are still expected to be separate rows.
    std::int64_t add_image(Bytes png) {
        NewClip clip;
        clip.content_type = ContentType::Image;
        clip.image_data = std::move(png);
        clip.content_hash = "h";
        clip.representations.push_back({"image/png", {1}});
        return insert_clip(*db_, std::move(clip)).id;
    }
    std::int64_t add_text() {
        NewClip clip;
        clip.text_content = "text";
        clip.content_hash = "t";
        return insert_clip(*db_, std::move(clip)).id;
    }

    // Must stay the first member: the database and the file helper are built from this path, and
    // reverse destruction releases them before the directory object goes.
    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_ / "larkspurnote.db");
    ClipImageFiles files_{[this] { return dir_ / "data"; }};
    std::vector<std::pair<std::string, std::string>> events_;
    EmitToAll emit_ = [this](std::string_view event, const nlohmann::ordered_json& payload) {
        events_.emplace_back(event, payload.dump());
    };
};

TEST(ThumbnailSize, FitsTheLongerSideAndKeepsAtLeastOnePixel) {
    // The longer side is cut to 480 and the other scaled with it: 1000x3000 gives 1000 * 480 /
    // 3000 = 160. For 481x2 the short side is 1.996 and must become 2, so truncating would fail;
    // for 10000x1 it is 0.048 and is lifted to 1.
    const struct {
        std::uint32_t width, height, thumb_width, thumb_height;
    } cases[] = {
        {1920, 1080, 480, 270}, {1000, 3000, 160, 480}, {481, 2, 480, 2}, {10000, 1, 480, 1}, {500, 500, 480, 480},
    };
    for (const auto& c : cases) {
        const auto size = thumbnail_size(c.width, c.height);
        EXPECT_EQ(size.width, c.thumb_width) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.thumb_height) << c.width << "x" << c.height;
    }
}

TEST_F(ClipImagesTest, ImagePathWritesTheStoredBytesOnceAndThenAnswersWithoutTheDatabase) {
    const Bytes png = solid_png(3, 3);
    const auto id = add_image(png);
    const std::string path = get_clip_image_path(*db_, files_, id);
    EXPECT_EQ(path, (folder() / ("clip-" + std::to_string(id) + ".png")).string());
    EXPECT_EQ(read_file(path), png);
    // With the row gone, a lookup would end in "clip ... not found", so the second call can
    // succeed just by finding the file already written.
    cli("DELETE FROM clips;");
    EXPECT_EQ(get_clip_image_path(*db_, files_, id), path);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);  // no temporary left behind
}

TEST_F(ClipImagesTest, ThumbnailsAreReducedPngsOrTheStoredBytesWhenSmallEnough) {
    // The longer side is exactly 480, the largest size that needs no reduction, so the file must
    // equal the stored bytes instead of being encoded again.
    const Bytes small = solid_png(480, 300);
    const auto small_id = add_image(small);
    EXPECT_EQ(read_file(get_clip_thumbnail_path(*db_, files_, small_id).get<std::string>()), small);

    const auto large_id = add_image(solid_png(1920, 1080));
    const std::string thumb = get_clip_thumbnail_path(*db_, files_, large_id);
    EXPECT_EQ(thumb, (folder() / ("clip-" + std::to_string(large_id) + ".thumb.png")).string());
    // Needs ImageMagick's identify on the PATH. An outside reader confirms format, size, depth and
    // channels; 1920x1080 divided by 4 is 480x270.
    const auto identified = run_command("identify -format '%m %wx%h %z-bit %[channels]' '" + thumb + "'");
    EXPECT_EQ(identified.output, "PNG 480x270 8-bit srgba");

    // An empty file at the path is not a thumbnail: it is made again.
    std::ofstream(thumb, std::ios::trunc).close();
    get_clip_thumbnail_path(*db_, files_, large_id);
    EXPECT_GT(std::filesystem::file_size(thumb), 0u);
}

TEST_F(ClipImagesTest, PathCommandsAnswerTheirErrorTexts) {
    const auto text_id = add_text();
    // Three bytes that no decoder accepts: inserting them works, and the failure appears when the
    // thumbnail is made.
    const auto broken_id = add_image(Bytes{'n', 'o', 't'});
    const auto image_id = add_image(solid_png(2, 2));
    // A directory stands where the image file should go, and the entry inside it keeps a plain
    // remove from clearing it. The directory must not pass for an image written earlier, so the
    // call has to reach the write and fail there.
    std::filesystem::create_directories(folder() / ("clip-" + std::to_string(image_id) + ".png") / "occupied");
    const auto image_path = folder() / ("clip-" + std::to_string(image_id) + ".png");

    const struct {
        std::function<void()> call;
        std::string error;
    } cases[] = {
        {[&] { get_clip_image_path(*db_, files_, 999); }, "clip 999 not found"},
        {[&] { get_clip_thumbnail_path(*db_, files_, 999); }, "clip 999 not found"},
        {[&] { get_clip_image_path(*db_, files_, text_id); }, fmt::format("clip {} has no image data", text_id)},
        {[&] { get_clip_thumbnail_path(*db_, files_, text_id); }, fmt::format("clip {} has no image data", text_id)},
        {[&] { get_clip_thumbnail_path(*db_, files_, broken_id); },
         fmt::format("decode/resize thumbnail for clip {}", broken_id)},
        {[&] { get_clip_image_path(*db_, files_, image_id); }, fmt::format("write {}: Is a directory", image_path.string())},
        {[&] { run_blocking_file_work([] { throw std::runtime_error("worker failed"); }); }, "join error: worker failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.call), c.error);
    }
}

TEST_F(ClipImagesTest, FolderErrorsNameTheirCause) {
    // No clip 1 exists here, yet the folder's error is expected and not "clip 1 not found": the
    // folder is resolved and created before the row is looked up.
    const ClipImageFiles unresolved([]() -> std::filesystem::path { throw std::runtime_error("no home"); });
    EXPECT_EQ(error_of([&] { get_clip_image_path(*db_, unresolved, 1); }), "resolve app local data dir: no home");
    std::ofstream(dir_ / "blocked") << "a file where the folder's parent should be";
    const ClipImageFiles blocked([this] { return dir_ / "blocked"; });
    EXPECT_EQ(error_of([&] { get_clip_thumbnail_path(*db_, blocked, 1); }),
              "create " + (dir_ / "blocked" / "clip-images-tmp").string() + ": Not a directory");
    // Removal and cleanup swallow folder trouble, unlike the path functions, which report it.
    EXPECT_NO_THROW(blocked.remove_clip_image_files(1));
    EXPECT_NO_THROW(blocked.cleanup_clip_image_files());
}

TEST_F(ClipImagesTest, UpdatingImageDataReplacesBytesFilesAndTellsThePages) {
    // 600 pixels exceed the 480 limit, so the thumbnail is a reduced file of its own, and two
    // files exist before the update.
    const auto id = add_image(solid_png(600, 600));
    const std::string thumb = get_clip_thumbnail_path(*db_, files_, id);
    get_clip_image_path(*db_, files_, id);
    const Bytes replacement = solid_png(2, 2);

    // In "Zh==" the last symbol 'h' (104) has value 33, binary 100001, and its low four bits would
    // be lost, so it is refused. '-' (45) belongs to the URL variant of the alphabet, five
    // characters leave one over, and "Zg" lacks its "==".
    for (const auto& [data, error] : std::vector<std::pair<std::string, std::string>>{
             {"Zh==", "Invalid last symbol 104, offset 1."},
             {"a-b=", "Invalid symbol 45, offset 1."},
             {"Zm9vY", "Invalid input length: 5"},
             {"Zg", "Invalid padding"}}) {
        EXPECT_EQ(error_of([&] { update_clip_image_data(*db_, files_, emit_, id, data); }), error);
    }
    // Decoding comes before any side effect, so bad input sends no event and leaves the existing
    // files in place.
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(std::filesystem::exists(thumb));

    EXPECT_TRUE(update_clip_image_data(*db_, files_, emit_, id, base64_encode(replacement)).is_null());
    EXPECT_EQ(get_clip_by_id(*db_, id)->image_data, replacement);
    EXPECT_EQ(get_clip_by_id(*db_, id)->content_hash, sha256_hex(replacement));
    // The update deletes the old files without writing new ones. The thumbnail request below
    // creates the file afresh, and 2x2 is small enough to be the replacement bytes themselves.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 0);
    EXPECT_EQ(events_, (decltype(events_){{"clip-image-updated", std::to_string(id)}}));
    EXPECT_EQ(read_file(get_clip_thumbnail_path(*db_, files_, id).get<std::string>()), replacement);

    // An id without a row is not checked: files go, the event is still sent.
    EXPECT_TRUE(update_clip_image_data(*db_, files_, emit_, 4242, base64_encode(replacement)).is_null());
    EXPECT_EQ(events_.back(), (std::pair<std::string, std::string>{"clip-image-updated", "4242"}));
}

TEST_F(ClipImagesTest, CleanupEmptiesTheFolderButKeepsSubfolders) {
    std::filesystem::create_directories(folder() / "keep");
    std::ofstream(folder() / "clip-1.png") << "x";
    std::ofstream(folder() / "clip-1.thumb.png") << "x";
    files_.cleanup_clip_image_files();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"keep"});
}

TEST(EmitClipImageUpdated, ReportsAFailedEmit) {
    const EmitToAll broken = [](std::string_view, const nlohmann::ordered_json&) {
        throw std::runtime_error("no windows");
    };
    // The emitter's exception is turned into an error value; if it escaped, this test would fail.
    EXPECT_EQ(emit_clip_image_updated(broken, 3).error(), "no windows");
}

}  // namespace
}  // namespace larkspurnote
