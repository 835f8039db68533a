/*
 * Takes a recording session through start, stop, cancel and application exit, with fake processes
 * and windows but real files in a temporary directory. The fixture builds the callback bundles for
 * starting and stopping around one shared state, and window calls and stop steps go into one log,
 * so their order can be compared. A test usually prepares a pending region, begins, which makes
 * that region the active one, and then finishes or cancels. Two hooks run code in the middle of a
 * start or a stop, which reproduces overlapping calls without threads.
 */
#include "capture/recording_control.hpp"

#include "capture/fake_capture_windows.hpp"
#include "support/fakes/fake_process_runner.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::FakeCaptureWindows;
using testing::FakeChild;
using testing::FakeProcessRunner;
using testing::Steps;
using testing::TempDir;

constexpr RecordingRegion kRegion{11, 7, 301, 201};

// The fake runner, with something that happens while a child is being started.
class SlowStartRunner final : public ProcessRunner {
public:
    // The wrapped runner is borrowed and must outlive this one.
    explicit SlowStartRunner(FakeProcessRunner& runner) : runner_(runner) {}
    ProcessResult capture_output(const Argv& argv, std::chrono::milliseconds limit, std::size_t output) override {
        return runner_.capture_output(argv, limit, output);
    }
    ProcessResult feed_input(const Argv& argv, std::string_view input, std::chrono::milliseconds limit) override {
        return runner_.feed_input(argv, input, limit);
    }
    ProcessResult run_silent(const Argv& argv, std::chrono::milliseconds limit) override {
        return runner_.run_silent(argv, limit);
    }
    std::error_code spawn_detached(const Argv& argv) override { return runner_.spawn_detached(argv); }
    StartedChild start(const Argv& argv, ChildOptions options) override {
        last_options = options;
        auto started = runner_.start(argv, options);
        // The child already exists here, but the code that asked for it has not yet received it,
        // so whatever the hook does meets a session without a recorder.
        if (while_starting) while_starting();
        return started;
    }

    std::function<void()> while_starting;
    ChildOptions last_options;

private:
    FakeProcessRunner& runner_;
};

// Holds everything the callbacks capture through `this`, so the bundles from start() and stop()
// are valid only within the test that made them.
class RecordingControlTest : public ::testing::Test {
protected:
    // The time stamp is fixed, so two starts in one test compete for the same file name, as two
    // starts within one second would.
    RecordingStart start() {
        return {state_,
                runner_,
                [this] { return data_.path(); },
                [] { return std::string("/opt/ffmpeg"); },
                [] { return std::string("20250131_142501"); },
                [this](std::shared_ptr<ChildProcess> recorder, const fs::path& output) {
                    steps_.push_back("stop recorder " + output.filename().string());
                    // Runs after the step is logged and before the recorder is signalled, so the
                    // hook sees a stop that is still under way.
                    if (while_stopping_) while_stopping_();
                    recorder->signal(SIGINT);
                    // The wait after the signal reaps the child, which tests check through
                    // reaped().
                    recorder->wait();
                },
                [this](std::string_view event, std::optional<TrackingProperties> properties) {
                    // An event without properties is logged with "null", which keeps it distinct
                    // from one that carries an object.
                    nlohmann::json shown = properties ? nlohmann::json(*properties) : nlohmann::json();
                    events_.push_back(fmt::format("{} {}", event, shown.dump()));
                }};
    }
    RecordingStop stop() {
        // Borrows the stop and track callbacks from start(), so both bundles write to the same
        // logs.
        auto base = start();
        return {state_,
                windows_,
                &preview_,
                [this] { steps_.push_back("end keystroke overlay"); },
                base.stop,
                [] { return ScreenGeometry{1920, 1080, 0, 0}; },
                [this](std::chrono::milliseconds wait) { steps_.push_back(fmt::format("wait {}", wait.count())); },
                base.track,
                [this] { return now_; }};
    }
    // The default device is an empty string, not a missing one; a start accepts either.
    Status begin(const std::optional<std::string>& device = std::string(""), bool system_audio = false) {
        return begin_screen_recording(start(), device, system_audio);
    }
    // Puts the session in the state a start needs: a new generation and a region waiting to be
    // taken. A recorder that is already running is left alone.
    void prepare(RecordingRegion region = kRegion) {
        state_.with([&](RecordingSession& session) {
            ++session.session_generation;
            session.pending_region = region;
        });
    }
    // Returns a copy, so later changes to the state do not show in it; call it again after each
    // step under test.
    RecordingSession session() {
        return state_.with([](const RecordingSession& session) { return session; });
    }
    std::vector<std::string> recordings() {
        std::vector<std::string> names;
        // The iterator throws when the directory does not exist, so call this only after a begin()
        // that got far enough to create it.
        for (const auto& entry : fs::directory_iterator(data_ / "recordings")) names.push_back(entry.path().filename());
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::ranges::sort(names);
        return names;
    }
    std::string recording_path(std::string_view name = "recording_20250131_142501.mp4") {
        return (data_ / "recordings" / name).string();
    }

    TempDir data_;
    RecordingState state_;
    FakeProcessRunner fake_runner_;
    // Needs `fake_runner_` to be constructed first, just as `windows_` needs `steps_`; keep the
    // order of these members.
    SlowStartRunner runner_{fake_runner_};
    Steps steps_;
    FakeCaptureWindows windows_{steps_};
    VideoPreviewState preview_;
    std::vector<std::string> events_;
    std::function<void()> while_stopping_;
    // Stands still unless a test moves it, so recording lengths come out exact.
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(1000s);
};

TEST_F(RecordingControlTest, AStartRecordsThePendingRegionIntoAFreshPrivateFile) {
    prepare();
    ASSERT_TRUE(begin().succeeded());

    const auto calls = fake_runner_.calls();
    ASSERT_EQ(calls.size(), 1U);
    const auto& argv = calls[0].argv;
    EXPECT_EQ(argv.front(), "/opt/ffmpeg");
    EXPECT_EQ(argv.back(), recording_path());
    // If the application dies, ffmpeg gets the interrupt on which it finishes its file; an mp4 cut
    // off by a kill lacks the index that players need.
    EXPECT_EQ(runner_.last_options.parent_death_signal, SIGINT);
    EXPECT_TRUE(runner_.last_options.hold_input);
    const auto running = session();
    EXPECT_TRUE(running.recorder);
    EXPECT_EQ(running.output_path, recording_path());
    EXPECT_EQ(running.active_region, kRegion);
    // The region moves from pending to active, so it cannot be used for a second start.
    EXPECT_FALSE(running.pending_region);
    EXPECT_TRUE(running.started_at);
    EXPECT_EQ(events_, (std::vector<std::string>{"recording_started null"}));
    struct stat info {};
    ASSERT_EQ(::stat((data_ / "recordings").c_str(), &info), 0);
    // The directory is closed to other users as well, not just the files in it.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    // The status counts whole seconds and cuts off the rest: 42.9 s reads as 42.
    EXPECT_EQ(get_recording_status(state_, *running.started_at + 42900ms).dump(), "[true,42]");
}

TEST_F(RecordingControlTest, RefusalsBeforeTheRegionIsTakenLeaveItPending) {
    struct Case {
        std::optional<std::string> device;
        bool system_audio;
        const char* answer;
    };
    for (const auto& [device, system_audio, answer] :
         {Case{"hw:1", false, "Invalid audio device name: hw:1"}, Case{"mic\"", false, "Invalid audio device name: mic\""},
          Case{std::nullopt, true, "System audio capture is not supported on this system"}}) {
        // Prepared anew for each case, so a region lost in one round cannot make the next one fail
        // as well.
        prepare();
        const auto refused = begin(device, system_audio);
        ASSERT_TRUE(refused.failed());
        EXPECT_EQ(refused.error(), answer);
        EXPECT_EQ(session().pending_region, kRegion);
    }
    EXPECT_TRUE(fake_runner_.calls().empty());
    // Nothing is prepared here: this start takes the region that the last refusal left pending.
    EXPECT_TRUE(begin(std::nullopt, false).succeeded());

    // The region is used up now, so this start is refused, and the recording already running goes
    // on.
    const auto again = begin();
    ASSERT_TRUE(again.failed());
    EXPECT_EQ(again.error(), "No pending recording region");
    EXPECT_EQ(get_recording_status(state_).at(0), true);
}

TEST_F(RecordingControlTest, AMissingFfmpegGivesTheRegionBackForTheNextTry) {
    prepare();
    FakeChild::Script missing;
    // The start itself fails, as it does when the binary cannot be found, so there is no child to
    // stop.
    missing.start_error = std::make_error_code(std::errc::no_such_file_or_directory);
    fake_runner_.script_child(missing);
    const auto failed = begin();
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed.error(), "Failed to start recording: No such file or directory (os error 2). Is ffmpeg installed?");
    EXPECT_EQ(session().pending_region, kRegion);
    // The output name is chosen before the spawn, so a failed start has to remove the file again;
    // a leftover would push the next try to the suffix _1.
    EXPECT_TRUE(recordings().empty());
    EXPECT_EQ(get_recording_status(state_).dump(), "[false,0]");

    ASSERT_TRUE(begin().succeeded());
    // Equal arguments show that the second try used the same region and the same file name.
    EXPECT_EQ(fake_runner_.calls().at(1).argv, fake_runner_.calls().at(0).argv);
}

TEST_F(RecordingControlTest, ACancelDuringTheSpawnStopsTheNewRecorderAndRemovesItsFile) {
    prepare();
    // The cancel comes when the child is running but not yet stored in the session, so it cannot
    // stop the child itself. That is left to the start, which has to notice the cancel once the
    // spawn returns.
    runner_.while_starting = [this] { cancel_pending_recording(state_, windows_); };
    const auto cancelled = begin();
    ASSERT_TRUE(cancelled.failed());
    EXPECT_EQ(cancelled.error(), "Recording was cancelled");
    EXPECT_TRUE(recordings().empty());
    EXPECT_FALSE(session().recorder);
    EXPECT_FALSE(session().pending_region);
    EXPECT_TRUE(fake_runner_.children().at(0)->reaped());
    // No start was reported, so no event has to be taken back.
    EXPECT_TRUE(events_.empty());
}

TEST_F(RecordingControlTest, AStartWithinTheSameSecondKeepsTheFirstFileAndStopsItsOrphan) {
    prepare();
    ASSERT_TRUE(begin().succeeded());
    // A different region, prepared while the first recorder is still running.
    prepare({0, 0, 100, 100});
    ASSERT_TRUE(begin().succeeded());

    // The test never calls a stop: the second start ends the recorder it replaces, so that none is
    // left running with nothing to refer to it.
    EXPECT_EQ(steps_, (Steps{"stop recorder recording_20250131_142501.mp4"}));
    EXPECT_EQ(fake_runner_.children().at(0)->signals(), (std::vector<int>{SIGINT}));
    EXPECT_EQ(recordings(),
              (std::vector<std::string>{"recording_20250131_142501.mp4", "recording_20250131_142501_1.mp4"}));
    EXPECT_EQ(session().output_path, recording_path("recording_20250131_142501_1.mp4"));
}

TEST_F(RecordingControlTest, StopEndsTheRecordingThenOpensACentredPreview) {
    prepare();
    ASSERT_TRUE(begin().succeeded());
    // Replaces the real start time with one 12.5 s before the fixture's fixed clock, so the
    // reported length is exact.
    state_.with([&](RecordingSession& session) { session.started_at = now_ - 12500ms; });
    windows_.open = {"recording-controls", "capture-frame-overlay", "video-preview"};
    // Drops the event of the start, so the comparison below sees the stop's alone.
    events_.clear();

    const auto stopped = finish_recording(stop());
    ASSERT_TRUE(stopped.succeeded()) << stopped.error();
    EXPECT_EQ(stopped.value(), recording_path());
    // The recorder ends before any window changes. The old preview is closed and given 100 ms
    // before a window with the same label is built. The position centres 640x480 on 1920x1080:
    // (1920-640)/2 = 640 and (1080-480)/2 = 300.
    const Steps expected{
        "end keystroke overlay",
        "stop recorder recording_20250131_142501.mp4",
        "close recording-controls",
        "hide capture-frame-overlay",
        "emit capture-frame-overlay capture-frame-hide null",
        "close video-preview",
        "wait 100",
        "build video-preview /video-preview.html \"Recording Preview\" 640x480 at 640,300 resizable=true "
        "visible=true transparent=false decorations=true",
        "focus video-preview",
    };
    EXPECT_EQ(steps_, expected);
    EXPECT_EQ(events_, (std::vector<std::string>{R"(recording_stopped {"duration_secs":12.5})"}));
    EXPECT_EQ(preview_.with([](auto& path) { return path; }), recording_path());
    EXPECT_FALSE(windows_.built.at(0).skip_taskbar);
    const auto idle = session();
    // These four describe one recording and are cleared together; one left behind would mix with
    // the next session.
    EXPECT_FALSE(idle.recorder || idle.output_path || idle.started_at || idle.active_region);
}

TEST_F(RecordingControlTest, WithoutARecordingAStopChangesNothing) {
    prepare();
    const auto refused = finish_recording(stop());
    ASSERT_TRUE(refused.failed());
    EXPECT_EQ(refused.error(), "No recording in progress");
    EXPECT_EQ(session().pending_region, kRegion);
    // The refusal comes before any side effect: even the keystroke overlay and the windows are
    // left alone.
    EXPECT_TRUE(steps_.empty());
}

TEST_F(RecordingControlTest, ASecondStopDuringTheWaitAnswersAtOnce) {
    prepare();
    ASSERT_TRUE(begin().succeeded());
    std::optional<std::string> second;
    nlohmann::ordered_json status;
    // Runs a second stop from inside the first one's stop callback. The first must already have
    // taken the recorder out of the session, or the second would find it and try to stop it again.
    while_stopping_ = [&] {
        const auto again = finish_recording(stop());
        second = again.failed() ? again.error() : again.value();
        status = get_recording_status(state_);
    };
    ASSERT_TRUE(finish_recording(stop()).succeeded());
    EXPECT_EQ(second, "No recording in progress");
    // The status reads as idle from the moment the stop takes over, although the recorder has not
    // ended yet.
    EXPECT_EQ(status.dump(), "[false,0]");
}

TEST_F(RecordingControlTest, AStartLandingBetweenTheTwoLooksIsStoppedWithoutALength) {
    // What a stop's second look finds when the start completed after its first: a recorder without a start time.
    FakeChild::Script runs;
    // This child does not end by itself, so the result of try_wait() below proves that the stop
    // reached it.
    runs.runs_until_ended = true;
    auto recorder = std::make_shared<testing::FakeChildProcess>(std::make_shared<FakeChild>(runs));
    state_.with([&](RecordingSession& session) {
        session.recorder = recorder;
        session.output_path = "/r/recording_1.mp4";
    });
    ASSERT_TRUE(finish_recording(stop()).succeeded());
    EXPECT_TRUE(recorder->try_wait());
    // An unknown start time gives a null length, not zero, so it cannot be taken for a very short
    // recording.
    EXPECT_EQ(events_, (std::vector<std::string>{R"(recording_stopped {"duration_secs":null})"}));
}

TEST_F(RecordingControlTest, APreviewThatCannotBeBuiltKeepsTheFileRemembered) {
    prepare();
    ASSERT_TRUE(begin().succeeded());
    events_.clear();
    windows_.build_error = "no display";
    const auto failed = finish_recording(stop());
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed.error(), "no display");
    // The path is stored before the window is built, so a failed preview does not lose track of
    // the finished recording.
    EXPECT_EQ(preview_.with([](auto& path) { return path; }), recording_path());
    // The stop event follows a successful preview; here it is not sent, although the recorder has
    // been stopped.
    EXPECT_TRUE(events_.empty());
}

TEST_F(RecordingControlTest, CancelDropsThePreparedSessionAndItsWindows) {
    prepare();
    // Set so that the check below can tell a cleared monitor from one that was never there.
    state_.with([](RecordingSession& session) { session.overlay_monitor = ScreenGeometry{}; });
    windows_.open = {"recording-controls", "capture-frame-overlay"};
    cancel_pending_recording(state_, windows_);
    const auto cancelled = session();
    // One step comes from prepare() and one from the cancel: a cancel counts as a change of
    // session too.
    EXPECT_EQ(cancelled.session_generation, 2U);
    EXPECT_FALSE(cancelled.pending_region || cancelled.overlay_monitor);
    // The controls are closed, but the frame overlay is hidden and then told so by an event, so
    // its window stays available.
    EXPECT_EQ(steps_, (Steps{"close recording-controls", "hide capture-frame-overlay",
                             "emit capture-frame-overlay capture-frame-hide null"}));
}

TEST_F(RecordingControlTest, AtExitARunningRecorderIsStoppedAsAStopWouldAndNoWindowMoves) {
    prepare();
    ASSERT_TRUE(begin().succeeded());
    // Takes no windows, so it cannot move any. The keystroke monitor is stopped first, then the
    // recorder, through the same callback a normal stop uses.
    stop_recording_at_exit(state_, [this] { steps_.push_back("stop keystroke monitor"); }, start().stop);
    EXPECT_EQ(steps_, (Steps{"stop keystroke monitor", "stop recorder recording_20250131_142501.mp4"}));
    EXPECT_TRUE(fake_runner_.children().at(0)->reaped());
    EXPECT_FALSE(session().recorder);

    steps_.clear();
    // With the recorder gone, a second call still stops the monitor but does not touch a recorder
    // again.
    stop_recording_at_exit(state_, [this] { steps_.push_back("stop keystroke monitor"); }, start().stop);
    EXPECT_EQ(steps_, (Steps{"stop keystroke monitor"}));
}

}  // namespace
}  // namespace larkspurnote
