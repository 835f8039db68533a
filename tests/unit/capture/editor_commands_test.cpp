/*
 * Tests the commands behind the screenshot editor against a real database file, real files in a
 * temporary folder and a fake clipboard. The current screenshot entry decides what an edit does:
 * if it names a clip, saving replaces that clip's image and hash, drops its cached files and sends
 * an event; otherwise nothing is written. Copying takes its picture from the Base64 argument
 * instead, so it needs no entry. Results are checked from outside, through the sqlite3 and
 * sha256sum programs, rather than through the code under test.
 */
#include "capture/editor_commands.hpp"

#include "base/base64.hpp"
#include "base/image_codec.hpp"
#include "capture/editor_window.hpp"
#include "capture/fake_capture_windows.hpp"
#include "support/db_test_support.hpp"
#include "support/fakes/fake_clipboard_access.hpp"
#include "support/logged_lines.hpp"
#include "support/thrown_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::DatabaseCommands;
using testing::error_of;
using testing::FakeClipboardAccess;
using testing::run_command;
using testing::sqlite3_cli;
using testing::TempDir;

// A 3 x 2 picture of distinct opaque pixels, and its PNG.
std::vector<std::uint8_t> picture_pixels() {
    std::vector<std::uint8_t> rgba;
    // The red value is 40 * i, so it runs from 0 to 200 and fits a byte. Six different reds would
    // show up swapped rows or columns.
    for (std::uint8_t i = 0; i < 6; ++i) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(40 * i), 200, 7, 255});
    return rgba;
}
std::vector<std::uint8_t> picture_png() { return *encode_png(3, 2, picture_pixels()); }

class EditorCommandsTest : public ::testing::Test {
protected:
    // Saves bytes that are not a PNG at all, since saving does not look into them, and makes them
    // the current screenshot. value() throws if the save failed, so a test never goes on with an
    // old path.
    void make_current(std::optional<std::int64_t> clip_id) {
        const std::string bytes = "unedited capture";
        const std::vector<std::uint8_t> png(bytes.begin(), bytes.end());
        screenshot_ = save_capture_png([this] { return dir_ / "data"; }, &state_, png, clip_id).value();
    }
    // Throwing inside with() poisons the state for the rest of the test; there is no way back but
    // a new state object.
    void poison() {
        EXPECT_THROW(state_.with([](auto&) -> int { throw std::runtime_error("holder failed"); }),
                     std::runtime_error);
    }
    // Opens the database file from a separate process, so it sees only what the code under test
    // has committed.
    std::string cli(std::string_view sql) const { return sqlite3_cli(dir_ / "larkspurnote.db", sql); }
    // An empty name gives the folder itself.
    fs::path cached(std::string_view name) const { return dir_ / "data" / "clip-images-tmp" / name; }
    std::optional<std::int64_t> save(std::string_view data) {
        return save_edited_image(*db_, state_, files_, emit_, data);
    }

    // Declared first and so destroyed last: the database opened inside this folder is released by
    // the fixture before the folder goes.
    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_ / "larkspurnote.db");
    ClipImageFiles files_{[this] { return dir_ / "data"; }};
    ScreenshotState state_;
    fs::path screenshot_;
    std::vector<std::pair<std::string, std::string>> events_;
    // Records the payload as JSON text, so the number 42 is compared as "42".
    EmitToAll emit_ = [this](std::string_view event, const nlohmann::ordered_json& payload) {
        events_.emplace_back(event, payload.dump());
    };
};

TEST_F(EditorCommandsTest, TheScreenshotAndItsClipAreAnsweredFromTheCurrentEntry) {
    // Without a screenshot the path is an error, while the clip id is merely absent, just as for a
    // capture that belongs to no clip.
    EXPECT_EQ(error_of([&] { get_screenshot_path(state_); }), "No screenshot data");
    EXPECT_EQ(get_editor_clip_id(state_), std::nullopt);

    make_current(42);
    EXPECT_EQ(get_screenshot_path(state_), screenshot_.string());
    EXPECT_EQ(get_editor_clip_id(state_), 42);
    make_current(std::nullopt);
    EXPECT_EQ(get_editor_clip_id(state_), std::nullopt);

    // A Linux path may hold any bytes, but the answer must be valid UTF-8. The bad byte becomes
    // U+FFFD, so the returned text no longer names the file exactly.
    state_.with([](std::optional<ScreenshotEntry>& entry) { entry = ScreenshotEntry{1, "/tmp/shot-\xff.png"}; });
    EXPECT_EQ(get_screenshot_path(state_), "/tmp/shot-\uFFFD.png");
}

TEST_F(EditorCommandsTest, APoisonedStateFailsTheCommandsThatReadIt) {
    make_current(42);
    poison();
    const std::string poisoned = "poisoned lock: another task failed inside";
    EXPECT_EQ(error_of([&] { get_screenshot_path(state_); }), poisoned);
    EXPECT_EQ(error_of([&] { get_editor_clip_id(state_); }), poisoned);
    // The picture itself is good, so the poisoned state is the only reason to fail, and no event
    // may go out.
    EXPECT_EQ(error_of([&] { save(base64_encode(picture_png())); }), poisoned);
    EXPECT_TRUE(events_.empty());
}

TEST_F(EditorCommandsTest, AnEditOfAStoredCaptureReplacesTheClipImageAndDropsItsCachedFiles) {
    cli("INSERT INTO clips (id, content_type, image_data, content_hash, created_at, last_used_at) "
        "VALUES (42, 'image', X'89504E470D0A1A0A', 'old', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');");
    fs::create_directories(cached(""));
    std::ofstream(cached("clip-42.png")) << "old";
    // Both the full image and the thumbnail are planted, because a cached copy left behind would
    // go on showing the picture from before the edit.
    std::ofstream(cached("clip-42.thumb.png")) << "old";
    make_current(42);

    // Bad Base64 changes nothing.
    EXPECT_EQ(error_of([&] { save("a-b="); }), "Invalid symbol 45, offset 1.");
    EXPECT_EQ(cli("SELECT content_hash FROM clips WHERE id = 42;"), "old\n");

    const auto edited = picture_png();
    EXPECT_EQ(save(base64_encode(edited)), 42);
    const fs::path written = dir_ / "edited.png";
    std::ofstream(written, std::ios::binary).write(reinterpret_cast<const char*>(edited.data()),
                                                    static_cast<std::streamsize>(edited.size()));
    const auto digest = run_command("sha256sum '" + written.string() + "' | cut -d' ' -f1");
    // The stored hash is the SHA-256 of the PNG bytes in hex. Both programs end their output with
    // a line feed, so the two texts compare directly.
    EXPECT_EQ(cli("SELECT content_hash FROM clips WHERE id = 42;"), digest.output);
    const fs::path stored = dir_ / "stored.png";
    // writefile is a function of the sqlite3 shell, not of the library. It brings the blob out
    // byte for byte, with no detour through text.
    cli("SELECT writefile('" + stored.string() + "', image_data) FROM clips WHERE id = 42;");
    EXPECT_EQ(testing::read_bytes(stored), testing::read_bytes(written));
    EXPECT_FALSE(fs::exists(cached("clip-42.png")));
    EXPECT_FALSE(fs::exists(cached("clip-42.thumb.png")));
    EXPECT_EQ(events_, (decltype(events_){{"clip-image-updated", "42"}}));
    // The edit goes to the clip only; the capture file on disk keeps its unedited bytes.
    EXPECT_EQ(testing::read_bytes(screenshot_), "unedited capture");
}

TEST_F(EditorCommandsTest, AnEditOfACaptureThatIsNoClipWritesNothing) {
    cli("INSERT INTO clips (id, content_type, image_data, content_hash, created_at, last_used_at) "
        "VALUES (42, 'image', X'00', 'old', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');");
    // The first round has no current screenshot, the second has one without a clip id. Clip 42 is
    // in the table both times and must not be picked up.
    for (const bool with_screenshot : {false, true}) {
        if (with_screenshot) make_current(std::nullopt);
        EXPECT_EQ(save(base64_encode(picture_png())), std::nullopt);
    }
    EXPECT_EQ(cli("SELECT content_hash, hex(image_data) FROM clips;"), "old|00\n");
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(testing::read_bytes(screenshot_), "unedited capture");
}

TEST(CopyScreenshotToClipboard, PutsTheDecodedPictureOnTheClipboardAndTracksIt) {
    FakeClipboardAccess clipboard;
    std::vector<std::string> tracked;
    const EnqueueTrackingEvent track = [&](std::string_view event, std::optional<TrackingProperties> properties) {
        // Only the presence of properties is noted, so "screenshot_copied false" means an event
        // sent without any.
        tracked.push_back(fmt::format("{} {}", event, properties.has_value()));
    };
    copy_screenshot_to_clipboard(clipboard, track, base64_encode(picture_png()));
    EXPECT_EQ(clipboard.content().image, (ClipboardImage{3, 2, picture_pixels()}));
    EXPECT_EQ(tracked, std::vector<std::string>{"screenshot_copied false"});

    // One row for each stage that can fail: Base64, PNG, clipboard. In the first, the asterisk is
    // ASCII 42 at offset 5. A null data pointer stands for the good picture, so that only the
    // clipboard is left to fail.
    const struct {
        const char* data;
        std::optional<ClipboardError> clipboard_error;
        std::string error;
    } failures[] = {
        {"iVBOR*w0=", std::nullopt, "base64 decode failed: Invalid symbol 42, offset 5."},
        {"bm90IGEgcGljdHVyZQ==", std::nullopt, "PNG decode failed: "},
        {nullptr, ClipboardError{ClipboardError::Kind::Failed, "no display"}, "clipboard.set_image failed: no display"},
    };
    const std::string png = base64_encode(picture_png());
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.error);
        // Set afresh in each round and looked at again after the failure, to show that a failed
        // copy leaves the old clipboard content in place.
        clipboard.set_content({"kept", std::nullopt, {}});
        clipboard.fail_with(failure.clipboard_error);
        const std::string error = error_of([&] {
            copy_screenshot_to_clipboard(clipboard, track, failure.data ? std::string(failure.data) : png);
        });
        // rfind with position 0 tests for a prefix. The PNG row needs this, since the rest of its
        // message comes from the decoder.
        EXPECT_EQ(error.rfind(failure.error, 0), 0u) << error;
        clipboard.fail_with(std::nullopt);
        EXPECT_EQ(clipboard.content().text, "kept");
        // Still the one event from the successful copy above: a failure is not tracked.
        EXPECT_EQ(tracked.size(), 1u);
    }
}

// GoogleTest runs suites whose name ends in DeathTest before the others, which is why this one is
// not part of the suite above.
TEST(CopyScreenshotToClipboardDeathTest, LogsEachStepAndAFailureOnce) {
    const auto lines = testing::lines_logged_by([] {
        FakeClipboardAccess clipboard;
        const EnqueueTrackingEvent track = [](std::string_view, std::optional<TrackingProperties>) {};
        copy_screenshot_to_clipboard(clipboard, track, base64_encode(picture_png()));
        // The failure is both logged and thrown. It is swallowed here so that the lines can be
        // compared; the log must hold it once, as a warning and without an "ok" line.
        try {
            copy_screenshot_to_clipboard(clipboard, track, "ab$=");
        } catch (const std::runtime_error&) {
        }
    });
    const std::string prefix = " INFO larkspurnote_lib::screenshot: [Screenshot] copy_screenshot_to_clipboard: ";
    // The second call logs its length, 4, before decoding. The dollar sign is ASCII 36 at offset
    // 2, and the call stops there.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         prefix + fmt::format("b64_len={}", base64_encode(picture_png()).size()),
                         prefix + fmt::format("png_bytes={}", picture_png().size()),
                         prefix + "image 3x2",
                         prefix + "ok",
                         prefix + "b64_len=4",
                         " WARN larkspurnote_lib::screenshot: [Screenshot] copy_screenshot_to_clipboard: base64 decode "
                         "failed: Invalid symbol 36, offset 2.",
                     }));
}

TEST(CloseEditor, ClosesTheEditorAndPassesOnARefusal) {
    testing::Steps steps;
    testing::FakeCaptureWindows windows(steps);
    windows.open.insert(std::string(kEditorLabel));
    close_editor(windows);
    EXPECT_FALSE(windows.exists(kEditorLabel));
    windows.close_error = "the window manager refused";
    // The refusal comes back as the text of a thrown error, not as a returned status.
    EXPECT_EQ(error_of([&] { close_editor(windows); }), "the window manager refused");
}

TEST(TextRecognitionCommands, AnswerThatThereIsNoEngine) {
    TempDir dir;
    DatabaseCommands commands(init_database(dir / "larkspurnote.db"));
    // In these answers "=" marks a result and "!" an error. Any text is accepted as data and gives
    // an empty list, but the key itself is required.
    EXPECT_EQ(commands.call("ocr_available", "{}"), "=false");
    EXPECT_EQ(commands.call("recognize_text", R"({"data": "anything at all"})"), "=[]");
    EXPECT_EQ(commands.call("recognize_text", R"({})"),
              "!invalid args `data` for command `recognize_text`: command recognize_text missing required key data");
}

}  // namespace
}  // namespace larkspurnote
