#pragma once
// The ffmpeg process that records a screen region into an MP4 file: where the program is found, its exact command
// line, the file it writes, and how it is ended so the file stays readable.
#include "desktop/process.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace larkspurnote {

inline constexpr std::string_view kRecordingsFolder = "recordings";
// A recorder that ignores SIGINT, or has gone quiet, is killed once this many whole seconds pass without a change.
inline constexpr std::chrono::seconds kRecorderQuietGrace{4};
// ... and one that keeps changing its file is killed after this long in all.
inline constexpr std::chrono::minutes kRecorderStopLimit{10};
inline constexpr std::chrono::milliseconds kRecorderPollInterval{100};

// The X display ffmpeg grabs from: DISPLAY's value (null when unset), ":0" when unset or not valid text.
std::string recording_display_name(const char* display);

// The ffmpeg command for the region: the size made even (the encoder needs it), the position as given.
Argv build_ffmpeg_args(const std::string& ffmpeg, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                       std::uint32_t height, const std::filesystem::path& output);

// The ffmpeg to run: one beside the executable, else one in the resource folder (when there is one), else the bare
// name for PATH to find. Logs which.
std::string resolve_ffmpeg(const std::filesystem::path& executable_dir,
                           const std::optional<std::filesystem::path>& resource_dir);
// For this executable, which has no resource folder apart from its own.
std::string resolve_ffmpeg();

// Creates recording_{stamp}.mp4 in the folder, owner-only and empty, so no other start can take the name; when the
// name is taken, _1, _2 ... go before ".mp4". The path, or the system error.
std::optional<std::filesystem::path> reserve_recording_file(const std::filesystem::path& folder,
                                                            const std::string& stamp, std::error_code& error);

// The local time as the recording files are stamped: "%Y%m%d_%H%M%S".
std::string recording_time_stamp(std::chrono::system_clock::time_point now);

// Size and modification time of the recorder's file; none when it cannot be read.
struct FileMark {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const FileMark&) const = default;
};
std::optional<FileMark> file_mark(const std::filesystem::path& path);

struct RecorderStopClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // What the recorder's file looks like now: while it changes, ffmpeg is still finishing it.
    std::function<std::optional<FileMark>()> mark;
};

// Asks the recorder to finish (SIGINT) and waits for it; kills it once its file has not changed for more than
// kRecorderQuietGrace in whole seconds, or after kRecorderStopLimit, or when asking whether it ended fails.
// Blocking.
void stop_recorder(ChildProcess& recorder, const RecorderStopClock& clock);
// With the real clock, watching the output file.
void stop_recorder(ChildProcess& recorder, const std::filesystem::path& output);

}  // namespace larkspurnote
