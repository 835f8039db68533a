/*
 * Checks the keystroke overlay from the bottom up: xinput output is parsed line by line into
 * events, events wait in a bounded queue, a monitor fills that queue from a child process, and a
 * switch builds the window and starts or stops the monitor. The monitor first runs over a scripted
 * child; the switch is then tested with its thread only recorded, and last with real threads and a
 * shell script found through PATH. InputOverlayState joins the parts: a monitor runs on a ticket
 * claimed from it, and the running flag and process id stored there decide what a later switch
 * does.
 */
#include "capture/input_overlay.hpp"

#include "capture/fake_capture_windows.hpp"
#include "support/env_override.hpp"
#include "support/fakes/fake_process_runner.hpp"
#include "support/logged_lines.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using testing::FakeCaptureWindows;
using testing::FakeChild;
using testing::FakeProcessRunner;
using testing::Steps;
using Events = std::vector<InputEvent>;

InputEvent key(std::string text) { return {"key", std::move(text)}; }
const InputEvent kClick{"click", "Click"};

// A file that cannot be opened reads as empty text, so the check for emptiness also reports a
// missing fixture by name. Binary mode keeps the line ends as recorded.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(LK_SOURCE_DIR) + "/tests/fixtures/xinput/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// A child that writes `output` in blocks of `block` bytes and then runs until it is ended.
FakeChild::Script running_child(std::string output = {}, std::size_t block = 8192) {
    FakeChild::Script script;
    script.output = std::move(output);
    script.block = block;
    script.runs_until_ended = true;
    return script;
}

// Feeds each returned reading into the next call. The parser keeps no state of its own: which
// event a detail line belongs to, and which modifiers are held, live only in that value, so
// dropping it would lose both.
Events parse_transcript(std::string_view transcript) {
    Events events;
    XinputReading reading;
    std::istringstream lines{std::string(transcript)};
    for (std::string line; std::getline(lines, line);) {
        auto parsed = parse_xinput_line(reading, line);
        reading = parsed.reading;
        if (parsed.event) events.push_back(*parsed.event);
    }
    return events;
}

// Transcripts recorded from `xinput test-xi2 --root` on the test desktop while xdotool pressed the keys: each key
// arrives as a raw event and again as one device event per device.
TEST(XinputTranscript, RecordedPressesGiveOneEventEach) {
    const struct {
        std::string file;
        Events events;
    } cases[] = {
        // Ctrl, Shift, A down, then up in reverse order: the modifiers themselves show nothing.
        {"ctrl_shift_a.txt", {key("Ctrl+Shift+A")}},
        {"super_left.txt", {key("Super+←")}},
        // Code 20 (the minus key) has neither a name nor a character.
        {"f5_then_minus.txt", {key("F5"), key("Key20")}},
        // The release of the button shows nothing.
        {"click.txt", {kClick}},
        // Both Ctrl keys down, one released: Ctrl counts as released, so the A that follows is plain.
        {"both_ctrl_one_released_then_a.txt", {key("A")}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_transcript(fixture(c.file)), c.events) << c.file;
}

TEST(XinputTranscript, DetailValuesThatAreNotKeyCodesAreIgnored) {
    const XinputReading pressing{.expecting = XinputReading::Expecting::KeyPress};
    // Each line is parsed from the same state, as if a key press had just been announced. 70000 is
    // a number but exceeds 65535, the largest 16-bit code; a plus sign and surrounding blanks are
    // accepted, while a minus sign or trailing letters are not.
    const struct {
        std::string_view line;
        std::optional<InputEvent> event;
    } cases[] = {
        {"detail: x", std::nullopt},
        {"detail: 70000", std::nullopt},
        {"detail:", std::nullopt},
        {"detail: -38", std::nullopt},
        {"detail: 38x", std::nullopt},
        {"detail: +38", key("A")},
        {"   detail:   38  ", key("A")},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_xinput_line(pressing, c.line);
        EXPECT_EQ(parsed.event, c.event) << c.line;
        // A rejected detail still uses up the announced press, so a later detail line cannot be
        // taken for its key.
        EXPECT_EQ(parsed.reading.expecting, XinputReading::Expecting::Nothing) << c.line;
    }
}

TEST(XinputTranscript, HeldModifiersComeInTheirFixedOrder) {
    XinputReading reading{.expecting = XinputReading::Expecting::KeyPress, .ctrl = true, .alt = true,
                          .shift = true, .super = true};
    // The order in the text is Ctrl, Alt, Shift, Super and then the key; code 119 has the name
    // Del.
    EXPECT_EQ(parse_xinput_line(reading, "detail: 119").event, key("Ctrl+Alt+Shift+Super+Del"));
    // A release or a detail outside any event changes no flag and shows nothing.
    reading.expecting = XinputReading::Expecting::KeyRelease;
    // Code 38 is the A key, not a modifier, so its release has no flag to clear.
    const auto released = parse_xinput_line(reading, "detail: 38");
    EXPECT_FALSE(released.event);
    EXPECT_TRUE(released.reading.ctrl && released.reading.alt && released.reading.shift && released.reading.super);
    EXPECT_FALSE(parse_xinput_line({}, "detail: 38").event);
}

TEST(XinputKeys, NamesAndCharacters) {
    for (const auto& [code, name] : std::vector<std::pair<std::uint16_t, std::string_view>>{
             {9, "Esc"}, {65, "Space"}, {67, "F1"}, {75, "F9"}, {76, "F10"}, {95, "F11"}, {96, "F12"},
             {111, "↑"}, {116, "↓"}, {117, "PgDn"}, {119, "Del"}}) {
        EXPECT_EQ(key_display_name(code), name) << code;
    }
    // Code 38 has a character and no name. The two lookups are separate, and a code found in
    // neither, such as 20, is shown as Key20.
    EXPECT_FALSE(key_display_name(38));
    for (const auto& [code, character] : std::vector<std::pair<std::uint16_t, char>>{
             {10, '1'}, {18, '9'}, {19, '0'}, {24, 'Q'}, {33, 'P'}, {38, 'A'}, {46, 'L'}, {52, 'Z'}, {58, 'M'}}) {
        EXPECT_EQ(keycode_character(code), character) << code;
    }
    // Most of these sit right beside a mapped code: 9 and 20 around the digits 10 to 19, 34 after
    // P, 47 after L, 51 before Z and 59 after M. They catch a range that is one too wide.
    for (const std::uint16_t none : {9, 20, 34, 47, 51, 59, 65535}) EXPECT_FALSE(keycode_character(none)) << none;
}

TEST(InputEventQueue, KeepsTheNewestTwentyAndEmptiesOnRead) {
    InputOverlayState state;
    // 25 events go into a queue that keeps 20, so K1 to K5 are dropped and K6 becomes the oldest.
    for (int i = 1; i <= 25; ++i) push_input_event(state, "key", "K" + std::to_string(i));
    const auto answer = get_pending_input_events(state);
    ASSERT_EQ(answer.size(), 20U);
    EXPECT_EQ(answer.front().dump(), R"(["key","K6"])");
    EXPECT_EQ(answer.back().dump(), R"(["key","K25"])");
    // The first read took everything, and an empty queue answers an empty array rather than null.
    EXPECT_EQ(get_pending_input_events(state).dump(), "[]");
}

// ---- the monitor over a scripted child ---------------------------------------------------------------------------

TEST(XinputMonitor, ReadsLinesAcrossBlocksUntilOneIsNotText) {
    std::string transcript = fixture("ctrl_shift_a.txt");
    // Line ends as a terminal would send them, and blocks that cut lines apart.
    for (auto at = transcript.find('\n'); at != std::string::npos; at = transcript.find('\n', at + 2)) {
        // The insertion moves the newline to at + 1, so the search goes on from at + 2. Starting
        // any earlier would find the same newline again and never end.
        transcript.insert(at, "\r");
    }
    // The bytes ff fe are not valid UTF-8. The button press before them counts, from its header
    // line alone; the one after them must not, so exactly one click is expected.
    transcript += "EVENT type 15 (RawButtonPress)\n\xff\xfe\nEVENT type 15 (RawButtonPress)\n";
    FakeProcessRunner runner;
    // Blocks of 7 bytes are shorter than the event lines, so the monitor has to join pieces before
    // it can parse a line.
    runner.script_child(running_child(transcript, 7));
    InputOverlayState state;
    const auto ticket = state.claim_monitor();
    ASSERT_TRUE(ticket);

    // Runs on the test's own thread and returns once the unreadable line has ended the monitor.
    run_xinput_monitor(state, runner, *ticket);

    EXPECT_EQ(state.take_pending(), (Events{key("Ctrl+Shift+A"), kClick}));
    EXPECT_FALSE(state.monitor_running()) << "a monitor that ends by itself gives up the flag";
    ASSERT_EQ(runner.children().size(), 1U);
    // The scripted child would run on by itself, so the monitor has to kill it and then reap it;
    // one SIGKILL and nothing before it is expected.
    EXPECT_EQ(runner.children()[0]->signals(), std::vector<int>{SIGKILL});
    EXPECT_TRUE(runner.children()[0]->reaped());
    EXPECT_EQ(runner.calls()[0].argv, (Argv{"xinput", "test-xi2", "--root"}));
}

TEST(XinputMonitor, LogsItsStartAndStop) {
    FakeProcessRunner runner;
    InputOverlayState state;
    const auto lines = testing::lines_logged_by([&] {
        const auto ticket = state.claim_monitor();
        run_xinput_monitor(state, runner, *ticket);
    });
    const std::string pid = std::to_string(testing::kFakeChildId);
    // INFO has a leading blank because the level is padded to the width of ERROR.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " INFO larkspurnote_lib::input_overlay::platform: [InputOverlay] xinput monitoring started "
                         "(pid=" + pid + ")",
                         " INFO larkspurnote_lib::input_overlay::platform: [InputOverlay] xinput monitoring stopped"}));
}

TEST(XinputMonitor, AProgramThatCannotStartGivesUpTheFlag) {
    FakeProcessRunner runner;
    FakeChild::Script missing;
    // The start fails with an error code, whose message becomes the end of the logged line; no
    // started or stopped line is logged.
    missing.start_error = std::make_error_code(std::errc::no_such_file_or_directory);
    runner.script_child(missing);
    InputOverlayState state;
    const auto lines = testing::lines_logged_by([&] {
        const auto ticket = state.claim_monitor();
        run_xinput_monitor(state, runner, *ticket);
        // Ends the whole process with status 1 if the flag is still set, instead of recording an
        // ordinary test failure.
        if (state.monitor_running()) std::exit(1);
    });
    EXPECT_EQ(lines, std::vector<std::string>{"ERROR larkspurnote_lib::input_overlay::platform: [InputOverlay] "
                                              "Failed to start xinput: No such file or directory"});
}

TEST(XinputMonitor, AMonitorSwitchedOffWhileStartingEndsItsOwnChild) {
    FakeProcessRunner runner;
    runner.script_child(running_child());
    InputOverlayState state;
    const auto ticket = state.claim_monitor();
    // The stop falls between the claim and the run. The monitor still starts its child, then has
    // to notice that it was switched off and end and reap that child itself, because no process id
    // was there for the stop to signal.
    EXPECT_EQ(state.stop_monitor(SIGTERM), 0U) << "no process to signal yet";
    run_xinput_monitor(state, runner, *ticket);
    ASSERT_EQ(runner.children().size(), 1U);
    EXPECT_TRUE(runner.children()[0]->reaped());
    EXPECT_FALSE(state.monitor_running());
}

// ---- the switch and the window -----------------------------------------------------------------------------------

// The monitor thread is only recorded here; the tests over a real program below run it.
class OverlaySwitchTest : public ::testing::Test {
protected:
    // Waits are recorded instead of slept, and the thread body is dropped. After switching on, the
    // running flag is therefore set, but no program starts and no process id is stored.
    InputOverlaySwitch overlay() {
        return {windows_,
                [this](std::chrono::milliseconds wait) { steps_.push_back(fmt::format("wait {}", wait.count())); },
                state_, runner_,
                [this](const std::string& name, std::function<void()>) { steps_.push_back("thread " + name); }};
    }

    Steps steps_;
    FakeCaptureWindows windows_{steps_};
    std::shared_ptr<InputOverlayState> state_ = std::make_shared<InputOverlayState>();
    FakeProcessRunner runner_;
};

TEST_F(OverlaySwitchTest, SwitchingOnBuildsTheWindowRightAlignedOnTheRegion) {
    // At scale 2 the region's y of 60 physical pixels becomes 30 logical ones in the position
    // step.
    windows_.scale = 2;
    ASSERT_TRUE(toggle_input_overlay(overlay(), true, RecordingRegion{100, 60, 200, 150}).succeeded());
    // x = 100 + 200 - 340 = -40 physical pixels, -20 logical at scale 2.
    EXPECT_EQ(steps_, (Steps{"build keystroke-overlay /keystroke-overlay.html \"\" 340x220 resizable=false "
                             "visible=true transparent=true decorations=false",
                             "position keystroke-overlay -20,30", "always on top keystroke-overlay",
                             "thread lin-input-mon"}));
    const auto& config = windows_.built.at(0);
    EXPECT_TRUE(config.always_on_top && config.skip_taskbar);
    // The window is built without a position and placed by a separate step afterwards, because the
    // scale factor is asked of a window by its label.
    EXPECT_FALSE(config.position);
    EXPECT_FALSE(config.focus);
    EXPECT_EQ(keystroke_overlay_position({100, 60, 200, 150}), (PhysicalPoint{-40, 60}));
    // 4294967295 + 4294967295 - 340 = 8589934250 does not fit 32 bits. The sum has to be taken in
    // a wider type and then clamped to 2147483647, the largest signed 32-bit value; y is clamped
    // in the same way.
    EXPECT_EQ(keystroke_overlay_position({4'294'967'295U, 4'294'967'295U, 4'294'967'295U, 1}),
              (PhysicalPoint{2'147'483'647, 2'147'483'647}));
}

TEST_F(OverlaySwitchTest, SwitchingOnAgainRebuildsTheWindowAndKeepsTheMonitor) {
    ASSERT_TRUE(toggle_input_overlay(overlay(), true, std::nullopt).succeeded());
    steps_.clear();
    ASSERT_TRUE(toggle_input_overlay(overlay(), true, std::nullopt).succeeded());
    // The old window is closed and waited for before the new one is built under the same label.
    // Without a region there is no position step, and there is no second thread step because the
    // first monitor still holds the flag.
    EXPECT_EQ(steps_, (Steps{"close keystroke-overlay", "wait 50",
                             "build keystroke-overlay /keystroke-overlay.html \"\" 340x220 resizable=false "
                             "visible=true transparent=true decorations=false"}));
    EXPECT_TRUE(state_->monitor_running());
}

TEST_F(OverlaySwitchTest, AWindowThatCannotBeBuiltStartsNoMonitor) {
    // The fake throws this text from build. The switch has to turn the exception into a failed
    // status with the same text, and must do so before it claims the monitor.
    windows_.build_error = "no display";
    const auto status = toggle_input_overlay(overlay(), true, RecordingRegion{0, 0, 400, 300});
    ASSERT_TRUE(status.failed());
    EXPECT_EQ(status.error(), "no display");
    EXPECT_TRUE(steps_.empty());
    EXPECT_FALSE(state_->monitor_running());
}

TEST_F(OverlaySwitchTest, SwitchingOffClosesTheWindowAndKeepsTheQueue) {
    push_input_event(*state_, "key", "A");
    // The window is opened by hand, without a build and without a monitor, so the close is the
    // only step, and switching off has to succeed with no monitor to stop.
    windows_.open = {"keystroke-overlay"};
    ASSERT_TRUE(toggle_input_overlay(overlay(), false, std::nullopt).succeeded());
    EXPECT_EQ(steps_, Steps{"close keystroke-overlay"});
    EXPECT_EQ(state_->take_pending(), Events{key("A")});
}

TEST(ActiveRecordingRegion, NoneWithoutStateOrWhenPoisoned) {
    EXPECT_FALSE(active_recording_region(nullptr));
    RecordingState state;
    state.with([](RecordingSession& session) { session.active_region = RecordingRegion{1, 2, 3, 4}; });
    EXPECT_EQ(active_recording_region(&state), (RecordingRegion{1, 2, 3, 4}));
    // An exception that leaves `with` poisons the state. The region that could be read just before
    // is then no longer given out, and the caller gets none instead of an exception.
    EXPECT_THROW(state.with([](RecordingSession&) -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(active_recording_region(&state));
}

// ---- the switch over a real program that stands in for xinput ------------------------------------------------

// Records each start and each SIGTERM it receives by its process id; exits at once while told to.
constexpr std::string_view kFakeXinput = R"(#!/bin/sh
trap 'echo $$ >> "$LK_FAKE_XINPUT_DIR/terms"; exit 0' TERM
echo $$ >> "$LK_FAKE_XINPUT_DIR/starts"
[ -e "$LK_FAKE_XINPUT_DIR/exit-at-once" ] && exit 0
while :; do sleep 0.05; done
)";

class FakeXinputTest : public ::testing::Test {
protected:
    // Puts an executable named xinput into the temporary directory. The stream is a temporary that
    // closes at the end of its statement, so the script is complete before it can be run.
    FakeXinputTest() {
        const auto program = dir_.path() / "xinput";
        std::ofstream(program) << kFakeXinput;
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    // Here the thread body really runs, and its thread is kept for joining. Waits are skipped,
    // since the fake windows close at once.
    InputOverlaySwitch overlay() {
        return {windows_, [](std::chrono::milliseconds) {}, state_, system_process_runner(),
                [this](const std::string&, std::function<void()> body) { threads_.emplace_back(std::move(body)); }};
    }
    // A file that does not exist yet gives no lines, so this can be polled before the script has
    // written anything.
    std::vector<std::string> lines_of(const char* name) const {
        std::ifstream in(dir_.path() / name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits for what a child process does on its own time; bounded so a fault fails instead of hanging.
    template <typename Condition>
    bool eventually(Condition condition) const {
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        // One last look after the deadline, for a condition that came true during the final sleep.
        return condition();
    }
    void TearDown() override {
        // The stop must come before the joins: the script loops until it is signalled, so its
        // monitor thread would not return. Tests that join by themselves clear `threads_`, because
        // joining a thread twice throws.
        stop_input_monitor(*state_);
        for (auto& thread : threads_) thread.join();
    }

    testing::TempDir dir_;
    // The directory goes in front, so this xinput is found before an installed one; the old PATH
    // stays behind it because the script needs sleep. `dir_` has to be declared earlier, as its
    // path is read here.
    testing::EnvOverride path_{"PATH", (dir_.path().string() + ":" + std::getenv("PATH")).c_str()};
    testing::EnvOverride dir_variable_{"LK_FAKE_XINPUT_DIR", dir_.path().c_str()};
    Steps steps_;
    FakeCaptureWindows windows_{steps_};
    std::shared_ptr<InputOverlayState> state_ = std::make_shared<InputOverlayState>();
    std::vector<std::thread> threads_;
};

TEST_F(FakeXinputTest, OneMonitorForTwoSwitchOnsAndSwitchingOffSendsItSigterm) {
    ASSERT_TRUE(toggle_input_overlay(overlay(), true, std::nullopt).succeeded());
    ASSERT_TRUE(toggle_input_overlay(overlay(), true, std::nullopt).succeeded());
    // Its program has started and set its trap.
    ASSERT_TRUE(eventually([&] { return state_->monitor_process_id() != 0 && !lines_of("starts").empty(); }));
    // The script sets its trap before it writes to starts, so a line there proves the trap is in
    // place. A SIGTERM sent earlier would end the shell with nothing in terms. The stored process
    // id matters as well, since switching off has nothing to signal while it is 0.
    ASSERT_TRUE(toggle_input_overlay(overlay(), false, std::nullopt).succeeded());
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    EXPECT_EQ(lines_of("starts").size(), 1U);
    // Both files hold process ids, so equal contents mean that the one program started is also the
    // one that got the signal, once.
    EXPECT_EQ(lines_of("terms"), lines_of("starts"));
}

TEST_F(FakeXinputTest, AMonitorWhoseProgramEndedIsReplacedAndNothingStaleIsSignalled) {
    // Only the existence of this file counts. The script tests for it after noting its start and
    // then exits without a signal.
    std::ofstream(dir_.path() / "exit-at-once");
    ASSERT_TRUE(toggle_input_overlay(overlay(), true, std::nullopt).succeeded());
    ASSERT_TRUE(eventually([&] { return !state_->monitor_running(); }));
    // Removed before the second switch-on, or the second program would exit at once too.
    std::filesystem::remove(dir_.path() / "exit-at-once");

    ASSERT_TRUE(toggle_input_overlay(overlay(), true, std::nullopt).succeeded());
    // Switched off only once the second monitor has stored its program's id: earlier, the monitor ends its
    // program itself, unsignalled.
    ASSERT_TRUE(eventually([&] { return state_->monitor_process_id() != 0 && lines_of("starts").size() == 2; }));
    ASSERT_TRUE(toggle_input_overlay(overlay(), false, std::nullopt).succeeded());
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    ASSERT_EQ(lines_of("starts").size(), 2U);
    // The first program ended without SIGTERM and wrote nothing to terms. Only the second id may
    // appear, which shows that the first id was not used again.
    EXPECT_EQ(lines_of("terms"), std::vector<std::string>{lines_of("starts").back()});
}

}  // namespace
}  // namespace larkspurnote
