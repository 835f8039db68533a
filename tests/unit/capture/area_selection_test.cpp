/*
 * Drives the area selection against fake windows, with every outside action writing a line into
 * one shared step list, so a test can compare the whole order of events. A start grabs and saves
 * the screen, places and shows the overlay, waits, and then sends the page the show event and the
 * window list. A session counter ties these together: a start or a hide moves it on, and a start
 * that finds it moved during its wait sends nothing more. The last test covers the start-up
 * polling for overlay windows.
 */
#include "capture/area_selection.hpp"

#include "capture/fake_capture_windows.hpp"
#include "capture/overlay_windows.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <limits>
#include <stdexcept>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::FakeCaptureWindows;
using testing::Steps;
using testing::TempDir;

const std::string kOverlay(kScreenshotOverlayLabel);

// The promise is fulfilled before its future is handed out, so the selection gets its list without
// a second thread and the step order stays fixed.
std::future<std::vector<PickableWindow>> ready(std::vector<PickableWindow> windows) {
    std::promise<std::vector<PickableWindow>> listed;
    listed.set_value(std::move(windows));
    return listed.get_future();
}

class AreaSelectionTest : public ::testing::Test {
protected:
    Status start() { return start_area_selection(selection_); }
    // The six steps from sizing to the 40 ms wait, which are the same for a declared overlay and
    // for one just built. Size and position come before fullscreen and show.
    Steps shown_steps(const ScreenGeometry& g) {
        return {fmt::format("size screenshot-overlay {}x{}", g.width, g.height),
                fmt::format("position screenshot-overlay {},{}", g.x, g.y),
                "fullscreen screenshot-overlay",
                "show screenshot-overlay",
                "focus screenshot-overlay",
                "wait 40"};
    }
    // Counts the captures on disk. The iterator throws if the folder does not exist, so call this
    // only after a capture was saved.
    std::size_t files() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(dir_ / "screenshots-tmp")) count += entry.is_regular_file();
        return count;
    }

    // Declaration order matters: windows_ keeps writing to steps_, and selection_ refers to the
    // members above it, so both must come after what they use.
    Steps steps_;
    FakeCaptureWindows windows_{steps_};
    TempDir dir_;
    ScreenshotState screenshots_;
    ScreenshotOverlayState overlay_state_;
    // Starts at 5 rather than 0, so the tests can tell a counter that moved on from one that was
    // reset: one start or hide gives 6, two give 7.
    std::atomic<std::uint64_t> seq_{5};
    ScreenGeometry geometry_{1280, 720, 0, 0};
    std::string grab_error_;
    // Runs once, inside the next wait of the selection; this is how a test lets something happen
    // while the overlay comes up.
    std::function<void()> during_wait_;
    std::function<std::future<std::vector<PickableWindow>>()> list_ = [] { return ready({}); };
    // The callbacks read geometry_, grab_error_ and list_ when they are called, so a test can
    // change these after the fixture is built.
    AreaSelection selection_{
        windows_,
        &overlay_state_,
        seq_,
        [this] { return geometry_; },
        [this] {
            steps_.push_back("grab");
            return grab_error_.empty() ? Outcome<PngBytes>::success({'p', 'n', 'g'})
                                       : Outcome<PngBytes>::failure(grab_error_);
        },
        [this](std::span<const std::uint8_t> png) {
            steps_.push_back("save");
            return save_capture_png([this] { return dir_.path(); }, &screenshots_, png, std::nullopt);
        },
        [this] { return list_(); },
        [this](std::chrono::milliseconds wait) {
            steps_.push_back(fmt::format("wait {}", wait.count()));
            // The body is taken out of the member before it runs. A body that starts another
            // selection reaches this wait again, finds it empty and does not recurse.
            if (auto body = std::exchange(during_wait_, {})) body();
        },
    };
};

TEST_F(AreaSelectionTest, TheOverlayIsPlacedShownAndToldInThisOrder) {
    struct Case {
        const char* what;
        bool overlay_exists;
        ScreenGeometry geometry;
        std::vector<PickableWindow> pickable;
        Steps before_placing;
        std::string windows_event;
    };
    const std::vector<Case> cases{
        {"the declared overlay", true, {1280, 720, 0, 0}, {}, {}, "[]"},
        {"a missing overlay is built first",
         false,
         {1280, 720, 0, 0},
         {},
         {"build screenshot-overlay /screenshot-overlay.html \"\" 1280x720 at 0,0 resizable=false visible=false "
          "transparent=true decorations=false"},
         "[]"},
        {"the primary monitor's origin is kept", true, {1920, 1080, 100, 50}, {}, {}, "[]"},
        {"listed windows, with a value that is not finite as null",
         true,
         {1280, 720, 0, 0},
         {{1, 2, 3, 4}, {0, 0, std::numeric_limits<double>::infinity(), 1}},
         {},
         R"([{"x":1.0,"y":2.0,"w":3.0,"h":4.0},{"x":0.0,"y":0.0,"w":null,"h":1.0}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        steps_.clear();
        windows_.open.clear();
        if (c.overlay_exists) windows_.open.insert(kOverlay);
        geometry_ = c.geometry;
        // The row is captured by reference, which holds because list_ is replaced in the next
        // round and no start follows the loop.
        list_ = [&c] { return ready(c.pickable); };
        const auto before = seq_.load();

        ASSERT_TRUE(start().succeeded());

        // A missing overlay is built only after the grab and the save, so the expected build line
        // goes between these and the placing.
        Steps expected{"grab", "save"};
        expected.insert(expected.end(), c.before_placing.begin(), c.before_placing.end());
        const auto shown = shown_steps(c.geometry);
        expected.insert(expected.end(), shown.begin(), shown.end());
        expected.push_back("emit screenshot-overlay screenshot-overlay-show null");
        // Infinity has no JSON form, so the width in the last row is expected as null while the
        // other numbers stay.
        expected.push_back("emit screenshot-overlay screenshot-overlay-windows " + c.windows_event);
        EXPECT_EQ(steps_, expected);
        EXPECT_EQ(seq_.load(), before + 1);
        EXPECT_EQ(selection_screen_geometry(&overlay_state_), c.geometry);
    }
}

TEST_F(AreaSelectionTest, FailuresBeforeTheOverlayShowNothing) {
    grab_error_ = "No screenshot tool produced output";
    auto started = start();
    ASSERT_TRUE(started.failed());
    EXPECT_EQ(started.error(), "No screenshot tool produced output");
    // A failed grab stops the selection before the save and before any window is touched.
    EXPECT_EQ(steps_, (Steps{"grab"}));
    EXPECT_EQ(selection_screen_geometry(&overlay_state_), geometry_) << "the geometry is stored before the grab";

    grab_error_.clear();
    steps_.clear();
    // No overlay is open in this test, so the second start has to build one and meets this error.
    windows_.build_error = "window manager gone";
    started = start();
    ASSERT_TRUE(started.failed());
    EXPECT_EQ(started.error(), "window manager gone");
    EXPECT_EQ(steps_, (Steps{"grab", "save"}));
    EXPECT_EQ(files(), 1u) << "the frozen screen stays current";
}

// The exception travels through the future. The overlay is already up by then, so the start still
// counts as a success and only the windows event is left out.
TEST_F(AreaSelectionTest, AFailedListingEndsTheSelectionWithoutTheWindowsEvent) {
    windows_.open.insert(kOverlay);
    list_ = [] {
        std::promise<std::vector<PickableWindow>> listed;
        listed.set_exception(std::make_exception_ptr(std::runtime_error("listing failed")));
        return listed.get_future();
    };
    ASSERT_TRUE(start().succeeded());
    EXPECT_EQ(steps_.back(), "emit screenshot-overlay screenshot-overlay-show null");
}

TEST_F(AreaSelectionTest, AHideWhileTheOverlayComesUpSuppressesTheShowEvent) {
    windows_.open.insert(kOverlay);
    // The hide moves the counter on during the 40 ms wait. The start then sees that its session is
    // over and sends neither the show event nor the window list, yet reports success.
    during_wait_ = [this] { hide_screenshot_overlay(windows_, &screenshots_, seq_); };
    ASSERT_TRUE(start().succeeded());
    Steps expected{"grab", "save"};
    const auto shown = shown_steps(geometry_);
    expected.insert(expected.end(), shown.begin(), shown.end());
    expected.push_back("hide screenshot-overlay");
    expected.push_back("emit screenshot-overlay screenshot-overlay-clear null");
    EXPECT_EQ(steps_, expected);
}

TEST_F(AreaSelectionTest, OverlappingSelectionsLeaveOneCurrentFileAndOnlyTheNewerOneTellsThePage) {
    windows_.open.insert(kOverlay);
    // The inner selection runs to its end inside the wait of the outer one. The counter goes from
    // 5 to 6 and 7, so the outer one wakes up outdated and stays silent.
    during_wait_ = [this] { ASSERT_TRUE(start().succeeded()); };
    ASSERT_TRUE(start().succeeded());

    EXPECT_EQ(std::count(steps_.begin(), steps_.end(), "emit screenshot-overlay screenshot-overlay-show null"), 1);
    EXPECT_EQ(std::count(steps_.begin(), steps_.end(), "emit screenshot-overlay screenshot-overlay-windows []"), 1);
    // Both selections saved a capture; the second save replaced the first, file included.
    EXPECT_EQ(files(), 1u);
    const auto current = screenshots_.with([](const auto& entry) { return entry; });
    ASSERT_TRUE(current.has_value());
    EXPECT_TRUE(fs::exists(current->path));
    EXPECT_EQ(seq_.load(), 7u);
}

TEST_F(AreaSelectionTest, HideMovesTheSessionOnEvenWithAPoisonedOrMissingStateAndClearsOnlyAnOverlayThatExists) {
    // A callback that throws inside with() leaves the state poisoned. The hide below must cope
    // with that and still move the counter on.
    EXPECT_THROW(screenshots_.with([](auto&) -> int { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);
    hide_screenshot_overlay(windows_, &screenshots_, seq_);
    EXPECT_EQ(seq_.load(), 6u);
    // No overlay is open, so there is nothing to hide and no page to send the clear event to.
    EXPECT_TRUE(steps_.empty());

    windows_.open.insert(kOverlay);
    // The null pointer means there is no screenshot state at all; the window is hidden and the
    // counter moves all the same.
    hide_screenshot_overlay(windows_, nullptr, seq_);
    EXPECT_EQ(seq_.load(), 7u);
    EXPECT_EQ(steps_, (Steps{"hide screenshot-overlay", "emit screenshot-overlay screenshot-overlay-clear null"}));
}

TEST_F(AreaSelectionTest, ShowingAgainWaitsAndTellsThePageEvenWithoutTheWindowLeavingTheSessionAlone) {
    // No window is open in the fake, and the steps run regardless. The four numbers reach the page
    // as one array, in the order given, after the show event.
    show_screenshot_overlay(windows_, selection_.sleep, 10, 20, 300, 200);
    EXPECT_EQ(steps_, (Steps{"show screenshot-overlay", "focus screenshot-overlay", "wait 40",
                             "emit screenshot-overlay screenshot-overlay-show null",
                             "emit screenshot-overlay screenshot-overlay-restore-edit [10,20,300,200]"}));
    // Unlike a start, showing again must not move the counter, or it would end the session it
    // brings back.
    EXPECT_EQ(seq_.load(), 5u);
}

TEST_F(AreaSelectionTest, TheSessionGeometryIsNoneWhenMissingEmptyOrPoisoned) {
    // Missing, empty and poisoned all give the same nullopt, so a caller cannot tell them apart
    // and needs just one fallback.
    EXPECT_EQ(selection_screen_geometry(nullptr), std::nullopt);
    EXPECT_EQ(selection_screen_geometry(&overlay_state_), std::nullopt);
    overlay_state_.with([](auto& stored) { stored = ScreenGeometry{800, 600, 0, 0}; });
    EXPECT_EQ(selection_screen_geometry(&overlay_state_), (ScreenGeometry{800, 600, 0, 0}));
    EXPECT_THROW(overlay_state_.with([](auto&) -> int { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);
    EXPECT_EQ(selection_screen_geometry(&overlay_state_), std::nullopt);

    // A poisoned state only skips storing the new geometry; the selection goes on.
    windows_.open.insert(kOverlay);
    EXPECT_TRUE(start().succeeded());
}

// ---- the start-up treatment of the overlay windows ---------------------------------------------------------------

TEST(OverlayWindows, EachWaitsForItsWindowAtMostFiftyLookups) {
    struct Case {
        const char* what;
        bool click_through;
        std::optional<int> appears_after;
        std::optional<std::string> pass_through_error;
        Steps steps;
    };
    const Steps fifty_waits(50, "wait 50");
    Steps three_then_pass{"wait 50", "wait 50", "wait 50", "pass pointer through capture-frame-overlay"};
    const std::vector<Case> cases{
        {"click-through once the window appears", true, 3, std::nullopt, three_then_pass},
        {"click-through on a window that never appears", true, std::nullopt, std::nullopt, fifty_waits},
        {"a refused click-through", true, 0, "gone", {}},
        {"exclusion needs only the window", false, 2, std::nullopt, {"wait 50", "wait 50"}},
        {"exclusion of a window that never appears", false, std::nullopt, std::nullopt, fifty_waits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Steps steps;
        FakeCaptureWindows windows(steps);
        windows.appears_after_lookups = c.appears_after;
        // The refused row ends with no step at all: the window is there at once, and the error
        // does not lead to another try.
        windows.pass_through_error = c.pass_through_error;
        const Sleep sleep = [&steps](std::chrono::milliseconds wait) {
            steps.push_back(fmt::format("wait {}", wait.count()));
        };
        if (c.click_through) {
            enable_click_through(windows, sleep, "capture-frame-overlay");
        } else {
            exclude_from_capture(windows, sleep, "capture-frame-overlay");
        }
        EXPECT_EQ(steps, c.steps);
        // Leaves room for one lookup more than the fifty waits.
        EXPECT_LE(windows.lookups, 51);
    }
}

}  // namespace
}  // namespace larkspurnote
