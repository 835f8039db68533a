/*
 * Exercises the scroll capture commands and the hotkey start against fake windows, a recorded
 * sleep and, for the hotkey, a fake screenshot program found through PATH. Window calls and waits
 * land in one shared list of steps, so a test can compare their order across both. The capture
 * state is the real one, which lets tests poison it or read back the screen geometry a command
 * left there.
 */
#include "capture/scroll_capture.hpp"

#include "capture/fake_capture_windows.hpp"
#include "desktop/process.hpp"
#include "support/env_override.hpp"
#include "support/logged_lines.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::EnvOverride;
using testing::FakeCaptureWindows;
using testing::Steps;
using testing::TempDir;

const fs::path kFakeGrabProgram = fs::path(LK_SOURCE_DIR) / "tests" / "fakes" / "grab" / "screenshot-program";

// The windows are built on the step list, so steps_ has to stay declared before windows_.
class ScrollCaptureTest : public ::testing::Test {
protected:
    // Returns at once and only notes the wait, so a pause of 500 ms costs the test nothing and
    // shows as "wait 500".
    Sleep sleep() {
        return [this](std::chrono::milliseconds wait) { steps_.push_back(fmt::format("wait {}", wait.count())); };
    }
    // An exception leaving the callback poisons the state for good, and it still reaches the
    // caller, which is why it is expected here. Later access then fails with PoisonedLock.
    void poison() {
        EXPECT_THROW(state_.with([](auto&) -> int { throw std::runtime_error("holder failed"); }),
                     std::runtime_error);
    }

    Steps steps_;
    FakeCaptureWindows windows_{steps_};
    ScrollCaptureState state_;
};

TEST_F(ScrollCaptureTest, TheControlsCommandsAnswerAnIdleEmptyCapture) {
    windows_.open = {"scroll-capture-controls", "capture-frame-overlay"};
    // Finishing without frames still clears the controls and the frame overlay away before it
    // reports the error, so no window is left behind by a refused stop.
    const Status stopped = finish_scroll_capture(windows_, state_);
    ASSERT_TRUE(stopped.failed());
    EXPECT_EQ(stopped.error(), "No captured frames");
    const Steps closed{"close scroll-capture-controls", "hide capture-frame-overlay",
                       "emit capture-frame-overlay capture-frame-hide null"};
    EXPECT_EQ(steps_, closed);

    steps_.clear();
    // Unlike finishing, cancelling an idle capture counts as success.
    EXPECT_TRUE(cancel_scroll_capture(windows_, state_).succeeded());
    EXPECT_EQ(steps_, (Steps{"hide capture-frame-overlay", "emit capture-frame-overlay capture-frame-hide null"}));

    // Compared as text, so the order of the keys is fixed along with their values.
    EXPECT_EQ(get_scroll_capture_status(state_).dump(),
              R"({"is_capturing":false,"frame_count":0,"total_height":0,"width":0,"elapsed_secs":0,)"
              R"("scroll_direction":"unknown"})");
    // EXPECT_THROW checks just the type. The inner try checks the message and rethrows to satisfy
    // it.
    EXPECT_THROW(
        {
            try {
                get_scroll_capture_preview(state_);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "No stitched image yet");
                throw;
            }
        },
        std::runtime_error);
    // No selection overlay was opened in this test, and closing it still succeeds.
    EXPECT_TRUE(close_scroll_capture_overlay(windows_).succeeded());
}

TEST_F(ScrollCaptureTest, ARunningCaptureReportsWholeSecondsAndItsDirection) {
    const auto now = std::chrono::steady_clock::now();
    ScrollCapture capture;
    capture.is_capturing = true;
    // 2900 ms must read as 2, cut off and not rounded to 3. Passing the same now into the status
    // keeps the result independent of how long the test takes.
    capture.started_at = now - std::chrono::milliseconds(2900);
    capture.scroll_direction = ScrollDirection::Up;
    EXPECT_EQ(scroll_capture_status(capture, now)["elapsed_secs"], 2);
    EXPECT_EQ(scroll_capture_status(capture, now)["scroll_direction"], "up");
}

TEST_F(ScrollCaptureTest, APoisonedStateFailsTheCommandsAndReadsAsNotCapturing) {
    poison();
    // The plain query answers false instead of throwing, while the commands return the lock's
    // error text and the status getter throws. No window step may be recorded, so the state has to
    // be checked before the windows are touched.
    EXPECT_FALSE(is_scroll_capturing(&state_));
    EXPECT_EQ(finish_scroll_capture(windows_, state_).error(), kPoisonedLockText);
    EXPECT_EQ(cancel_scroll_capture(windows_, state_).error(), kPoisonedLockText);
    EXPECT_THROW(get_scroll_capture_status(state_), PoisonedLock);
    EXPECT_TRUE(steps_.empty());
}

TEST_F(ScrollCaptureTest, AChosenRegionClosesTheOverlayAndIsRefusedAfterAPause) {
    windows_.open = {"scroll-capture-overlay"};
    // The overlay is closed before the pause, and the refusal comes after both.
    const Status started = start_scroll_capture_region(windows_, sleep());
    ASSERT_TRUE(started.failed());
    EXPECT_EQ(started.error(), "Scroll capture not supported on this platform");
    EXPECT_EQ(steps_, (Steps{"close scroll-capture-overlay", "wait 500"}));

    windows_.open = {"scroll-capture-overlay"};
    // A window that will not close passes its own error text through.
    windows_.close_error = "refused";
    EXPECT_EQ(close_scroll_capture_overlay(windows_).error(), "refused");
}

TEST_F(ScrollCaptureTest, TheScreenshotSwitchKeepsTheScreenThenShowsTheOverlayAgainOnTheRegion) {
    std::atomic<std::uint64_t> seq{0};
    const OverlayModeSwitch overlay{windows_, nullptr, seq, ScreenGeometry{1280, 720, 0, 0}, sleep()};
    const auto start = [&](const RecordingRegion&) { return start_scroll_capture_region(windows_, sleep()); };

    // The start function ignores its region and fails, which forces the way back: the region
    // 5,6,40,30 must return to the screenshot overlay as [5,6,40,30].
    const Status switched = switch_screenshot_to_scroll_capture(overlay, state_, start, {5, 6, 40, 30});

    ASSERT_TRUE(switched.failed());
    EXPECT_EQ(switched.error(), "Scroll capture not supported on this platform");
    // The geometry was stored before the start was tried and stays there after it failed.
    EXPECT_EQ(state_.with([](const ScrollCapture& c) { return c.screen_geometry; }),
              (ScreenGeometry{1280, 720, 0, 0}));
    EXPECT_EQ(steps_.back(), "emit screenshot-overlay screenshot-overlay-restore-edit [5,6,40,30]");
}

// The hotkey's start with a screenshot program that works: the frozen screen becomes the current screenshot and a
// new overlay covers the primary monitor.
class ScrollCaptureHotkeyTest : public ScrollCaptureTest {
protected:
    // The members are already set up when this body runs, so PATH names the folder before it
    // exists. That is harmless because programs are looked up no earlier than start(). With PATH
    // holding this folder alone, a screenshot tool installed on the machine cannot be picked up.
    ScrollCaptureHotkeyTest() {
        fs::create_directory(bin_);
        fs::create_directory(temp_root_);
        fs::create_symlink(kFakeGrabProgram, bin_ / "grim");
    }
    Status start() {
        return start_scroll_capture(ScrollCaptureStart{
            windows_,
            &state_,
            [] { return ScreenGeometry{1280, 720, 0, 0}; },
            [this] { return capture_with_tools(system_process_runner(), temp_root_); },
            [this](std::span<const std::uint8_t> png) {
                return save_capture_png([this] { return dir_.path(); }, &screenshots_, png, std::nullopt);
            },
            sleep(),
        });
    }

    // The order matters: the folders are derived from dir_, and the environment values from those
    // paths.
    TempDir dir_;
    fs::path bin_ = dir_ / "bin";
    fs::path temp_root_ = dir_ / "tmp";
    EnvOverride path_{"PATH", bin_.c_str()};
    EnvOverride log_{"LK_FAKE_GRAB_LOG", (dir_ / "calls.log").c_str()};
    ScreenshotState screenshots_;
};

TEST_F(ScrollCaptureHotkeyTest, APressFreezesTheScreenAndBuildsTheOverlayAtTheMonitor) {
    windows_.open = {"scroll-capture-overlay"};
    ASSERT_TRUE(start().succeeded());

    // The old overlay is closed and given 100 ms before the screen is grabbed, and the new window
    // is built invisible, then shown and focused.
    const Steps expected{
        "close scroll-capture-overlay",
        "wait 100",
        "build scroll-capture-overlay /scroll-capture-overlay.html \"\" 1280x720 at 0,0 resizable=false "
        "visible=false transparent=false decorations=false",
        "show scroll-capture-overlay",
        "focus scroll-capture-overlay",
    };
    EXPECT_EQ(steps_, expected);
    // Copies the entry out, so the file can be read without holding the state.
    const auto current = screenshots_.with([](const std::optional<ScreenshotEntry>& entry) { return entry; });
    ASSERT_TRUE(current);
    std::ifstream in(current->path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "picture from grim");
    EXPECT_EQ(state_.with([](const ScrollCapture& c) { return c.screen_geometry; }),
              (ScreenGeometry{1280, 720, 0, 0}));
}

TEST_F(ScrollCaptureHotkeyTest, APressWritesFiveInfoLines) {
    const auto lines = testing::lines_logged_by([this] { (void)start(); });
    ASSERT_EQ(lines.size(), 5u);
    const std::string prefix = " INFO larkspurnote_lib::scroll_capture: [ScrollCapture] ";
    EXPECT_EQ(lines[0], prefix + "Starting selection overlay...");
    EXPECT_EQ(lines[1], prefix + "Screen detected: 1280x720 at (0, 0)");
    // This line holds a path that differs per run, so it is matched by pattern. The prefix has its
    // brackets and dots escaped first, "[ScrollCapture]" becoming "\[ScrollCapture\]". The 17
    // bytes are the length of "picture from grim".
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::regex_replace(prefix, std::regex(R"([\[\]\.])"), R"(\$&)") +
                                                      R"(Screen captured \(17 bytes png, saved to .*screenshot-.*\.png\))")))
        << lines[2];
    EXPECT_EQ(lines[3], prefix + "Creating overlay window: 1280x720 at (0, 0)");
    EXPECT_EQ(lines[4], prefix + "Overlay window created successfully");
}

}  // namespace
}  // namespace larkspurnote
