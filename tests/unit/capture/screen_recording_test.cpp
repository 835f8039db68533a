/*
 * Checks which window operations prepare a recording, in which order, and what the recording state
 * holds afterwards. The fake windows and the injected wait function append text to one shared list
 * of steps, so window calls and pauses are compared as a single sequence and no time is spent
 * waiting. The tests vary what is known beforehand, such as the selected screen, windows already
 * open, a build error or a poisoned state.
 */
#include "capture/screen_recording.hpp"

#include "capture/fake_capture_windows.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace larkspurnote {
namespace {

using testing::FakeCaptureWindows;
using testing::Steps;

// The adjacent literals join into one step, which several tests expect word for word.
const std::string kControlsBuild =
    "build recording-controls /recording-controls.html \"\" 320x100 resizable=false visible=false transparent=true "
    "decorations=false";

class RecordingWindowsTest : public ::testing::Test {
protected:
    // The wait function writes its duration into the steps instead of sleeping, so a pause can be
    // checked at its place between two window calls.
    RecordingWindows recording() {
        return {windows_, state_,
                [this](std::chrono::milliseconds wait) { steps_.push_back(fmt::format("wait {}", wait.count())); }};
    }
    RecordingSession session() {
        return state_.with([](const RecordingSession& session) { return session; });
    }
    // Stores the screen that the frame depends on. A test that leaves this out gets the controls
    // alone.
    void select_on(ScreenGeometry screen) {
        state_.with([&](RecordingSession& session) { session.overlay_monitor = screen; });
    }

    // Must stay above windows_, which is constructed from it; members are initialised in the order
    // of their declaration.
    Steps steps_;
    FakeCaptureWindows windows_{steps_};
    RecordingState state_;
};

TEST(CaptureFrame, PayloadKeepsItsKeyOrderAndTheRingCoversOnlyThePagesStroke) {
    EXPECT_EQ(capture_frame_payload({10, 20, 300, 200}).dump(),
              R"({"color":"#FF3B30","x":10,"y":20,"w":300,"h":200})");
    // The page strokes 2 pixels wide, 1 pixel clear of the region, both times the scale; the gap stays unshaped.
    const struct {
        double scale;
        std::vector<fw::DeviceRect> ring;
    } cases[] = {
        {1, {{7, 17, 306, 2}, {7, 221, 306, 2}, {7, 19, 2, 202}, {311, 19, 2, 202}}},
        {2, {{4, 14, 312, 4}, {4, 222, 312, 4}, {4, 18, 4, 204}, {312, 18, 4, 204}}},
    };
    // At scale 1 the offset is 1 + 2 = 3: the ring starts at 10 - 3 = 7 and 20 - 3 = 17 and is 300
    // + 6 = 306 wide. The lower bar lies at 20 + 200 + 1 = 221. The side bars fill 19 to 221,
    // between the horizontal ones, so no two bars overlap. At scale 2 the offset is 6, which gives
    // 4, 14 and 312, while the region itself is not scaled.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(capture_frame_ring({10, 20, 300, 200}, c.scale), c.ring);
    }
}

TEST_F(RecordingWindowsTest, PreparingOnAKnownScreenShowsTheShapedFrameThenFreshControls) {
    select_on({1280, 720, 0, 0});
    // Both windows count as open from the start, so the steps must close the selection first and
    // later replace the old controls.
    windows_.open = {"recording-overlay", "recording-controls"};

    ASSERT_TRUE(open_recording_windows(recording(), {10, 20, 300, 200}).succeeded());

    // The frame gets its size, position and shape before it is shown, and its page is told the
    // region after a further 40 ms. The shape is the ring for scale 1. Old controls are closed,
    // followed by a wait of 100 ms, before new ones are built under the same name.
    const Steps expected{
        "close recording-overlay",
        "build capture-frame-overlay /capture-frame-overlay.html \"\" 1280x720 at 0,0 resizable=false visible=false "
        "transparent=true decorations=false",
        "pass pointer through capture-frame-overlay",
        "size capture-frame-overlay 1280x720",
        "position capture-frame-overlay 0,0",
        "pass pointer through capture-frame-overlay",
        "shape capture-frame-overlay 7,17 306x2 7,221 306x2 7,19 2x202 311,19 2x202",
        "show capture-frame-overlay",
        "wait 40",
        R"(emit capture-frame-overlay capture-frame-show {"color":"#FF3B30","x":10,"y":20,"w":300,"h":200})",
        "close recording-controls",
        "wait 100",
        kControlsBuild,
        "show recording-controls",
        "focus recording-controls",
    };
    EXPECT_EQ(steps_, expected);
    // Only the frame is shaped; its page would not show through the shape otherwise.
    ASSERT_EQ(windows_.built.size(), 2u);
    EXPECT_TRUE(windows_.built.at(0).shaped);
    EXPECT_FALSE(windows_.built.at(1).shaped);
    EXPECT_EQ(session().pending_region, (RecordingRegion{10, 20, 300, 200}));
    EXPECT_EQ(session().session_generation, 1u);
}

TEST_F(RecordingWindowsTest, WithoutTheSelectedScreenOnlyTheControlsOpen) {
    ASSERT_TRUE(open_recording_windows(recording(), {1, 2, 30, 40}).succeeded());
    // With no controls open there is nothing to close, so the 100 ms wait is absent too.
    EXPECT_EQ(steps_, (Steps{kControlsBuild, "show recording-controls", "focus recording-controls"}));
    EXPECT_EQ(session().session_generation, 1u);
}

TEST_F(RecordingWindowsTest, PreparingTwiceKeepsTheSecondRegionAndRebuildsTheControlsEachTime) {
    ASSERT_TRUE(open_recording_windows(recording(), {1, 2, 30, 40}).succeeded());
    ASSERT_TRUE(open_recording_windows(recording(), {5, 6, 70, 80}).succeeded());
    // The controls built by the first call are open when the second one starts, which adds the
    // close and the wait to the second round.
    const Steps expected{kControlsBuild,          "show recording-controls", "focus recording-controls",
                         "close recording-controls", "wait 100",            kControlsBuild,
                         "show recording-controls", "focus recording-controls"};
    EXPECT_EQ(steps_, expected);
    EXPECT_EQ(session().pending_region, (RecordingRegion{5, 6, 70, 80}));
    EXPECT_EQ(session().session_generation, 2u);
}

TEST_F(RecordingWindowsTest, FailedControlsHideTheFrameAndDropTheRegion) {
    select_on({800, 600, 0, 0});
    // With the frame already open it does not need building, so the build error strikes the
    // controls.
    windows_.open = {"capture-frame-overlay"};
    windows_.build_error = "no display";

    const Status prepared = open_recording_windows(recording(), {10, 20, 300, 200});

    ASSERT_TRUE(prepared.failed());
    EXPECT_EQ(prepared.error(), "no display");
    EXPECT_EQ(steps_.back(), "emit capture-frame-overlay capture-frame-hide null");
    EXPECT_EQ(steps_[steps_.size() - 2], "hide capture-frame-overlay");
    // The region is dropped, but the generation stays at 1: a failed attempt still uses up its
    // number.
    EXPECT_FALSE(session().pending_region);
    EXPECT_EQ(session().session_generation, 1u);
}

TEST_F(RecordingWindowsTest, APoisonedStateAnswersItsTextAfterClosingTheSelection) {
    windows_.open = {"recording-overlay"};
    // An exception thrown inside with() poisons the state, so later access to it fails. The one
    // step recorded below shows that the selection is closed before the state is touched.
    EXPECT_THROW(state_.with([](auto&) -> int { throw std::runtime_error("holder failed"); }), std::runtime_error);
    const Status prepared = open_recording_windows(recording(), {10, 20, 300, 200});
    ASSERT_TRUE(prepared.failed());
    EXPECT_EQ(prepared.error(), kPoisonedLockText);
    EXPECT_EQ(steps_, (Steps{"close recording-overlay"}));
}

TEST_F(RecordingWindowsTest, HidingAndClosingAMissingWindowDoNoMoreThanTellThePage) {
    hide_capture_frame(windows_);
    close_recording_controls(windows_);
    // The hide message goes out even without a frame window, whereas closing missing controls
    // leaves no step at all.
    EXPECT_EQ(steps_, (Steps{"emit capture-frame-overlay capture-frame-hide null"}));
}

}  // namespace
}  // namespace larkspurnote
