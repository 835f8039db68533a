/*
 * Checks the steps that turn a screen region into a running ffmpeg and a finished file: the
 * argument list, the search for the binary, the reserved file name and the stop. The first three
 * are called directly, against an overridden environment or temporary directories. The stop runs
 * on simulated time: a scripted child process and the stop's clock share one millisecond counter,
 * which moves when the code under test waits. Limits of seconds or minutes therefore pass at once,
 * and end times can be compared exactly.
 */
#include "capture/recorder.hpp"

#include "support/env_override.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using testing::EnvOverride;
using testing::TempDir;

// The 301x201 region must come out as 300x200, because yuv420p keeps one colour sample for a 2x2
// block of pixels and libx264 refuses odd sizes. The offset 11,7 is odd too but stays as it is.
TEST(FfmpegArgs, EvenSizeAndTheDisplayAsTheEnvironmentGivesIt) {
    struct Case {
        const char* display;
        const char* input;
    };
    // An unset DISPLAY and one that is not valid UTF-8 both fall back to ":0". An empty one counts
    // as set, so the input is just "+11,7".
    for (const auto& [display, input] : {Case{nullptr, ":0+11,7"}, Case{"", "+11,7"}, Case{":5.0", ":5.0+11,7"},
                                         Case{"\xff", ":0+11,7"}}) {
        EnvOverride env("DISPLAY", display);
        const Argv expected{"/opt/ff", "-f", "x11grab", "-framerate", "30", "-video_size", "300x200", "-i", input,
                            "-c:v", "libx264", "-preset", "ultrafast", "-crf", "23", "-pix_fmt", "yuv420p",
                            "-movflags", "+faststart", "-y", "/r/recording_1.mp4"};
        EXPECT_EQ(build_ffmpeg_args("/opt/ff", 11, 7, 301, 201, "/r/recording_1.mp4"), expected)
            << (display ? display : "unset");
    }
}

TEST(ResolveFfmpeg, BesideTheExecutableThenTheResourcesThenPath) {
    TempDir exe;
    TempDir resources;
    EXPECT_EQ(resolve_ffmpeg(exe.path(), std::nullopt), "ffmpeg");
    // A resource directory without the binary counts as none: the bare name comes back, which
    // leaves the search to PATH.
    EXPECT_EQ(resolve_ffmpeg(exe.path(), resources.path()), "ffmpeg");
    testing::write_bytes(resources / "ffmpeg", "");
    EXPECT_EQ(resolve_ffmpeg(exe.path(), resources.path()), (resources / "ffmpeg").string());
    // Now both directories hold a file, so this shows which of them wins. Empty files are enough,
    // so the lookup does not look at the content.
    testing::write_bytes(exe / "ffmpeg", "");
    EXPECT_EQ(resolve_ffmpeg(exe.path(), resources.path()), (exe / "ffmpeg").string());
}

TEST(RecordingFile, ATakenNameGetsTheNextFreeSuffixAndNoOneElseCanRead) {
    TempDir dir;
    std::error_code error;
    std::vector<std::string> names;
    // The stamp never changes, so the suffixes _1 and _2 appear only because each call has already
    // created its file by the time the next one looks.
    for (int i = 0; i < 3; ++i) names.push_back(reserve_recording_file(dir.path(), "20250131_142501", error)->filename());
    EXPECT_EQ(names, (std::vector<std::string>{"recording_20250131_142501.mp4", "recording_20250131_142501_1.mp4",
                                               "recording_20250131_142501_2.mp4"}));
    struct stat info {};
    ASSERT_EQ(::stat((dir / names[0]).c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // A missing directory is not created here; the caller gets an empty result and the reason in
    // `error`.
    EXPECT_FALSE(reserve_recording_file(dir / "missing", "x", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// A recorder on a clock the test moves: it ends on SIGINT (after `exits_after` more) or never, and its file changes
// until `writes_until`.
struct RecorderScript {
    bool obeys_sigint = true;
    std::chrono::milliseconds exits_after{0};
    // The first poll already reports an exit with 255, and a signal is answered with "no such
    // process".
    bool exited_before = false;
    // Polling answers WaitFailed, which is a result and not "still running"; it takes precedence
    // over the other settings.
    bool wait_fails = false;
    std::optional<std::chrono::milliseconds> writes_until;  // after SIGINT; none: never writes
};

// A child without a process behind it. It reads the test's clock by reference, so the clock must
// outlive it, and it notes the simulated time at which it was interrupted or killed.
class ScriptedRecorder final : public ChildProcess {
public:
    ScriptedRecorder(RecorderScript script, const std::chrono::milliseconds& clock) : script_(script), clock_(clock) {}

    std::uint32_t id() const override { return 1; }
    Read read_output(std::span<char>) override { return {}; }
    std::optional<ProcessResult> try_wait() override {
        ++polls;
        if (script_.wait_fails) {
            ProcessResult failed;
            failed.outcome = ProcessResult::Outcome::WaitFailed;
            return failed;
        }
        // With `exits_after` at 2300 ms and SIGINT at 0, polls answer "still running" until the
        // clock reaches 2300.
        if (script_.exited_before || (interrupted_at && clock_ >= *interrupted_at + script_.exits_after)) {
            return ProcessResult::exited(255);
        }
        return std::nullopt;
    }
    ProcessResult wait() override { return ProcessResult::signalled(SIGKILL); }
    std::error_code signal(int number) override {
        if (script_.exited_before) return std::make_error_code(std::errc::no_such_process);
        // An ignored SIGINT still reports success, so the caller can learn of it only by polling.
        if (number == SIGINT && script_.obeys_sigint) interrupted_at = clock_;
        return {};
    }
    std::error_code kill() override {
        killed_at = clock_;
        return {};
    }

    int polls = 0;
    std::optional<std::chrono::milliseconds> interrupted_at;
    std::optional<std::chrono::milliseconds> killed_at;

private:
    RecorderScript script_;
    const std::chrono::milliseconds& clock_;
};

// The quiet time counts from the last change of the file: a recorder that never writes is killed
// at 5000 ms, one that writes until 8000 at 13000. Writing for 24 h never goes quiet, so the limit
// of 600000 ms ends it.
TEST(StopRecorder, KilledOnlyAfterMoreThanFourQuietSecondsOrTenMinutes) {
    struct Case {
        const char* name;
        RecorderScript script;
        std::optional<std::chrono::milliseconds> killed_at;  // none: it ended by itself
        std::chrono::milliseconds returns_at;
    };
    const Case cases[] = {
        {"ignores SIGINT", {.obeys_sigint = false, .writes_until = std::nullopt}, 5000ms, 5000ms},
        {"obeys at once", {.writes_until = std::nullopt}, std::nullopt, 0ms},
        {"obeys after finishing its file", {.exits_after = 2300ms, .writes_until = 2300ms}, std::nullopt, 2300ms},
        {"already exited", {.exited_before = true, .writes_until = std::nullopt}, std::nullopt, 0ms},
        {"hangs after writing for 8 s", {.obeys_sigint = false, .writes_until = 8000ms}, 13000ms, 13000ms},
        {"writes forever", {.obeys_sigint = false, .writes_until = 24h}, 600000ms, 600000ms},
        {"cannot be asked", {.wait_fails = true, .writes_until = std::nullopt}, 0ms, 0ms},
    };
    for (const auto& c : cases) {
        std::chrono::milliseconds clock{0};
        ScriptedRecorder recorder(c.script, clock);
        const RecorderStopClock stop_clock{
            [&] { return std::chrono::steady_clock::time_point(clock); },
            [&](std::chrono::milliseconds wait) { clock += wait; },
            [&]() -> std::optional<FileMark> {
                // A new size every 100 ms while it writes.
                const auto written = c.script.writes_until ? std::min(clock, *c.script.writes_until) : 0ms;
                // The division makes whole steps: writing until 2300 ms grows the size from 0 to
                // 23, after which the mark stays equal and the file counts as quiet.
                return FileMark{static_cast<std::uintmax_t>(written.count() / 100), {}};
            },
        };
        stop_recorder(recorder, stop_clock);
        EXPECT_EQ(recorder.killed_at, c.killed_at) << c.name;
        // The clock moves only through waits, so this also catches a stop that goes on waiting
        // after the recorder has ended.
        EXPECT_EQ(clock, c.returns_at) << c.name;
    }
}

}  // namespace
}  // namespace larkspurnote
