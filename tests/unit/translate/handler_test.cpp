/*
 * Drives the selection-translate flow and its hotkey inside a test popup application. The flow
 * needs the main loop for its window work, so tests that show a popup run it on a second thread
 * while the test's own thread pumps the loop. Two pieces of shared state tie the steps together:
 * in_flight is the claim a press takes and the flow gives back, and request_seq makes an older
 * stream stale once it advances. Tests that call the flow directly set in_flight first, in place
 * of the hotkey.
 */
#include "translate/handler.hpp"

#include "support/logged_lines.hpp"
#include "support/popup_app.hpp"
#include "translate/popup.hpp"
#include "translate/prompt.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using testing::pump_main_until;

// Flattens each event to its name and payload, and on the way checks that it was aimed at the
// popup, so every caller gets that check too.
std::vector<std::string> describe(const std::vector<fw::Event>& events) {
    std::vector<std::string> described;
    for (const auto& event : events) {
        EXPECT_EQ(event.target, std::optional<std::string>("translate-popup")) << event.name;
        described.push_back(event.name + " " + event.payload.dump());
    }
    return described;
}

// Runs the flow off the main thread, as the runtime does, while the test's thread serves the main loop.
void run_flow(testing::PopupApp& t, const std::optional<std::string>& title, std::size_t events_expected) {
    std::thread flow([&] { run_selection_translate(t.app, title); });
    // EXPECT rather than ASSERT, so that join still runs when the wait fails; destroying a
    // joinable std::thread would end the whole process. The caller must have set in_flight, or the
    // last check proves nothing.
    EXPECT_TRUE(pump_main_until([&] { return t.app.emitted_events().size() >= events_expected; }));
    flow.join();
    EXPECT_FALSE(t.services().in_flight);
}

TEST(SelectionTranslate, NoSelectionSilencesTheStreamThenShowsTheNotice) {
    testing::PopupApp t;
    t.services().in_flight = true;
    // Takes the number a running stream would hold. It stays current until the flow advances the
    // sequence, which is how the test sees the stream being silenced.
    const auto stream = t.services().request_seq.advance();
    std::thread flow([&] { run_selection_translate(t.app, std::string("Editor")); });
    ASSERT_TRUE(pump_main_until([&] { return t.window() != nullptr; }));
    // The running stream was told to stop before the popup was made to exist.
    EXPECT_FALSE(t.services().request_seq.is_current(stream));
    const auto ready_at = std::chrono::steady_clock::now();
    mark_popup_ready(t.app);
    ASSERT_TRUE(pump_main_until([&] { return !t.app.emitted_events().empty(); }));
    // The clock is read before the popup is marked ready, so this bounds the full pause between
    // readiness and the notice.
    EXPECT_GE(std::chrono::steady_clock::now() - ready_at, 50ms);
    flow.join();
    EXPECT_EQ(describe(t.app.emitted_events()), std::vector<std::string>{"translate:no_selection {}"});
    // Size and position come before show, so the popup does not appear in one place and then jump.
    EXPECT_EQ(t.window_calls(), (std::vector<std::string>{"size 560x320", "move 96,96", "show", "focus"}));
    EXPECT_FALSE(t.services().in_flight);
}

TEST(SelectionTranslate, TextUpToTheLimitIsTranslatedAndLongerTextShowsTheLimitError) {
    // The limit itself is still allowed and one byte more is refused, which pins the comparison at
    // its edge.
    const std::string at_limit(kSelectionByteLimit, 'a');
    const std::string over_limit(kSelectionByteLimit + 1, 'a');
    const struct {
        std::optional<std::string> selection;
        std::vector<std::string> events;
    } cases[] = {
        {at_limit, {"translate:request {\"text\":\"" + at_limit + "\"}"}},
        {over_limit,
         {"translate:request {\"text\":\"(selection too long \u2014 see error below)\"}",
          "translate:error {\"message\":\"" + check_selection_length(over_limit).error() + "\"}"}},
        // A reader that fails counts as no selection.
        {std::nullopt, {"translate:no_selection {}"}},
    };
    for (const auto& c : cases) {
        testing::PopupApp t;
        // With the window made beforehand these cases need no mark_popup_ready call, unlike the
        // test above.
        ASSERT_TRUE(ensure_popup_window(t.app).succeeded());
        t.services().read_selection = [&]() -> std::optional<std::string> {
            if (!c.selection) throw std::runtime_error("no clipboard program");
            return c.selection;
        };
        t.services().in_flight = true;
        // The event count tells run_flow how long to pump: an overlong text sends two events,
        // first a placeholder request and then the error.
        run_flow(t, std::nullopt, c.events.size());
        EXPECT_EQ(describe(t.app.emitted_events()), c.events);
    }
}

TEST(SelectionTranslate, AnIgnoredApplicationGetsNothing) {
    testing::PopupApp t;
    // A selection is available on purpose: the silence must come from the ignored title, not from
    // having nothing to translate.
    t.services().read_selection = [] { return std::optional<std::string>("secret"); };
    t.services().in_flight = true;
    run_selection_translate(t.app, std::string("VaultKeeper \u2014 main vault"));
    EXPECT_EQ(t.app.windows_created, 0);
    EXPECT_TRUE(t.app.emitted_events().empty());
    EXPECT_FALSE(t.services().in_flight);
}

// A press while a flow holds the claim cancels it and starts nothing; the next press starts afresh.
TEST(SelectionHotkey, APressWhileClaimedCancelsAndTheNextStartsAfresh) {
    testing::PopupApp t;
    std::vector<std::string> started;
    std::vector<std::function<void()>> bodies;
    bool start_succeeds = true;
    // Keeps the bodies without running them, so the claim changes only through the presses. A body
    // is stored even when the start is reported as failed.
    const ThreadStarter starter = [&](const std::string& name, std::function<void()> body) {
        started.push_back(name);
        bodies.push_back(std::move(body));
        return start_succeeds;
    };
    on_selection_translate_hotkey(t.app, starter);
    EXPECT_TRUE(t.services().in_flight);
    const auto seq_before = t.services().request_seq.advance();
    on_selection_translate_hotkey(t.app, starter);
    EXPECT_FALSE(t.services().in_flight);
    EXPECT_FALSE(t.services().request_seq.is_current(seq_before));
    EXPECT_EQ(describe(t.app.emitted_events()), std::vector<std::string>{"translate:abort {}"});
    on_selection_translate_hotkey(t.app, starter);
    // Three presses but two starts: the second press only cancelled.
    EXPECT_EQ(started, (std::vector<std::string>{"translate-hk", "translate-hk"}));

    // A thread that cannot start leaves the claim free for the next press.
    t.services().in_flight = false;
    start_succeeds = false;
    on_selection_translate_hotkey(t.app, starter);
    EXPECT_FALSE(t.services().in_flight);

    // The thread asks for the active window and its title, then the flow runs; an ignored title shows nothing.
    t.services().in_flight = true;
    // The two answers are the window id and then its title. The all-lower-case title is ignored
    // just like the one in the test above.
    t.programs.answer(ProcessResult::exited(0, "4194305\n"));
    t.programs.answer(ProcessResult::exited(0, "vaultkeeper\n"));
    // Runs the body of the first press on this thread; the pump that follows waits for the claim
    // to be given back.
    bodies.front()();
    ASSERT_TRUE(pump_main_until([&] { return !t.services().in_flight; }));
    EXPECT_EQ(t.programs.calls().size(), 2u);
    EXPECT_EQ(t.app.windows_created, 0);
}

TEST(SelectionTranslateDeathTest, AShowFailureIsAnErrorLineAndReleasesTheClaim) {
    const auto lines = testing::lines_logged_by([] {
        testing::PopupApp t;
        t.app.create_error = "no display";
        t.services().in_flight = true;
        run_selection_translate(t.app, std::nullopt);
        // Runs in the logging child, so a wrong state is reported by exit code instead of an
        // EXPECT.
        if (t.services().in_flight || !t.app.emitted_events().empty()) std::exit(2);
    });
    // The same cause is logged twice, first where the window is built and then by the flow that
    // asked for it.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " INFO larkspurnote_lib::translate::handler: [Translate] No selection \u2014 showing feedback "
                         "popup",
                         "ERROR larkspurnote_lib::translate::popup: [Translate] failed to build popup window: no "
                         "display",
                         "ERROR larkspurnote_lib::translate::handler: [Translate] popup::show_only failed: no display",
                     }));
}

}  // namespace
}  // namespace larkspurnote
