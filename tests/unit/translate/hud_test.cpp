#include "translate/hud.hpp"

#include "net/session_token.hpp"
#include "support/popup_app.hpp"
#include "translate/silent.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Steps = std::vector<std::string>;

struct HudApp : testing::PopupApp {
    HudApp() {
        fw::WindowConfig config;
        config.label = std::string(kHudLabel);
        config.visible = false;
        app.create_window(config);
    }
    // Silences every state task still sleeping, so none outlives the test's application.
    ~HudApp() { ++services().hud.generation; }

    Hud& hud() { return services().hud; }
    Steps events() const {
        Steps described;
        for (const auto& event : app.emitted_events()) {
            EXPECT_EQ(event.target, std::optional<std::string>(kHudLabel)) << event.name;
            described.push_back(event.name + " " + event.payload.dump());
        }
        return described;
    }
    // The hide that follows the clear event is the state task's last use of the application: a test that ended on
    // the event alone could tear the application down under it.
    bool cleared() const {
        return !events().empty() && events().back().starts_with("translate-hud-clear") && !hud_window()->is_visible();
    }
    std::shared_ptr<testing::FakeWindow> hud_window() const { return app.fake_window(kHudLabel); }
};

const std::string kClear = "translate-hud-clear null";
std::string state_event(std::string_view name) { return "translate-hud-state {\"state\":\"" + std::string(name) + "\"}"; }

void wait_until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + 20s;
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(done());
}

TEST(Hud, PlacedNearTheTopOfThePrimaryMonitorOutOfTheWayThenHiddenAfterItsTime) {
    HudApp t;
    t.hud().timings.display_times.fill(100ms);
    const auto shown_at = Clock::now();
    show_hud_state(t.app, HudState::NoSelection);
    EXPECT_EQ(t.hud_window()->calls(), (Steps{"focusable false", "ignore cursor true", "move logical 750,108",
                                              "size 420x64", "always on top true", "show"}));
    wait_until([&] { return t.cleared(); });
    EXPECT_GE(Clock::now() - shown_at, 140ms);
    EXPECT_EQ(t.events(), (Steps{state_event("no_selection"), kClear}));
    EXPECT_FALSE(t.hud_window()->is_visible());
}

TEST(Hud, AStateReplacedBeforeItsDelayIsNeverSent) {
    HudApp t;
    // Long enough that the two calls below always fall within it.
    t.hud().timings.emit_delay = 500ms;
    t.hud().timings.display_times.fill(10ms);
    show_hud_state(t.app, HudState::Translating);
    show_hud_state(t.app, HudState::Done);
    wait_until([&] { return t.cleared(); });
    EXPECT_EQ(t.events(), (Steps{state_event("done"), kClear}));
}

TEST(Hud, ANewerStateCancelsTheOlderOnesHide) {
    HudApp t;
    t.hud().timings.display_times.fill(50ms);
    t.hud().timings.display_times.at(static_cast<std::size_t>(HudState::Failed)) = 400ms;
    show_hud_state(t.app, HudState::Done);
    wait_until([&] { return !t.events().empty(); });
    const auto replaced_at = Clock::now();
    show_hud_state(t.app, HudState::Failed);
    wait_until([&] { return t.cleared(); });
    // Only the newer state's own time ends it.
    EXPECT_GE(Clock::now() - replaced_at, 440ms);
    EXPECT_EQ(t.events(), (Steps{state_event("done"), state_event("failed"), kClear}));
}

TEST(Hud, AMissingWindowStillSendsTheState) {
    testing::PopupApp t;
    // With no window there is nothing to watch for the end of the hide, so the test ends while the task still
    // sleeps out the state's time and silences it: the task then never reaches the application again.
    t.services().hud.timings.display_times.fill(30s);
    show_hud_state(t.app, HudState::Done);
    wait_until([&] { return !t.app.emitted_events().empty(); });
    ++t.services().hud.generation;
    EXPECT_EQ(t.app.emitted_events().front().name, "translate-hud-state");
}

// The flow as this desktop runs it: nothing is ever selected.
TEST(Hud, SignedInWithNothingSelectedShowsNoSelectionThenHides) {
    struct SignedIn final : SessionTokenReader {
        std::optional<std::string> session_token() const override { return "sid"; }
    };
    HudApp t;
    // "translating" is always replaced within this.
    t.hud().timings.emit_delay = 300ms;
    t.hud().timings.display_times.fill(50ms);
    t.app.state().manage<SessionTokenReader>(std::make_shared<SignedIn>());
    t.services().in_flight = true;
    run_silent_translate(t.app, std::string("Editor"));
    EXPECT_FALSE(t.services().in_flight);
    wait_until([&] { return t.cleared(); });
    EXPECT_EQ(t.events(), (Steps{state_event("no_selection"), kClear}));
}

}  // namespace
}  // namespace larkspurnote
