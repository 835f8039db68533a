/*
 * Drives PanelVisibility without real windows, time or threads, and checks when the panel is
 * shown, focused, hidden or left alone. Calls on the panel change the fake windows and log actions
 * and events; delayed checks are queued as helper threads and run only by run_threads(), where
 * each sleep moves the manual clock and calls its hook. PanelFlags is shared by tests and panel:
 * it holds the last toggle time, the blur pause and the count of open dialogs. A test therefore
 * sets flags and focus first, calls the panel, then runs the queue.
 */
#include "ui/panel_visibility.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;

struct FakeWindow {
    bool visible = false;
    bool focused = false;
    std::optional<PanelPlacement> placement;
};

// Windows by label and a log of what was done to them, in order.
class FakePanelWindows final : public PanelWindows {
public:
    // A window exists as long as its label is a key here. std::less<> allows lookup by string_view
    // without building a string.
    std::map<std::string, FakeWindow, std::less<>> windows;
    // Holds calls on windows, while events holds announcements to the page. Showing logs to both;
    // a toggle that hides logs only an event.
    std::vector<std::string> actions;
    std::vector<std::string> events;
    std::optional<MonitorRect> monitor;
    // Whether a focus request gives the panel the focus.
    bool focus_takes = true;

    bool exists(std::string_view label) override { return windows.contains(label); }
    void close(std::string_view label) override {
        actions.push_back("close " + std::string(label));
        // The label must be present, since erasing the end iterator is undefined.
        windows.erase(windows.find(label));
    }
    void show(std::string_view label) override {
        actions.push_back("show " + std::string(label));
        at(label).visible = true;
    }
    // Hiding also takes the focus away; close() drops the whole state with the entry.
    void hide(std::string_view label) override {
        actions.push_back("hide " + std::string(label));
        at(label).visible = false;
        at(label).focused = false;
    }
    // A request is logged even if it is refused, which lets tests count attempts. Other windows
    // keep their focused mark, so a test that moves the focus must clear it itself.
    void focus(std::string_view label) override {
        actions.push_back("focus " + std::string(label));
        if (focus_takes) at(label).focused = true;
    }
    void place(std::string_view label, const PanelPlacement& placement) override {
        actions.push_back("place " + std::string(label));
        at(label).placement = placement;
    }
    // The exists() test has to come first, because at() dereferences its lookup unchecked.
    bool is_visible(std::string_view label) override { return exists(label) && at(label).visible; }
    bool is_focused(std::string_view label) override { return exists(label) && at(label).focused; }
    MonitorRect primary_monitor() override { return monitor.value_or(MonitorRect{}); }
    void emit(std::string_view event) override { events.emplace_back(event); }
    void remember_active_window() override { actions.emplace_back("remember active"); }

    // Valid only for a label in the map; there is no fallback for a missing one.
    FakeWindow& at(std::string_view label) { return windows.find(label)->second; }
};

// A clock that moves only when told to or when slept on; the hook sees every wake-up.
class ManualClock final : public PanelClock {
public:
    // Far from zero, so a last toggle time still at 0 reads as long ago and the first toggle is
    // not held back by the grace period.
    std::uint64_t now = 1'700'000'000'000;
    std::function<void(std::uint64_t)> on_wake;
    std::uint64_t now_ms() override { return now; }
    // Time moves before the hook runs, so the hook sees the wake-up time and can change windows or
    // flags just before the sleeping code looks at them again.
    void sleep(std::chrono::milliseconds duration) override {
        now += static_cast<std::uint64_t>(duration.count());
        if (on_wake) on_wake(now);
    }
};

// Helper threads are queued and run when the test says so, on the manual clock.
struct PanelFixture : ::testing::Test {
    FakePanelWindows windows;
    ManualClock clock;
    PanelFlags flags;
    std::vector<std::string> threads;
    std::vector<std::function<void()>> pending;
    // When false, the spawner still logs the thread's name but drops the body and reports failure.
    bool threads_start = true;
    // Declared last because members are initialised in order, and the panel takes the windows,
    // clock and flags above it.
    PanelVisibility panel{windows, clock, flags, [this](const std::string& name, std::function<void()> body) {
                              threads.push_back(name);
                              if (!threads_start) return false;
                              pending.push_back(std::move(body));
                              return true;
                          }};

    PanelFixture() { windows.windows["main"] = {}; }
    // Unlike sleep(), does not call the wake hook.
    void advance(std::uint64_t ms) { clock.now += ms; }
    void run_threads() {
        // The queue is emptied first, so a body that starts another thread does not change the
        // list being walked; the new body waits for the next call.
        auto bodies = std::exchange(pending, {});
        for (auto& body : bodies) body();
    }
};

using PanelRules = PanelFixture;

TEST_F(PanelRules, ToggleGracePeriodAndClockSetBack) {
    panel.toggle_window();
    EXPECT_EQ(windows.events, (std::vector<std::string>{"window-will-show"}));
    advance(200);
    panel.toggle_window();  // within the grace period
    EXPECT_EQ(windows.events.size(), 1u);
    advance(200);
    // Asking to hide also stamps the toggle time, which the clock steps below are measured from.
    panel.toggle_window();  // 400 ms after the show: the panel is visible, so only the hide is announced
    EXPECT_EQ(windows.events, (std::vector<std::string>{"window-will-show", "window-will-hide"}));
    EXPECT_TRUE(windows.at("main").visible) << "the page hides the panel, not the toggle";

    clock.now -= 60'000;  // a clock set back reads as no time elapsed
    panel.toggle_window();
    // With the last toggle at T, the clock went to T - 60,000 and now stands at T + 349, still too
    // early. One more millisecond makes 350, and the toggle acts again.
    advance(60'349);
    panel.toggle_window();
    EXPECT_EQ(windows.events.size(), 2u);
    advance(1);
    panel.toggle_window();
    EXPECT_EQ(windows.events.size(), 3u);
}

TEST_F(PanelRules, ShowClosesPreviewRemembersPlacesShowsFocusesThenAnnounces) {
    windows.windows["preview"] = {};
    panel.show_main_window();
    // The order is part of the contract: the active window is remembered before the panel is shown
    // and takes the focus, and the panel is placed before it becomes visible.
    EXPECT_EQ(windows.actions, (std::vector<std::string>{"close preview", "remember active", "place main",
                                                         "show main", "focus main"}));
    EXPECT_EQ(windows.events, (std::vector<std::string>{"window-will-show"}));
    // The focus retry is only queued here, so the action list holds just the first focus request.
    EXPECT_EQ(threads, (std::vector<std::string>{"main-focus-rtr"}));
    EXPECT_EQ(flags.last_toggle_ms.load(), clock.now);
}

TEST_F(PanelRules, WithoutThePanelNothingVisibleHappens) {
    // Every entry point must look for the panel first; in the fake, showing or hiding a missing
    // window would dereference the end iterator.
    windows.windows.clear();
    panel.toggle_window();
    panel.show_main_window();
    panel.hide_panel_windows();
    EXPECT_TRUE(windows.events.empty());
    EXPECT_TRUE(threads.empty());
}

TEST(PanelPlacement, StripAlongTheBottomOfThePrimaryMonitor) {
    struct Case {
        std::optional<fw::Monitor> monitor;
        PanelPlacement expected;
    };
    // On 1920 x 1080 the strip keeps 4 from the edges: x = 0 + 4, width = 1920 - 8 = 1912, y =
    // 1080 - 4 - 260 = 816. No monitor, or one of size zero, gives the same result. The 2 in the
    // third row does not scale anything.
    const Case cases[] = {
        {std::nullopt, {{4, 816}, {1912, 260}}},
        {fw::Monitor{{0, 0}, {1920, 1080}, 1}, {{4, 816}, {1912, 260}}},
        // A primary monitor right of another one: the panel lands on it, not at the desktop's left edge.
        {fw::Monitor{{1920, 0}, {1280, 720}, 2}, {{1924, 456}, {1272, 260}}},
        {fw::Monitor{{0, 0}, {0, 0}, 1}, {{4, 816}, {1912, 260}}},
    };
    for (const auto& c : cases) EXPECT_EQ(panel_placement(monitor_rect(c.monitor)), c.expected);
}

TEST_F(PanelRules, FocusRetries) {
    struct Case {
        const char* name;
        int focus_takes_on_request;  // the focus request that succeeds, 0 = none
        bool hide_after_show;
        bool pause;
        int expected_focus_requests;  // including the one of the show
    };
    const Case cases[] = {
        {"focused at once", 1, false, false, 1},
        {"focused on the first retry", 2, false, false, 2},
        {"never focused: two retries, then give up", 0, false, false, 3},
        {"hidden meanwhile", 0, true, false, 1},
        {"blur paused", 0, false, true, 1},
    };
    for (const auto& c : cases) {
        windows.windows["main"] = {};
        windows.actions.clear();
        flags.blur_paused = c.pause;
        int requests = 0;
        // Decides the request made by the show itself; the hook decides the later ones.
        windows.focus_takes = c.focus_takes_on_request == 1;
        // Counts the requests so far and lets the next one succeed if it is the chosen one. For 2:
        // the show's request fails, the first wake-up counts 1, and 1 + 1 = 2 lets the retry take
        // the focus. The hook refers to locals of this round, so each round replaces it before
        // anything sleeps.
        clock.on_wake = [&](std::uint64_t) {
            requests = static_cast<int>(std::count(windows.actions.begin(), windows.actions.end(), "focus main"));
            windows.focus_takes = c.focus_takes_on_request == requests + 1;
            if (c.hide_after_show) windows.at("main").visible = false;
        };
        advance(1000);
        const auto shown_at = clock.now;
        panel.show_main_window();
        run_threads();
        EXPECT_EQ(std::count(windows.actions.begin(), windows.actions.end(), "focus main"), c.expected_focus_requests)
            << c.name;
        // The clock is moved only by sleeps here, so this bounds the total time spent on retries.
        EXPECT_LE(clock.now - shown_at, 450u) << c.name;
    }
}

TEST_F(PanelRules, HideOnBlur) {
    struct Case {
        const char* name;
        std::uint64_t since_show;
        std::string focused_window;  // another window with the focus after the blur
        int modal_dialogs;
        std::optional<std::uint64_t> paused_since;  // none: not paused; 0 with paused_at 0
        bool paused_without_time;
        bool expect_hide;
    };
    // Only some of the application's own windows keep the panel open: preview, user guide and
    // screenshot editor do, settings does not. An open dialog holds it however long it lasts,
    // whereas a timed pause runs out, between 5000 and 9000 ms in these rows.
    const Case cases[] = {
        {"within the grace period", 200, "", 0, std::nullopt, false, false},
        {"after the grace period", 400, "", 0, std::nullopt, false, true},
        {"to the settings window", 400, "settings", 0, std::nullopt, false, true},
        {"to the preview", 400, "preview", 0, std::nullopt, false, false},
        {"to the user guide", 400, "user-guide", 0, std::nullopt, false, false},
        {"to the screenshot editor", 400, "screenshot-editor", 0, std::nullopt, false, false},
        {"a save dialog open for minutes", 400'000, "", 1, std::nullopt, false, false},
        {"paused a second ago", 400, "", 0, 1000, false, false},
        {"paused 5 s ago", 6000, "", 0, 5000, false, false},
        {"paused and never cleared", 10'000, "", 0, 9000, false, true},
        {"paused without a time", 400'000, "", 0, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        windows.windows = {{"main", {}}};
        windows.events.clear();
        flags.modal_dialog_count = c.modal_dialogs;
        flags.blur_paused = false;
        flags.blur_paused_at_ms = 0;
        advance(10'000);
        panel.show_main_window();
        // Drops the focus retry queued by the show; its sleeps would otherwise move the clock
        // before the blur check.
        pending.clear();
        windows.events.clear();
        advance(c.since_show);
        // The pause is measured at the check, 100 ms after the blur.
        if (c.paused_since) set_blur_pause(flags, true, clock.now + 100 - *c.paused_since);
        // Set directly, leaving the time at 0. Such a pause never counts as expired, though by the
        // clock it would be ages old.
        if (c.paused_without_time) flags.blur_paused = true;
        if (!c.focused_window.empty()) {
            windows.windows[c.focused_window] = {};
            // The fake does not move focus between windows, so the panel's mark is cleared by
            // hand.
            windows.at("main").focused = false;
            windows.at(c.focused_window).focused = true;
        }
        clock.on_wake = nullptr;
        panel.on_main_blurred();
        run_threads();
        // Compares the whole list, so a hide announced twice would not pass as one.
        EXPECT_EQ(windows.events == std::vector<std::string>{"window-will-hide"}, c.expect_hide) << c.name;
        if (c.paused_since && c.expect_hide) {
            EXPECT_FALSE(flags.blur_paused) << c.name << ": stuck pause lifted";
        }
    }
}

TEST_F(PanelRules, AToggleDuringTheBlurCheckKeepsThePanel) {
    panel.show_main_window();
    advance(400);
    pending.clear();
    // Stamps a toggle 50 ms before the wake-up, while the check sleeps. The blur came 400 ms after
    // the show, past the grace period, so only reading the toggle time again after the sleep keeps
    // the panel.
    clock.on_wake = [&](std::uint64_t now) { flags.last_toggle_ms = now - 50; };
    panel.on_main_blurred();
    run_threads();
    EXPECT_EQ(windows.events, (std::vector<std::string>{"window-will-show"}));
}

TEST_F(PanelRules, HelperThreadsThatCannotStartSkipTheirCheck) {
    // A refused thread must not lead to the check being run at once: the names are logged, but no
    // hide follows the blur.
    threads_start = false;
    panel.show_main_window();
    advance(400);
    panel.on_main_blurred();
    EXPECT_EQ(threads, (std::vector<std::string>{"main-focus-rtr", "main-blur"}));
    EXPECT_EQ(windows.events, (std::vector<std::string>{"window-will-show"}));
}

TEST_F(PanelRules, HideClosesPreviewAndHidesPanelWithoutTouchingFlags) {
    windows.windows["preview"] = {};
    windows.at("main").visible = true;
    panel.hide_panel_windows();
    EXPECT_EQ(windows.actions, (std::vector<std::string>{"close preview", "hide main"}));
    // Hiding this way is immediate and leaves the toggle time alone, so it starts no grace period.
    // No event is sent, unlike a toggle, which only asks the page to hide.
    EXPECT_EQ(flags.last_toggle_ms.load(), 0u);
    EXPECT_TRUE(windows.events.empty());
}

TEST(BlurPause, OnlyASetPauseIsStamped) {
    PanelFlags flags;
    set_blur_pause(flags, true, 500);
    set_blur_pause(flags, false, 900);
    EXPECT_FALSE(flags.blur_paused);
    // Ending a pause keeps the old stamp; the flag alone says whether a pause is on.
    EXPECT_EQ(flags.blur_paused_at_ms.load(), 500u);
    EXPECT_FALSE(blur_hide_suppressed(flags, 900));
    set_blur_pause(flags, true, 1000);
    EXPECT_TRUE(blur_hide_suppressed(flags, 6000));
    // 6000 - 1000 = 5000 ms still holds the panel, 5001 does not. This query also changes state:
    // finding the pause expired clears the flag, as the next line checks.
    EXPECT_FALSE(blur_hide_suppressed(flags, 6001));
    EXPECT_FALSE(flags.blur_paused);
}

TEST_F(PanelRules, PreviewBlurHidesThePanelOnlyWhenTheFocusLeftTheApplication) {
    const struct {
        const char* name;
        std::string focused_window;
        bool paused;
        bool expect_hide;
    } cases[] = {
        {"to another application", "", false, true},
        {"to the panel", "main", false, false},
        {"back to the preview", "preview", false, false},
        {"while the opening pauses blur hiding", "", true, false},
    };
    for (const auto& c : cases) {
        // The panel is not marked visible here, so the hide event does not depend on that.
        windows.windows = {{"main", {}}, {"preview", {}}};
        windows.events.clear();
        // Names pile up from case to case, and the check below expects just this round's thread.
        threads.clear();
        advance(10'000);
        // Stamped with the present time, so the pause is still fresh when the queued check runs.
        set_blur_pause(flags, c.paused, clock.now);
        if (!c.focused_window.empty()) windows.at(c.focused_window).focused = true;
        panel.on_preview_blurred();
        EXPECT_EQ(threads, (std::vector<std::string>{"preview-blur"})) << c.name;
        run_threads();
        EXPECT_EQ(windows.events == std::vector<std::string>{"window-will-hide"}, c.expect_hide) << c.name;
    }
    // With focus gone and no pause, only the refused thread keeps the panel from being hidden.
    threads_start = false;
    windows.events.clear();
    set_blur_pause(flags, false, clock.now);
    panel.on_preview_blurred();
    EXPECT_TRUE(windows.events.empty());
}

}  // namespace
}  // namespace larkspurnote
