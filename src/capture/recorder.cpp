/*
 * Builds the ffmpeg command for a region, reserves the file it writes and ends the process without
 * spoiling that file. The name is reserved first and its path then given to the command, whose -y
 * lets ffmpeg write over the empty placeholder. Stopping is a polling loop over the process and
 * its file, with time and file state passed in as functions.
 */
#include "capture/recorder.hpp"

#include "base/text.hpp"
#include "capture/screen_recording.hpp"
#include "logging/logging.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <thread>

namespace larkspurnote {

namespace fs = std::filesystem;

std::string recording_display_name(const char* display) {
    if (!display || !is_valid_utf8(display)) return ":0";
    return display;
}

Argv build_ffmpeg_args(const std::string& ffmpeg, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                       std::uint32_t height, const fs::path& output) {
    // Clearing the lowest bit rounds down, so 801 x 601 is grabbed as 800 x 600 and never reaches
    // past the region. A side of 1 would become 0, so callers must pass at least 2.
    const auto even = [](std::uint32_t value) { return std::to_string(value & ~1U); };
    // Order matters: ffmpeg applies options to the next file named, so the frame rate and size
    // must precede -i to describe the grab. Display ":0" with x 100 and y 50 gives the input
    // ":0+100,50".
    return {ffmpeg,
            "-f", "x11grab",
            "-framerate", "30",
            "-video_size", even(width) + "x" + even(height),
            "-i", recording_display_name(std::getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y),
            "-c:v", "libx264",
            "-preset", "ultrafast",
            "-crf", "23",
            "-pix_fmt", "yuv420p",
            "-movflags", "+faststart",
            "-y",
            output.string()};
}

std::string resolve_ffmpeg(const fs::path& executable_dir, const std::optional<fs::path>& resource_dir) {
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as absent and the search
    // goes on instead of throwing.
    if (const auto bundled = executable_dir / "ffmpeg"; fs::exists(bundled, error)) {
        log_info(kRecordingTarget, "[Recording] Using bundled ffmpeg: {}", bundled.string());
        return bundled.string();
    }
    if (resource_dir) {
        if (const auto resource = *resource_dir / "ffmpeg"; fs::exists(resource, error)) {
            log_info(kRecordingTarget, "[Recording] Using resource ffmpeg: {}", resource.string());
            return resource.string();
        }
    }
    log_info(kRecordingTarget, "[Recording] Using system PATH ffmpeg (fallback)");
    return "ffmpeg";
}

std::string resolve_ffmpeg() {
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    return resolve_ffmpeg(error ? fs::path() : executable.parent_path(), std::nullopt);
}

std::optional<fs::path> reserve_recording_file(const fs::path& folder, const std::string& stamp,
                                               std::error_code& error) {
    const std::string base = "recording_" + stamp;
    for (int suffix = 0;; ++suffix) {
        const auto path = folder / (base + (suffix == 0 ? std::string() : "_" + std::to_string(suffix)) + ".mp4");
        // O_EXCL makes the test for the name and its creation one step, so two starts cannot both
        // get it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name moves on to the next suffix. Another error, such as a missing folder,
        // would recur for each suffix and keep the loop running forever.
        if (errno != EEXIST) {
            error = {errno, std::generic_category()};
            return std::nullopt;
        }
    }
}

std::string recording_time_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text, length);
}

std::optional<FileMark> file_mark(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // An empty mark differs from a filled one, so a file that vanishes or appears counts as a
    // change in stop_recorder.
    if (error) return std::nullopt;
    const auto modified = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return FileMark{size, modified};
}

void stop_recorder(ChildProcess& recorder, const RecorderStopClock& clock) {
    recorder.signal(SIGINT);
    const auto asked = clock.now();
    auto last_change = asked;
    auto mark = clock.mark();
    for (;;) {
        if (const auto ended = recorder.try_wait()) {
            // A failed wait says nothing about whether the process still runs, so it leads to the
            // kill below.
            if (ended->outcome != ProcessResult::Outcome::WaitFailed) return;
            break;
        }
        const auto now = clock.now();
        // ffmpeg rewrites the whole file to move its index to the front: cutting that short breaks the file.
        if (auto current = clock.mark(); current != mark) {
            mark = current;
            last_change = now;
        }
        // The cast drops fractions: 4.9 quiet seconds count as 4, which is not above the grace of
        // 4, so the kill comes at 5.
        const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(now - last_change);
        if (quiet > kRecorderQuietGrace || now - asked >= kRecorderStopLimit) break;
        clock.sleep(kRecorderPollInterval);
    }
    // A forced end may leave the file unreadable, so it is the last resort; the wait then collects
    // the killed process.
    recorder.kill();
    recorder.wait();
}

void stop_recorder(ChildProcess& recorder, const fs::path& output) {
    stop_recorder(recorder, {[] { return std::chrono::steady_clock::now(); },
                             [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
                             [output] { return file_mark(output); }});
}

}  // namespace larkspurnote
