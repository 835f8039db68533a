#include "capture/overlay_commands.hpp"

#include "base/base64.hpp"
#include "capture/fake_capture_windows.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::FakeCaptureWindows;
using testing::Steps;
using testing::TempDir;

// A picture whose every pixel tells where it is, so a cut shows which part it took.
RgbaImage numbered_picture(int width, int height) {
    RgbaImage image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red holds x and green holds y, each cut to eight bits, so positions are unique only
            // up to 256 by 256. The pixel at (15, 6) is 15, 6, 7, 255.
            image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
        }
    }
    return image;
}

std::vector<std::uint8_t> png_of(const RgbaImage& image) {
    return encode_png(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), image.pixels)
        .value();
}

std::string base64_png(int width, int height) { return base64_encode(png_of(numbered_picture(width, height))); }

// A frozen 20 x 10 screenshot of clip 42 under an open overlay, with every seam of the commands recorded.
struct OverlayScene {
    OverlayScene() {
        // Saving makes the picture the current screenshot. It bypasses the callbacks of overlay(),
        // so `steps_` and `saved_clip_id_` are still empty when a test begins.
        frozen_ = capture(png_of(numbered_picture(20, 10)), 42);
        windows_.open = {"screenshot-overlay"};
    }

    // A failed save throws, so no test goes on with a scene that lacks its screenshot.
    fs::path capture(const std::vector<std::uint8_t>& png, std::optional<std::int64_t> clip_id) {
        auto saved = save_capture_png(resolver_, &screenshots_, png, clip_id);
        if (saved.failed()) throw std::runtime_error(saved.error());
        return saved.value();
    }
    std::optional<ScreenshotEntry> current() {
        return screenshots_.with([](const std::optional<ScreenshotEntry>& entry) { return entry; });
    }
    // An exception that leaves `with` poisons the holder, and commands that need the screenshot
    // then fail with kPoisonedLockText.
    void poison() {
        EXPECT_THROW(screenshots_.with([](auto&) -> int { throw std::runtime_error("holder failed"); }),
                     std::runtime_error);
    }
    bool overlay_hidden() const { return std::ranges::find(steps_, "hide screenshot-overlay") != steps_.end(); }

    // The callbacks refer to this scene, so the result must not outlive it. Each hook runs before
    // the work it is named for, which lets a test change the state while a command is under way.
    OverlayCapture overlay() {
        return {
            windows_,
            &screenshots_,
            seq_,
            [this](std::span<const std::uint8_t> bytes) {
                if (during_decode_) during_decode_();
                return decode_image(bytes);
            },
            [this](ClipboardImage picture) -> std::optional<ClipboardError> {
                if (during_write_) during_write_();
                // Checked after the hook and before the picture is stored, so a failed write
                // leaves `clipboard_` empty.
                if (write_error_) return ClipboardError{ClipboardError::Kind::Failed, *write_error_};
                clipboard_ = std::move(picture);
                return std::nullopt;
            },
            [this] { steps_.push_back("suppress watcher"); },
            [this](std::span<const std::uint8_t> png, std::optional<std::int64_t> clip_id) {
                saved_clip_id_ = clip_id;
                return save_capture_png(resolver_, &screenshots_, png, clip_id);
            },
            [this] {
                steps_.push_back("open editor");
                return editor_error_ ? Status::failure(*editor_error_) : Status::success();
            },
        };
    }
    // Passing no geometry stands for having no active selection.
    OverlayModeSwitch mode_switch(std::optional<ScreenGeometry> geometry = ScreenGeometry{1280, 720, 0, 0}) {
        return {windows_, &screenshots_, seq_, geometry,
                [this](std::chrono::milliseconds wait) { steps_.push_back(fmt::format("wait {}", wait.count())); }};
    }

    Steps steps_;
    FakeCaptureWindows windows_{steps_};
    TempDir dir_;
    LocalDataDirResolver resolver_ = [this] { return dir_.path(); };
    ScreenshotState screenshots_;
    std::atomic<std::uint64_t> seq_{5};
    fs::path frozen_;
    std::function<void()> during_decode_;
    std::function<void()> during_write_;
    std::optional<std::string> write_error_;
    std::optional<std::string> editor_error_;
    std::optional<ClipboardImage> clipboard_;
    // The outer optional tells whether a save was asked for at all; the inner one is the clip id
    // passed along, which may itself be absent.
    std::optional<std::optional<std::int64_t>> saved_clip_id_;
};

class OverlayCommandsTest : public ::testing::Test, public OverlayScene {};

TEST_F(OverlayCommandsTest, RejectedConfirmsAnswerTheirTextAndLeaveTheOverlayOpen) {
    struct Case {
        const char* what;
        std::string data;
        std::uint32_t width;
        std::uint32_t height;
        std::string error;  // a text ending in ": " is a prefix
        std::function<void(OverlayScene&)> before;
    };
    const std::string png = base64_png(20, 10);
    // "Zh==" decodes to one byte but leaves a bit set that the padding should make zero; "Zg==" is
    // the canonical form. A data URL fails because its colon is not in the base64 alphabet. The
    // last two cases send a valid picture and damage the stored screenshot instead.
    const std::vector<Case> cases{
        {"a data URL", "data:image/png;base64," + png, 20, 10, "base64 decode failed: ", nullptr},
        {"non-canonical padding", "Zh==", 20, 10, "base64 decode failed: ", nullptr},
        {"an empty payload", "", 20, 10, "empty overlay confirm payload", nullptr},
        {"zero width", png, 0, 10, "empty overlay confirm payload", nullptr},
        {"a PNG one pixel narrower", base64_png(19, 10), 20, 10,
         "overlay confirm size mismatch: decoded 19x10, claimed 20x10", nullptr},
        {"bytes that are no image", base64_encode(std::string_view("not a picture")), 20, 10, "PNG decode failed: ",
         nullptr},
        {"no current screenshot", png, 20, 10, "No screenshot data",
         [](OverlayScene& test) {
             test.screenshots_.with([](std::optional<ScreenshotEntry>& entry) { entry.reset(); });
         }},
        {"a poisoned lock", png, 20, 10, kPoisonedLockText, [](OverlayScene& test) { test.poison(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own scene, because some of them clear or poison the stored
        // screenshot.
        OverlayScene test;
        if (c.before) c.before(test);
        const Status confirmed = confirm_overlay_capture(test.overlay(), c.data, c.width, c.height, false);
        ASSERT_TRUE(confirmed.failed());
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(confirmed.error().starts_with(c.error)) << confirmed.error();
            // A prefix must be followed by some detail from the decoder, whose exact words are
            // left open.
            EXPECT_GT(confirmed.error().size(), c.error.size());
        } else {
            EXPECT_EQ(confirmed.error(), c.error);
        }
        // These look at the steps, the clipboard and the disk, not at the holder, so they also
        // work after it has been poisoned.
        EXPECT_FALSE(test.overlay_hidden());
        EXPECT_FALSE(test.clipboard_);
        EXPECT_TRUE(fs::exists(test.frozen_));
    }
}

TEST_F(OverlayCommandsTest, ConfirmWithoutTheEditorCopiesHidesAndDropsTheFrozenScreenshot) {
    ASSERT_TRUE(confirm_overlay_capture(overlay(), base64_png(20, 10), 20, 10, false).succeeded());

    ASSERT_TRUE(clipboard_);
    EXPECT_EQ(clipboard_->width, 20u);
    EXPECT_EQ(clipboard_->rgba, numbered_picture(20, 10).pixels);
    EXPECT_EQ(steps_, (Steps{"suppress watcher", "hide screenshot-overlay",
                             "emit screenshot-overlay screenshot-overlay-clear null"}));
    EXPECT_FALSE(current());
    EXPECT_FALSE(fs::exists(frozen_));
    // The scene starts at 5. A finished confirm raises the number itself, so another confirm still
    // under way would count as superseded.
    EXPECT_EQ(seq_.load(), 6u);
}

TEST_F(OverlayCommandsTest, ConfirmWithoutTheEditorLeavesANewerScreenshotAlone) {
    fs::path newer;
    // Saved without a new session, so the confirm is not superseded and reaches its clean-up.
    during_write_ = [&] { newer = capture(png_of(numbered_picture(4, 4)), std::nullopt); };

    ASSERT_TRUE(confirm_overlay_capture(overlay(), base64_png(20, 10), 20, 10, false).succeeded());

    ASSERT_TRUE(current());
    // The clean-up may drop only the screenshot the confirm began with. By then a newer one is
    // current, so both its entry and its file must stay.
    EXPECT_EQ(current()->path, newer);
    EXPECT_TRUE(fs::exists(newer));
}

TEST_F(OverlayCommandsTest, ANewSelectionDuringTheDecodeSupersedesTheConfirmBeforeTheClipboard) {
    // Raised just before the decode, so the confirm has to compare the number again afterwards. It
    // fails before it even suppresses the watcher.
    during_decode_ = [this] { ++seq_; };
    const Status confirmed = confirm_overlay_capture(overlay(), base64_png(20, 10), 20, 10, true);
    ASSERT_TRUE(confirmed.failed());
    EXPECT_EQ(confirmed.error(), "No screenshot data");
    EXPECT_FALSE(clipboard_);
    EXPECT_TRUE(steps_.empty());
}

TEST_F(OverlayCommandsTest, ANewSelectionDuringTheWriteKeepsTheClipboardButCommitsNothing) {
    during_write_ = [this] { ++seq_; };
    const Status confirmed = confirm_overlay_capture(overlay(), base64_png(20, 10), 20, 10, false);
    ASSERT_TRUE(confirmed.failed());
    EXPECT_EQ(confirmed.error(), "No screenshot data");
    // The number is raised inside the write callback, which then still stores the picture. A
    // clipboard write cannot be taken back, so only the steps after it are held back: the overlay
    // stays and the file is kept.
    EXPECT_TRUE(clipboard_);
    EXPECT_FALSE(overlay_hidden());
    EXPECT_TRUE(fs::exists(frozen_));
}

TEST_F(OverlayCommandsTest, AFailedClipboardWriteFailsAPlainConfirmButStillOpensTheEditor) {
    write_error_ = "owner vanished";
    const Status plain = confirm_overlay_capture(overlay(), base64_png(20, 10), 20, 10, false);
    ASSERT_TRUE(plain.failed());
    EXPECT_EQ(plain.error(), "clipboard set_image failed: owner vanished");
    EXPECT_FALSE(overlay_hidden());
    // The failed confirm keeps the entry, which the second confirm below depends on.
    EXPECT_TRUE(current());

    const std::string png = base64_png(20, 10);
    // The write error is still set. With the editor asked for, the picture is saved and opened
    // anyway, so the failed copy does not lose it.
    ASSERT_TRUE(confirm_overlay_capture(overlay(), png, 20, 10, true).succeeded());
    EXPECT_EQ(steps_.back(), "open editor");
    EXPECT_EQ(saved_clip_id_, std::optional<std::int64_t>(42));
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->clip_id, 42);
    // The saved selection takes over the clip id 42, and the frozen file it replaces is deleted.
    EXPECT_FALSE(fs::exists(frozen_));
    std::ifstream stored(current()->path, std::ios::binary);
    // The stored file holds exactly the bytes that were sent, not a second encoding of the decoded
    // picture.
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stored), {}), base64_decode(png));
}

TEST_F(OverlayCommandsTest, ACropIsClampedToTheImageAndOpensInTheEditor) {
    // The image is 20 by 10, so from (15, 6) only 20 - 15 = 5 columns and 10 - 6 = 4 rows remain
    // of the 100 by 100 asked for. The first pixel of the cut shows that it starts at the right
    // place.
    ASSERT_TRUE(crop_screenshot_region(overlay(), 15, 6, 100, 100).succeeded());

    ASSERT_TRUE(clipboard_);
    EXPECT_EQ(clipboard_->width, 5u);
    EXPECT_EQ(clipboard_->height, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(clipboard_->rgba.begin(), clipboard_->rgba.begin() + 4),
              (std::vector<std::uint8_t>{15, 6, 7, 255}));
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->clip_id, 42);
    // A crop hides the overlay before it suppresses the watcher, while a confirm does these in the
    // opposite order.
    const Steps expected{"hide screenshot-overlay", "emit screenshot-overlay screenshot-overlay-clear null",
                         "suppress watcher", "open editor"};
    EXPECT_EQ(steps_, expected);
}

TEST_F(OverlayCommandsTest, ACropFailsOnARegionOutsideTheImageOrAMissingFile) {
    // x = 30 lies beyond the width of 20, so nothing is left to encode. The overlay is already
    // hidden by then and is not shown again.
    const Status outside = crop_screenshot_region(overlay(), 30, 0, 5, 5);
    ASSERT_TRUE(outside.failed());
    EXPECT_EQ(outside.error(), "Failed to encode cropped PNG");
    EXPECT_TRUE(overlay_hidden());
    EXPECT_FALSE(clipboard_);

    // Only the file goes; the entry survived the failed crop above, so this one gets as far as
    // reading the path.
    fs::remove(frozen_);
    const Status missing = crop_screenshot_region(overlay(), 0, 0, 5, 5);
    ASSERT_TRUE(missing.failed());
    EXPECT_EQ(missing.error(), fmt::format("read screenshot tempfile {}: No such file or directory", frozen_.string()));
}

TEST_F(OverlayCommandsTest, SwitchingToRecordingRefusesSmallRegionsAndReshowsTheOverlayWhenItFails) {
    RecordingState recording;
    int starts = 0;
    const auto open_windows = [&](const RecordingRegion&) {
        ++starts;
        return Status::success();
    };

    // A width of 10 is refused even with a height of 50, while 11 by 11 passes below. The refusal
    // comes before any window is touched.
    const Status small = switch_screenshot_to_recording(mode_switch(), recording, open_windows, {0, 0, 10, 50});
    ASSERT_TRUE(small.failed());
    EXPECT_EQ(small.error(), "Selection too small to capture: 10x50");
    EXPECT_TRUE(steps_.empty());

    // The region is large enough here, so the missing geometry alone is what makes the switch
    // fail.
    const Status unselected =
        switch_screenshot_to_recording(mode_switch(std::nullopt), recording, open_windows, {0, 0, 11, 11});
    ASSERT_TRUE(unselected.failed());
    EXPECT_EQ(unselected.error(), "No active screenshot selection");
    EXPECT_EQ(starts, 0);

    ASSERT_TRUE(switch_screenshot_to_recording(mode_switch(), recording, open_windows, {0, 0, 11, 11}).succeeded());
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(overlay_hidden());
    // The monitor geometry of the selection is handed over to the recording session.
    EXPECT_EQ(recording.with([](const RecordingSession& s) { return s.overlay_monitor; }),
              (ScreenGeometry{1280, 720, 0, 0}));

    steps_.clear();
    const auto failing = [](const RecordingRegion&) { return Status::failure("controls refused"); };
    const Status failed = switch_screenshot_to_recording(mode_switch(), recording, failing, {3, 4, 50, 60});
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed.error(), "controls refused");
    // The overlay is hidden before the recording windows are opened, so a failure there has to
    // bring it back: shown and focused first, then after a wait told to show itself and to restore
    // the region as x, y, width and height. The original error is still the answer.
    const Steps expected{"hide screenshot-overlay",
                         "emit screenshot-overlay screenshot-overlay-clear null",
                         "show screenshot-overlay",
                         "focus screenshot-overlay",
                         "wait 40",
                         "emit screenshot-overlay screenshot-overlay-show null",
                         "emit screenshot-overlay screenshot-overlay-restore-edit [3,4,50,60]"};
    EXPECT_EQ(steps_, expected);
}

}  // namespace
}  // namespace larkspurnote
