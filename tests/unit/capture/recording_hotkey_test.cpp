/*
 * Checks how the recording overlay opens and how the state answers whether a recording runs.
 * Opening ends the previous session, takes a screenshot and then builds a full-screen window over
 * it. The fixture's window fake and callbacks write to one log, so the order of these steps can be
 * compared, and the grab can be made to fail to show what has already happened by then. The
 * session is read back afterwards from the same shared state.
 */
#include "capture/recording_hotkey.hpp"

#include "capture/fake_capture_windows.hpp"
#include "support/fakes/fake_process_runner.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace larkspurnote {
namespace {

using testing::FakeCaptureWindows;
using testing::Steps;

class RecordingOverlayTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, so use the bundle within the test that made it.
    RecordingOverlay overlay() {
        return {windows_,
                &state_,
                [] { return ScreenGeometry{1280, 720, 0, 0}; },
                [this]() -> Outcome<PngBytes> {
                    // Logged before the failure is returned, so an attempted grab shows in the log
                    // even when it gives no image.
                    steps_.push_back("grab");
                    if (grab_error_) return Outcome<PngBytes>::failure(*grab_error_);
                    return Outcome<PngBytes>::success({1, 2, 3});
                },
                [this](std::span<const std::uint8_t> png) {
                    steps_.push_back(fmt::format("save {} bytes", png.size()));
                    return Outcome<std::filesystem::path>::success("/s/screenshot-1.png");
                },
                [this](std::chrono::milliseconds wait) { steps_.push_back(fmt::format("wait {}", wait.count())); }};
    }
    // A copy taken at the moment of the call; later changes do not show in it.
    RecordingSession session() {
        return state_.with([](const RecordingSession& session) { return session; });
    }

    Steps steps_;
    FakeCaptureWindows windows_{steps_};
    RecordingState state_;
    std::optional<std::string> grab_error_;
};

TEST_F(RecordingOverlayTest, ANewSessionClosesTheOldWindowsAndOpensAFullScreenOverlayOnAFrozenScreen) {
    // Leaves the remains of an earlier session, so the test can see the generation go from 4 to 5
    // and the old region disappear.
    state_.with([](RecordingSession& session) {
        session.session_generation = 4;
        session.pending_region = RecordingRegion{1, 2, 30, 40};
    });
    windows_.open = {"recording-controls", "capture-frame-overlay", "recording-overlay"};

    ASSERT_TRUE(start_recording_overlay(overlay()).succeeded());
    // The controls and the frame go before the grab, which would otherwise picture them. The old
    // overlay gets 100 ms to close before its label is used again. The new window is built
    // invisible and shown once it is full screen, so it does not appear first at another size.
    const Steps expected{
        "close recording-controls",
        "hide capture-frame-overlay",
        "emit capture-frame-overlay capture-frame-hide null",
        "grab",
        "save 3 bytes",
        "close recording-overlay",
        "wait 100",
        "build recording-overlay /recording-overlay.html \"\" 1280x720 at 0,0 resizable=false visible=false "
        "transparent=false decorations=false",
        "fullscreen recording-overlay",
        "show recording-overlay",
        "focus recording-overlay",
    };
    EXPECT_EQ(steps_, expected);
    EXPECT_TRUE(windows_.built.at(0).skip_taskbar);
    EXPECT_FALSE(windows_.built.at(0).always_on_top);
    const auto started = session();
    EXPECT_EQ(started.session_generation, 5U);
    EXPECT_FALSE(started.pending_region);
    EXPECT_EQ(started.overlay_monitor, (ScreenGeometry{1280, 720, 0, 0}));
}

TEST_F(RecordingOverlayTest, AFailedGrabStillEndsTheOldSessionButOpensNothing) {
    // Fails the step between ending the old session and building the window.
    grab_error_ = "no screenshot tool produced an image";
    state_.with([](RecordingSession& session) { session.pending_region = RecordingRegion{1, 2, 30, 40}; });
    const auto failed = start_recording_overlay(overlay());
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed.error(), "no screenshot tool produced an image");
    EXPECT_TRUE(windows_.built.empty());
    // The generation rises from 0 to 1 despite the failure, because the old session is ended
    // before the grab; the caller cannot go back to the old region.
    EXPECT_EQ(session().session_generation, 1U);
    EXPECT_FALSE(session().pending_region || session().overlay_monitor);
}

TEST_F(RecordingOverlayTest, RecordingMeansARecorderRunsAndAPoisonedStateReadsAsIdle) {
    EXPECT_FALSE(is_recording(state_));
    state_.with([](RecordingSession& session) {
        // A recorder in the session is enough to count as recording; no start time or output path
        // is needed.
        session.recorder = std::make_shared<testing::FakeChildProcess>(
            std::make_shared<testing::FakeChild>(testing::FakeChild::Script{}));
    });
    EXPECT_TRUE(is_recording(state_));
    // The exception reaches the caller and also marks the state as poisoned. The recorder was
    // never removed, yet is_recording() now answers false instead of throwing.
    EXPECT_THROW(state_.with([](RecordingSession&) -> int { throw std::runtime_error("failed inside"); }),
                 std::runtime_error);
    EXPECT_FALSE(is_recording(state_));
}

}  // namespace
}  // namespace larkspurnote
