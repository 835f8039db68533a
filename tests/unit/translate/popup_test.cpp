/*
 * Drives the popup window through a fake app that records window calls and emitted events. Showing
 * creates the window if needed, waits for a new page to report that it listens, then lays out,
 * shows and emits the request. Window events feed the other half: a blur may hide the popup after
 * a delay, and moves are saved after one. Layout and hiding run on the main thread, so the tests
 * pump its loop until the expected effect appears.
 */
#include "translate/popup.hpp"

#include "support/logged_lines.hpp"
#include "support/popup_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;
using testing::pump_main_for;
using testing::pump_main_until;

bool has(const Calls& calls, const std::string& call) { return std::ranges::count(calls, call) > 0; }

TEST(PopupShow, AFreshWindowWaitsForItsPageAndAnExistingOneNever) {
    testing::PopupApp t;
    // Far longer than the test should take, so it is the page's ready mark and not the timeout
    // that lets the show continue.
    t.popup().timings.ready_limit = 20s;
    Status shown = Status::failure("not run");
    // The show blocks until the page is ready, while this thread must stay free to pump the loop
    // that creates the window.
    std::thread show([&] { shown = show_popup_with_text(t.app, "Hallo"); });
    ASSERT_TRUE(pump_main_until([&] { return t.window() != nullptr; }));
    const auto& config = t.window()->config();
    EXPECT_EQ(config.url, "/translate-popup.html");
    EXPECT_FALSE(config.visible || config.resizable || config.decorations);
    EXPECT_TRUE(config.transparent && config.always_on_top && config.skip_taskbar);
    // Nothing is placed or shown while the page has not said it listens.
    pump_main_for(60ms);
    EXPECT_EQ(t.window_calls(), Calls{});
    mark_popup_ready(t.app);
    ASSERT_TRUE(pump_main_until([&] { return !t.app.emitted_events().empty(); }));
    show.join();
    EXPECT_TRUE(shown.succeeded());
    // Size and position come before the show, so the popup never appears in the wrong place.
    EXPECT_EQ(t.window_calls(), (Calls{"size 560x320", "move 96,96", "show", "focus"}));
    const auto events = t.app.emitted_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "translate:request");
    EXPECT_EQ(events[0].payload.dump(), R"({"text":"Hallo"})");
    // Addressed to the popup's window alone.
    EXPECT_EQ(events[0].target, std::optional<std::string>("translate-popup"));

    // The page's flag is not asked again: the show returns at once and the layout follows on the main thread.
    t.popup().ready = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(show_popup_only(t.app).succeeded());
    // A wait for the cleared flag would last up to the 20 s limit, well beyond this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_TRUE(pump_main_until([&] { return std::ranges::count(t.window_calls(), "show") == 2; }));
    EXPECT_EQ(t.app.windows_created, 1);
    // Showing without text emits no request, so the count stays at the one from the first show.
    EXPECT_EQ(t.app.emitted_events().size(), 1u);
}

// A failed creation must leave nothing behind that a later show would take for a window.
TEST(PopupShow, ACreationFailureIsTheShowsErrorAndTheNextShowTriesAgain) {
    testing::PopupApp t;
    t.app.create_error = "cannot open the X11 display";
    const Status failed = show_popup_only(t.app);
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed.error(), "cannot open the X11 display");
    t.app.create_error.clear();
    // No page reports ready in this test, so the layout has to come after this short limit.
    t.popup().timings.ready_limit = 50ms;
    EXPECT_TRUE(show_popup_only(t.app).succeeded());
    EXPECT_TRUE(pump_main_until([&] { return has(t.window_calls(), "show"); }));
    // The failed attempt is not counted.
    EXPECT_EQ(t.app.windows_created, 1);
}

// The exit codes tell the failing steps apart: 2 for the show, 3 for a request that never came, 4
// for one that came before the limit.
TEST(PopupShowDeathTest, APageThatNeverAnswersGetsTheRequestAfterTheLimitWithAWarning) {
    const auto lines = testing::lines_logged_by([] {
        testing::PopupApp t;
        t.popup().timings.ready_limit = 300ms;
        const auto start = std::chrono::steady_clock::now();
        if (show_popup_with_text(t.app, "Hallo").failed()) std::exit(2);
        if (!pump_main_until([&] { return !t.app.emitted_events().empty(); })) std::exit(3);
        if (std::chrono::steady_clock::now() - start < 300ms) std::exit(4);
    });
    const std::string target = "larkspurnote_lib::translate::popup: ";
    // The list is compared whole, so an extra line fails too. The warning's text says 3s although
    // the limit here is 300 ms: it does not follow the setting.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " INFO " + target + "[Translate] popup window created",
                         " WARN " + target + "[Translate] popup-ready timeout after 3s \u2014 emitting anyway",
                         " INFO " + target + "[Translate] layout screen=1920x1080@0,0 target=(96,96) size=(560x320) "
                                             "\u2192 (96,96)",
                     }));
}

// The layout's choice of corner: the newest move on this monitor, else the saved corner, else the default; saved
// corners are not waited for.
TEST(PopupLayout, CornerFromTheMoveTheSettingsOrTheDefault) {
    testing::PopupApp t;
    ASSERT_TRUE(ensure_popup_window(t.app).succeeded());
    // Calls pile up over the whole test, so the search runs backwards to find the move of the
    // latest layout.
    const auto corner_of_layout = [&] {
        layout_and_show_popup(t.app, std::nullopt);
        const auto calls = t.window_calls();
        return *std::ranges::find_if(calls.rbegin(), calls.rend(), [](const auto& c) { return c.starts_with("move"); });
    };
    ASSERT_TRUE(t.settings->update([](Settings& s) { s.translate_popup_positions["1920x1080@0,0"] = {1500, 900}; })
                    .succeeded());
    // The saved 1500,900 is pulled in so that 560x320 fits on 1920x1080: 1920 - 560 = 1360 and
    // 1080 - 320 = 760.
    EXPECT_EQ(corner_of_layout(), "move 1360,760");
    // A pending move on another monitor is not this monitor's.
    EXPECT_TRUE(t.popup().positions.remember({"1280x1024@1920,0", {2000, 10}}));
    EXPECT_EQ(corner_of_layout(), "move 1360,760");
    (void)t.popup().positions.take();
    (void)t.popup().positions.remember({"1920x1080@0,0", {20, 30}});
    // The pending move wins over the corner still in the settings.
    EXPECT_EQ(corner_of_layout(), "move 20,30");
    (void)t.popup().positions.take();
    {
        const testing::SettingsHeld held(*t.settings);
        // The pending corner was taken just before and the settings are held, which leaves the
        // default.
        EXPECT_EQ(corner_of_layout(), "move 96,96");
    }
    t.app.monitor_list.clear();
    // Without a monitor there is nothing to clamp to or scale by, so a fixed logical position is
    // used.
    EXPECT_EQ(corner_of_layout(), "move logical 400,300");
}

// A blur alone does not hide the popup: it must also be unpinned and still without focus once the
// delay is over.
TEST(PopupBlur, HidesAnUnpinnedPopupThatStaysUnfocused) {
    testing::PopupApp t;
    t.popup().timings.blur_delay = 0ms;
    ASSERT_TRUE(ensure_popup_window(t.app).succeeded());
    const auto window = t.window();

    // The window has focus at the first blur and is pinned at the second, so neither may lead to a
    // hide.
    window->set_focused(true);
    on_popup_blur(t.app);
    set_popup_pinned(t.app, true);
    window->set_focused(false);
    on_popup_blur(t.app);
    pump_main_for(50ms);
    EXPECT_EQ(t.window_calls(), Calls{});

    set_popup_pinned(t.app, false);
    t.popup().timings.blur_delay = 120ms;
    const auto start = std::chrono::steady_clock::now();
    // Goes through the window's own event this time, which also checks that creating the window
    // connected the blur handler.
    window->fire(fw::WindowEventKind::Blurred);
    ASSERT_TRUE(pump_main_until([&] { return has(t.window_calls(), "hide"); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
}

// Moves within the save delay share one write, which takes the newest corner when it runs.
TEST(PopupPosition, ABurstOfMovesWritesTheLastCornerOnce) {
    testing::PopupApp t;
    t.popup().timings.save_delay = 200ms;
    ASSERT_TRUE(ensure_popup_window(t.app).succeeded());
    const auto file = t.dir.path() / "settings.json";
    const auto saved = [&] { return load_settings(t.dir.path()).translate_popup_positions; };
    for (int i = 1; i <= 5; ++i) t.window()->fire(fw::WindowEventKind::Moved, {100 * i, 50});
    ASSERT_TRUE(pump_main_until([&] { return std::filesystem::exists(file); }));
    EXPECT_EQ(saved(), (std::map<std::string, PopupPosition>{{"1920x1080@0,0", {500, 50}}}));
    std::filesystem::remove(file);
    // Twice the save delay, enough for a second save to show itself if one had been started.
    pump_main_for(400ms);
    EXPECT_FALSE(std::filesystem::exists(file)) << "a second write";

    // Dropped where it already was: nothing is written.
    t.window()->fire(fw::WindowEventKind::Moved, {500, 50});
    pump_main_for(400ms);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Busy settings: the save waits another round instead of the lock. A corner off every monitor counts for the
    // monitor under the pointer.
    {
        const testing::SettingsHeld held(*t.settings);
        t.window()->fire(fw::WindowEventKind::Moved, {-5000, 7});
        // Covers at least two save rounds of 200 ms, so the save has met the held settings and
        // must still be pending afterwards.
        pump_main_for(500ms);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    ASSERT_TRUE(pump_main_until([&] { return std::filesystem::exists(file); }));
    // The corner is stored as it was reported; pulling it back onto the monitor is left to the
    // layout.
    EXPECT_EQ(saved().at("1920x1080@0,0"), (PopupPosition{-5000, 7}));
}

// A resize reaches the window only if its clamped and rounded size differs from the last one
// applied, whether by a resize or by the layout.
TEST(PopupCommands, ResizeWithinLimitsOnlyOnChangeAndCloseSilencesTheStream) {
    testing::PopupApp t;
    resize_popup_window(t.app, 400, 400);  // no window yet: nothing
    ASSERT_TRUE(ensure_popup_window(t.app).succeeded());
    layout_and_show_popup(t.app, std::nullopt);
    const auto resizes = [&] {
        Calls found;
        for (const auto& call : t.window_calls()) {
            if (call.starts_with("size")) found.push_back(call);
        }
        return found;
    };
    resize_popup_window(t.app, 560, 320);  // the layout's own size
    resize_popup_window(t.app, 100, 5000);
    // Clamps to 360x900 again, the size just set.
    resize_popup_window(t.app, 100.2, 4999);
    resize_popup_window(t.app, std::nan(""), 300);
    resize_popup_window(t.app, 800, 400);
    EXPECT_EQ(resizes(), (Calls{"size 560x320", "size 360x900", "size 560x400"}));

    // The number stands for a running request; closing moves the sequence on, which makes that
    // request stale.
    const auto before = t.services().request_seq.advance();
    close_popup(t.app);
    EXPECT_FALSE(t.services().request_seq.is_current(before));
    EXPECT_TRUE(pump_main_until([&] { return has(t.window_calls(), "hide"); }));
}

}  // namespace
}  // namespace larkspurnote
