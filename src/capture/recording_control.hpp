#pragma once
// A prepared recording's start, its cancel, its status and its stop: the ffmpeg recorder is kept in the session
// while it runs, and a stop ends it, closes the recording windows and opens the video preview on the file.
#include "base/guarded.hpp"
#include "base/status.hpp"
#include "capture/area_selection.hpp"
#include "capture/capture_windows.hpp"
#include "capture/recorder.hpp"
#include "capture/screen_recording.hpp"
#include "capture/screenshot.hpp"
#include "tracking/sink.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kVideoPreviewLabel = "video-preview";
// The window system needs a moment to let go of a closed preview window's label.
inline constexpr std::chrono::milliseconds kVideoPreviewCloseWait{100};

// The last finished recording's path; only ever replaced.
struct VideoPreviewState : Guarded<std::optional<std::string>> {};

struct AudioDevice {
    std::string id;
    std::string name;
};
void to_json(nlohmann::ordered_json& json, const AudioDevice& device);

// Ends a recorder taken out of the session and returns once it has ended.
using RecorderStopper = std::function<void(std::shared_ptr<ChildProcess> recorder, const std::filesystem::path& output)>;

struct RecordingStart {
    RecordingState& state;
    ProcessRunner& runner;
    LocalDataDirResolver data_dir;
    std::function<std::string()> ffmpeg;      // resolve_ffmpeg
    std::function<std::string()> time_stamp;  // for the file name
    RecorderStopper stop;
    EnqueueTrackingEvent track;
};

// Takes the pending region and starts ffmpeg on it. The device name is only checked: no audio is recorded here.
Status begin_screen_recording(const RecordingStart& start, const std::optional<std::string>& audio_device,
                              bool system_audio);

// Drops the pending region (a start in flight gives up) and closes the controls and the frame; never fails.
void cancel_pending_recording(RecordingState& state, CaptureWindows& windows);

// [recording, whole seconds since the start]; throws PoisonedLock.
nlohmann::ordered_json get_recording_status(RecordingState& state, std::chrono::steady_clock::time_point now);

struct RecordingStop {
    RecordingState& state;
    CaptureWindows& windows;
    VideoPreviewState* preview;  // null when not registered
    std::function<void()> end_keystroke_overlay;
    RecorderStopper stop;
    std::function<ScreenGeometry()> geometry;
    Sleep sleep;
    EnqueueTrackingEvent track;  // empty when there is no tracker
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Ends the recording, closes its windows and opens the preview on its file; the file's path, or why not.
Outcome<std::string> finish_recording(const RecordingStop& stop);

// Centred on the screen, 640 x 480, an ordinary window.
fw::WindowConfig video_preview_config(const ScreenGeometry& screen);

// At exit: a running recorder is ended as a stop ends it, so its file stays readable; no window is touched.
void stop_recording_at_exit(RecordingState& state, const std::function<void()>& end_keystroke_overlay,
                            const RecorderStopper& stop);

// ---- the application's recording ---------------------------------------------------------------------------------

// stop_recorder on the blocking pool, awaited; a failure of the task is ignored.
void stop_recorder_and_wait(std::shared_ptr<ChildProcess> recorder, const std::filesystem::path& output);

void begin_screen_recording(RecordingState& state, TrackerSlot& tracker, const std::optional<std::string>& audio_device,
                            std::optional<bool> system_audio);
void cancel_pending_recording(fw::AppHandle& app, RecordingState& state);
nlohmann::ordered_json get_recording_status(RecordingState& state);
Outcome<std::string> finish_recording(fw::AppHandle& app, RecordingState& state);
// The command: finish_recording, its error thrown.
std::string stop_screen_recording(fw::AppHandle& app, RecordingState& state);
void stop_recording_at_exit(fw::AppHandle& app);
nlohmann::ordered_json list_audio_devices();

}  // namespace larkspurnote
