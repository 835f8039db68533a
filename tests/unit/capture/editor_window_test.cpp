/*
 * Tests the two ways to open the screenshot editor: directly for the current screenshot, and from
 * a picture on the clipboard, which is first saved as the current one. Both share the last
 * stretch: close an open editor and wait, build the window centred on the primary monitor, focus
 * it, and bind a cleanup to its destruction. That cleanup removes the screenshot the editor was
 * opened for, but must spare one that has become current since. The direct route returns a Status,
 * while the clipboard route drops its failures.
 */
#include "capture/editor_window.hpp"

#include "capture/fake_capture_windows.hpp"
#include "support/fakes/fake_clipboard_access.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::FakeCaptureWindows;
using testing::FakeClipboardAccess;
using testing::Steps;
using testing::TempDir;

std::string built(std::string_view title, double width, double height, double x, double y) {
    return fmt::format("build screenshot-editor /screenshot-editor.html \"{}\" {}x{} at {},{} resizable=true "
                       "visible=true transparent=false decorations=true",
                       title, width, height, x, y);
}

class EditorWindowTest : public ::testing::Test {
protected:
    // Makes the bytes the current screenshot and returns their path. A failed save throws, which
    // ends the test at the point of the mistake.
    fs::path capture(std::string_view bytes, std::optional<std::int64_t> clip_id = std::nullopt) {
        const std::vector<std::uint8_t> png(bytes.begin(), bytes.end());
        auto saved = save_capture_png(resolver_, screenshots_.get(), png, clip_id);
        if (saved.failed()) throw std::runtime_error(saved.error());
        return saved.value();
    }
    // Returns a copy, so a test can go on using the entry after the state has changed.
    std::optional<ScreenshotEntry> current() {
        return screenshots_->with([](const std::optional<ScreenshotEntry>& entry) { return entry; });
    }
    void poison() {
        EXPECT_THROW(screenshots_->with([](auto&) -> int { throw std::runtime_error("holder failed"); }),
                     std::runtime_error);
    }
    void offer_picture(std::uint32_t width, std::uint32_t height) {
        // Four bytes for each pixel. The width is widened to size_t first, so the product is not
        // worked out in 32 bits.
        ClipboardImage picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x40)};
        clipboard_.set_content({std::nullopt, std::move(picture), {}});
    }

    // Built anew for each call, so it takes the state that screenshots_ points to at that moment;
    // the tests swap the pointer between calls. The monitor is read later, when the opener asks
    // for it.
    EditorWindows editor() {
        return {windows_, screenshots_, [this] { return monitor_; },
                [this](std::chrono::milliseconds wait) { steps_.push_back(fmt::format("wait {}", wait.count())); }};
    }
    ClipboardEditor from_clipboard() {
        return {editor(), [this] { return clipboard_.read_image(); },
                [this](std::span<const std::uint8_t> png) {
                    // Reads resolver_ when the save happens, so a test can make just this step
                    // fail by replacing it.
                    return save_capture_png(resolver_, screenshots_.get(), png, std::nullopt);
                }};
    }

    Steps steps_;
    FakeCaptureWindows windows_{steps_};
    TempDir dir_;
    LocalDataDirResolver resolver_ = [this] { return dir_.path(); };
    std::shared_ptr<ScreenshotState> screenshots_ = std::make_shared<ScreenshotState>();
    // The reopen test leaves this at its default and still expects the place 810,410, the same as
    // on a 1920 x 1080 monitor at the origin.
    ScreenGeometry monitor_;
    FakeClipboardAccess clipboard_;
};

TEST_F(EditorWindowTest, EachOpenerSizesItsWindowAndCentresItOnThePrimaryMonitor) {
    struct Case {
        const char* what;
        ScreenGeometry monitor;
        std::uint32_t picture_width;  // 0: the capture editor
        std::uint32_t picture_height;
        std::string build;
    };
    // The window is 60 higher than the picture, up to 1200 x 860. A 300 x 200 picture gives 300 x
    // 260, placed at (1920 - 300) / 2 = 810 and (1080 - 260) / 2 = 410. With the monitor at
    // 1920,40 that becomes 2730,450. The centre is not rounded: 301 wide gives 809.5.
    const std::vector<Case> cases{
        {"a large clipboard picture is capped", {1920, 1080, 0, 0}, 3000, 2000,
         built("Screenshot Editor", 1200, 860, 360, 110)},
        {"a small one is taken as it is", {1920, 1080, 0, 0}, 300, 200, built("Screenshot Editor", 300, 260, 810, 410)},
        {"odd sizes give fractional places", {1920, 1080, 0, 0}, 301, 201,
         built("Screenshot Editor", 301, 261, 809.5, 409.5)},
        {"the monitor's origin is added", {1920, 1080, 1920, 40}, 300, 200,
         built("Screenshot Editor", 300, 260, 2730, 450)},
        {"the capture editor has a fixed size", {2560, 1440, 0, 0}, 0, 0, built("Image Preview", 800, 700, 880, 370)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        steps_.clear();
        // Forgets the editor of the previous row; otherwise the steps would begin with a close and
        // a 100 ms wait.
        windows_.open.clear();
        monitor_ = c.monitor;
        if (c.picture_width > 0) {
            offer_picture(c.picture_width, c.picture_height);
            open_editor_from_clipboard(from_clipboard());
            // The clipboard route starts with a wait of 200 ms, before it reads the clipboard; the
            // direct route has none.
            EXPECT_EQ(steps_, (Steps{"wait 200", c.build, "focus screenshot-editor"}));
        } else {
            capture("png");
            EXPECT_TRUE(open_screenshot_editor(editor()).succeeded());
            EXPECT_EQ(steps_, (Steps{c.build, "focus screenshot-editor"}));
        }
    }
}

TEST_F(EditorWindowTest, AReopenClosesTheOpenEditorAndWaitsBeforeBuildingTheNewOne) {
    capture("first");
    ASSERT_TRUE(open_screenshot_editor(editor()).succeeded());
    steps_.clear();
    offer_picture(300, 200);
    open_editor_from_clipboard(from_clipboard());
    // The close comes only after the first wait and the save. The extra 100 ms lie between close
    // and build, because the new window uses the same label as the old one.
    EXPECT_EQ(steps_, (Steps{"wait 200", "close screenshot-editor", "wait 100",
                             built("Screenshot Editor", 300, 260, 810, 410), "focus screenshot-editor"}));

    // A close the framework refuses is not reported: the build that follows is what fails.
    steps_.clear();
    windows_.close_error = "refused";
    windows_.build_error = "a window labelled screenshot-editor exists";
    const Status reopened = open_screenshot_editor(editor());
    // The status carries the build error, not "refused". Neither a build nor a focus step follows
    // the wait.
    ASSERT_TRUE(reopened.failed());
    EXPECT_EQ(reopened.error(), "a window labelled screenshot-editor exists");
    EXPECT_EQ(steps_, (Steps{"close screenshot-editor", "wait 100"}));
}

TEST_F(EditorWindowTest, DestroyingTheEditorForgetsItsScreenshotAndDeletesTheFile) {
    const fs::path shown = capture("shown", 42);
    ASSERT_TRUE(open_screenshot_editor(editor()).succeeded());
    // Runs the cleanup bound at opening, which clears the entry and deletes its file even though
    // the capture belongs to a clip.
    windows_.destroy(kEditorLabel);
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_FALSE(fs::exists(shown));
}

TEST_F(EditorWindowTest, DestroyingAnOldEditorSparesANewerCapture) {
    capture("old");
    ASSERT_TRUE(open_screenshot_editor(editor()).succeeded());
    // Saved after the editor was opened, so the cleanup still holds the older screenshot. It finds
    // a different entry current and leaves both the entry and its file alone.
    const fs::path newer = capture("newer", 7);
    windows_.destroy(kEditorLabel);
    EXPECT_EQ(current(), (ScreenshotEntry{7, newer}));
    EXPECT_TRUE(fs::exists(newer));

    // The same through a reopen: the old editor goes while the clipboard's picture is already current.
    ASSERT_TRUE(open_screenshot_editor(editor()).succeeded());
    offer_picture(2, 2);
    open_editor_from_clipboard(from_clipboard());
    const auto from_clipboard_entry = current();
    ASSERT_TRUE(from_clipboard_entry.has_value());
    // A picture from the clipboard belongs to no clip, so the id 7 of the capture it replaced must
    // not be carried over.
    EXPECT_EQ(from_clipboard_entry->clip_id, std::nullopt);
    EXPECT_TRUE(fs::exists(from_clipboard_entry->path));
    EXPECT_FALSE(fs::exists(newer));  // replaced by the clipboard's picture, as every new capture replaces

    // And the newest editor still cleans up after itself.
    windows_.destroy(kEditorLabel);
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_FALSE(fs::exists(from_clipboard_entry->path));
}

TEST_F(EditorWindowTest, APoisonedStateBindsNoCleanupAndACleanupMeetingOneDoesNothing) {
    const fs::path before = capture("before");
    poison();
    ASSERT_TRUE(open_screenshot_editor(editor()).succeeded());
    // The cleanup needs to know which screenshot it is for. A poisoned state cannot tell, so the
    // editor opens without one.
    EXPECT_TRUE(windows_.destroy_handlers.empty());

    // Bound while healthy, run once poisoned.
    screenshots_ = std::make_shared<ScreenshotState>();
    const fs::path shown = capture("shown");
    ASSERT_TRUE(open_screenshot_editor(editor()).succeeded());
    poison();
    // The cleanup runs while a window is being destroyed, so it must not throw. It cannot read the
    // current entry here and therefore deletes nothing.
    EXPECT_NO_THROW(windows_.destroy(kEditorLabel));
    EXPECT_TRUE(fs::exists(shown));
    EXPECT_TRUE(fs::exists(before));

    // Without a screenshot there is nothing to bind either; nor without the state.
    screenshots_ = std::make_shared<ScreenshotState>();
    ASSERT_TRUE(open_screenshot_editor(editor()).succeeded());
    EXPECT_TRUE(windows_.destroy_handlers.empty());
    windows_.destroy(kEditorLabel);
    screenshots_ = nullptr;
    EXPECT_TRUE(open_screenshot_editor(editor()).succeeded());
    // An editor opens even with a null state pointer; it simply has no cleanup.
    EXPECT_TRUE(windows_.destroy_handlers.empty());
}

TEST_F(EditorWindowTest, TheClipboardRouteOpensNothingWithoutAPictureOrWhenAStepFails) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // Each row breaks one step: no picture, a failed read, an image of 4 x 4 that has 3 bytes
    // where 64 are needed, and a save without a folder.
    const std::vector<Case> cases{
        {"text only", [this] { clipboard_.set_content({"just text", std::nullopt, {}}); }},
        {"the clipboard fails", [this] {
             offer_picture(2, 2);
             clipboard_.fail_with(ClipboardError{ClipboardError::Kind::Failed, "no display"});
         }},
        {"pixels missing", [this] { clipboard_.set_content({std::nullopt, ClipboardImage{4, 4, {1, 2, 3}}, {}}); }},
        {"no data folder", [this] {
             offer_picture(2, 2);
             resolver_ = []() -> fs::path { throw std::runtime_error("no home"); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        steps_.clear();
        c.arrange();
        open_editor_from_clipboard(from_clipboard());
        // The wait is the only step, so no row got as far as closing or building a window.
        EXPECT_EQ(steps_, (Steps{"wait 200"}));
        EXPECT_EQ(current(), std::nullopt);
        // Undoes what the row arranged, so that its fault does not reach the next row or the part
        // after the loop.
        clipboard_.fail_with(std::nullopt);
        resolver_ = [this] { return dir_.path(); };
    }

    // A window that cannot be built is dropped too; the picture stays the current screenshot.
    steps_.clear();
    windows_.build_error = "no display";
    offer_picture(2, 2);
    open_editor_from_clipboard(from_clipboard());
    EXPECT_EQ(steps_, (Steps{"wait 200"}));
    // The save comes before the build, so a failed build leaves the saved picture as the current
    // screenshot, with no window to clean it up.
    EXPECT_NE(current(), std::nullopt);
}

}  // namespace
}  // namespace larkspurnote
