/*
 * Carries a recording through the shared RecordingSession: a start takes the pending region,
 * launches ffmpeg and stores the process there, and a stop or the exit moves it out again. The
 * session is locked only for brief edits, while launching and ending ffmpeg happen outside the
 * lock. Because the session can change in those gaps, a start remembers session_generation and
 * gives up when it has moved on. The functions taking their dependencies as arguments hold the
 * logic, and the application overloads fill in the real ones.
 */
#include "capture/recording_control.hpp"

#include "base/private_dir.hpp"
#include "capture/input_overlay.hpp"
#include "desktop/private_fs.hpp"
#include "logging/logging.hpp"
#include "ui/panel_visibility.hpp"

#include <fw/runtime.hpp>

#include <signal.h>

#include <cmath>
#include <exception>
#include <utility>

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

const std::string kVideoPreviewWindow(kVideoPreviewLabel);

// A failed start gives its region back, unless a cancel, a new selection or a new preparation came in meanwhile.
void restore_pending_region(RecordingState& state, const RecordingRegion& region, std::uint64_t generation) {
    // A poisoned session is skipped silently, since the caller is already returning the error that
    // matters.
    state.with_unless_poisoned([&](RecordingSession& session) {
        if (session.session_generation == generation && !session.pending_region) session.pending_region = region;
    });
}

// Used for clean-up after a failed or cancelled start, where a failure to delete must not replace
// the original error.
void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const AudioDevice& device) {
    json = nlohmann::ordered_json::object();
    json["id"] = device.id;
    json["name"] = device.name;
}

Status begin_screen_recording(const RecordingStart& start, const std::optional<std::string>& audio_device,
                              bool system_audio) {
    // Quotes and colons are refused, so "hw:0" fails here while an absent device passes. The
    // checks and the folder creation come before the region is taken, so a failure in them leaves
    // it pending for another try.
    if (audio_device && audio_device->find_first_of("\":") != std::string::npos) {
        return Status::failure("Invalid audio device name: " + *audio_device);
    }
    if (system_audio) return Status::failure("System audio capture is not supported on this system");

    fs::path folder;
    try {
        folder = start.data_dir() / kRecordingsFolder;
    } catch (const std::exception& error) {
        return Status::failure(error.what());
    }
    if (const auto error = create_private_dir(folder)) return Status::failure(os_error_text(error));
    const std::string stamp = start.time_stamp();

    std::optional<RecordingRegion> region;
    std::uint64_t generation = 0;
    std::shared_ptr<ChildProcess> orphan;
    std::string orphan_output;
    try {
        start.state.with([&](RecordingSession& session) {
            // Emptying the region under the lock means that of two simultaneous starts only one
            // gets it; the other reports that none is pending. The generation is read under the
            // same lock, so it belongs to exactly this region.
            region = std::exchange(session.pending_region, std::nullopt);
            generation = session.session_generation;
        });
        if (!region) return Status::failure("No pending recording region");
        start.state.with([&](RecordingSession& session) {
            // Moved out under the lock, so no other caller can stop the same process as well.
            orphan = std::move(session.recorder);
            orphan_output = session.output_path.value_or("");
        });
    } catch (const PoisonedLock& poisoned) {
        return Status::failure(poisoned.what());
    }
    if (orphan) {
        log_warn(kRecordingTarget, "[Recording] Stopping orphaned previous recording");
        // Done outside the lock because it may take minutes, and before the new launch so the old
        // recorder has ended by then.
        start.stop(std::move(orphan), orphan_output);
    }

    const std::string ffmpeg = start.ffmpeg();
    // The name is taken before ffmpeg runs: two starts within one second must not write into one file.
    std::error_code reserve_error;
    const auto output = reserve_recording_file(folder, stamp, reserve_error);
    if (!output) {
        // The session no longer holds the region at this point, so without this the user would
        // have to select it again.
        restore_pending_region(start.state, *region, generation);
        return Status::failure(os_error_text(reserve_error));
    }
    log_info(kRecordingTarget, "[Recording] Starting: {}x{} at ({},{}) → {}", region->width, region->height,
             region->x, region->y, output->string());

    // SIGINT as the parent death signal is the same request stop_recorder sends, giving ffmpeg the
    // chance to finish its file if this process dies.
    auto started =
        start.runner.start(build_ffmpeg_args(ffmpeg, region->x, region->y, region->width, region->height, *output),
                           {.hold_input = true, .parent_death_signal = SIGINT});
    if (!started.child) {
        const std::string reason = os_error_text(started.error);
        log_error(kRecordingTarget, "[Recording] Failed to spawn ffmpeg: {}", reason);
        // The reserved file would otherwise stay behind as an empty recording.
        remove_quietly(*output);
        restore_pending_region(start.state, *region, generation);
        return Status::failure("Failed to start recording: " + reason + ". Is ffmpeg installed?");
    }

    // Shared ownership lets the session hold the process while this function keeps a handle to
    // stop it if the session has moved on.
    std::shared_ptr<ChildProcess> recorder = std::move(started.child);
    bool current = false;
    try {
        current = start.state.with([&](RecordingSession& session) {
            // The check and the storing share one lock, so a cancel cannot slip between them. If
            // the start read generation 7 and a cancel made it 8, nothing is stored and ffmpeg is
            // stopped below.
            if (session.session_generation != generation) return false;
            session.recorder = recorder;
            session.output_path = output->string();
            session.started_at = std::chrono::steady_clock::now();
            session.active_region = region;
            return true;
        });
    } catch (const PoisonedLock& poisoned) {
        return Status::failure(poisoned.what());
    }
    if (!current) {
        log_warn(kRecordingTarget, "[Recording] Session cancelled during startup — stopping ffmpeg");
        start.stop(std::move(recorder), *output);
        // Deleted only after the recorder has ended, as ffmpeg could still be writing to it
        // before. The region is not given back, because the pending state now belongs to whoever
        // changed the generation.
        remove_quietly(*output);
        return Status::failure("Recording was cancelled");
    }
    // The sink may be empty, and calling an empty std::function throws.
    if (start.track) start.track("recording_started", std::nullopt);
    return Status::success();
}

void cancel_pending_recording(RecordingState& state, CaptureWindows& windows) {
    state.with_unless_poisoned([](RecordingSession& session) {
        // This is what a start in flight notices. Clearing the region alone would not stop it,
        // since it has already taken its copy.
        ++session.session_generation;
        session.pending_region.reset();
        session.overlay_monitor.reset();
    });
    // Runs even when the session is poisoned, so the windows do not stay on the screen.
    close_recording_controls(windows);
    hide_capture_frame(windows);
    log_info(kRecordingTarget, "[Recording] Pending session cancelled");
}

nlohmann::ordered_json get_recording_status(RecordingState& state, std::chrono::steady_clock::time_point now) {
    // The flag follows the recorder and the time follows started_at, both read under one lock.
    // Fractions are dropped, so 59.9 seconds into a recording the answer is [true, 59], and an
    // idle session gives [false, 0].
    return state.with([&](const RecordingSession& session) {
        const auto elapsed =
            session.started_at ? std::chrono::duration_cast<std::chrono::seconds>(now - *session.started_at).count()
                               : 0;
        return nlohmann::ordered_json::array({session.recorder != nullptr, static_cast<std::uint64_t>(elapsed)});
    });
}

fw::WindowConfig video_preview_config(const ScreenGeometry& screen) {
    fw::WindowConfig config;
    config.label = kVideoPreviewWindow;
    config.url = "/video-preview.html";
    config.title = "Recording Preview";
    config.inner_size = {640, 480};
    // Adding the screen's own origin keeps the window on that screen: for one at (1920, 0) of 1920
    // x 1080 the position is (2560, 300).
    config.position = fw::LogicalPosition{screen.x + (screen.width - 640) * 0.5, screen.y + (screen.height - 480) * 0.5};
    config.resizable = true;
    return config;
}

namespace {

// The running recording taken out of the session, which is idle from then on; none when nothing records.
struct TakenRecording {
    std::shared_ptr<ChildProcess> recorder;
    std::string output;
};

std::optional<TakenRecording> take_recording(RecordingSession& session) {
    // The output path decides whether there is something to take; the recorder may still be null,
    // so callers test it before stopping.
    if (!session.output_path) return std::nullopt;
    TakenRecording taken{std::move(session.recorder), std::move(*session.output_path)};
    // A moved-from optional still holds a value, so without this reset a second stop would find a
    // recording again.
    session.output_path.reset();
    session.started_at.reset();
    session.active_region.reset();
    session.pending_region.reset();
    session.overlay_monitor.reset();
    return taken;
}

}  // namespace

Outcome<std::string> finish_recording(const RecordingStop& stop) {
    // Measured before ffmpeg is asked to stop, which may take seconds.
    std::optional<double> length;
    // Must precede take_recording, which clears started_at. A poisoned lock is passed over here
    // because the next access reports it.
    stop.state.with_unless_poisoned([&](const RecordingSession& session) {
        if (session.started_at) length = std::chrono::duration<double>(stop.now() - *session.started_at).count();
    });
    std::optional<TakenRecording> taken;
    try {
        // Taking everything in one locked step means that of two simultaneous stops one ends the
        // recorder and the other gets "No recording in progress".
        taken = stop.state.with(take_recording);
    } catch (const PoisonedLock& poisoned) {
        return Outcome<std::string>::failure(poisoned.what());
    }
    if (!taken) return Outcome<std::string>::failure("No recording in progress");

    if (stop.end_keystroke_overlay) stop.end_keystroke_overlay();
    // Returns once ffmpeg has ended, so the preview does not open on a file still being written.
    // The session already reads as idle meanwhile.
    if (taken->recorder) stop.stop(std::move(taken->recorder), taken->output);
    close_recording_controls(stop.windows);
    hide_capture_frame(stop.windows);
    log_info(kRecordingTarget, "[Recording] Stopped. File: {}", taken->output);
    if (stop.preview) {
        // Stored before the window is built, so the path is in place by the time the new page can
        // ask for it.
        stop.preview->with_unless_poisoned([&](std::optional<std::string>& path) { path = taken->output; });
    }

    if (stop.windows.exists(kVideoPreviewWindow)) {
        close_if_open(stop.windows, kVideoPreviewWindow);
        stop.sleep(kVideoPreviewCloseWait);
    }
    try {
        // By now the recording has ended and its path is stored, so an error here concerns only
        // the preview. A failing geometry lookup is caught too.
        stop.windows.build(video_preview_config(stop.geometry()));
    } catch (const std::exception& error) {
        return Outcome<std::string>::failure(error.what());
    }
    stop.windows.focus(kVideoPreviewWindow);

    if (stop.track) {
        // An unknown length is sent as null, since 0 would look like a real duration.
        const bool measured = length && std::isfinite(*length);
        stop.track("recording_stopped",
                   tracking_properties({{"duration_secs", measured ? nlohmann::json(*length) : nlohmann::json()}}));
    }
    return Outcome<std::string>::success(taken->output);
}

void stop_recording_at_exit(RecordingState& state, const std::function<void()>& end_keystroke_overlay,
                            const RecorderStopper& stop) {
    // Runs whether or not something is being recorded, and must not be empty, unlike the callback
    // in RecordingStop.
    end_keystroke_overlay();
    std::optional<TakenRecording> taken;
    // A poisoned session is treated as idle, so the exit goes on instead of throwing.
    state.with_unless_poisoned([&](RecordingSession& session) { taken = take_recording(session); });
    if (!taken || !taken->recorder) return;
    log_info(kRecordingTarget, "[Recording] Stopping the recording before exit. File: {}", taken->output);
    stop(std::move(taken->recorder), taken->output);
}

// ---- the application's recording ---------------------------------------------------------------------------------

void stop_recorder_and_wait(std::shared_ptr<ChildProcess> recorder, const fs::path& output) {
    try {
        // The task owns the recorder and a copy of the path, so it does not depend on the caller's
        // references. get() waits for it and rethrows its exception into the catch below.
        fw::spawn_blocking([recorder = std::move(recorder), output] { stop_recorder(*recorder, output); }).get();
    } catch (const std::exception& error) {
        log_warn(kRecordingTarget, "[Recording] stopping ffmpeg failed: {}", error.what());
    }
}

void begin_screen_recording(RecordingState& state, TrackerSlot& tracker, const std::optional<std::string>& audio_device,
                            std::optional<bool> system_audio) {
    // Filled by position, so the order must match the fields of RecordingStart.
    const RecordingStart start{
        state,
        system_process_runner(),
        app_local_data_dir(),
        [] { return resolve_ffmpeg(); },
        [] { return recording_time_stamp(std::chrono::system_clock::now()); },
        stop_recorder_and_wait,
        tracking_sink(tracker),
    };
    // A missing system audio flag counts as off.
    throw_if_failed(begin_screen_recording(start, audio_device, system_audio.value_or(false)));
}

void cancel_pending_recording(fw::AppHandle& app, RecordingState& state) {
    cancel_pending_recording(state, *app_capture_windows(app));
}

nlohmann::ordered_json get_recording_status(RecordingState& state) {
    return get_recording_status(state, std::chrono::steady_clock::now());
}

Outcome<std::string> finish_recording(fw::AppHandle& app, RecordingState& state) {
    // The shared handles stay in locals because RecordingStop keeps only a reference and a raw
    // pointer to what they own.
    const auto windows = app_capture_windows(app);
    const auto preview = app.state().try_get<VideoPreviewState>();
    const auto tracker = app.state().try_get<TrackerSlot>();
    const RecordingStop stop{
        state,
        *windows,
        preview.get(),
        [&app] { end_keystroke_overlay(app); },
        stop_recorder_and_wait,
        [&app] { return primary_monitor_logical_size(app); },
        runtime_sleep,
        tracker ? tracking_sink(*tracker) : EnqueueTrackingEvent(),
        [] { return std::chrono::steady_clock::now(); },
    };
    return finish_recording(stop);
}

std::string stop_screen_recording(fw::AppHandle& app, RecordingState& state) {
    auto stopped = finish_recording(app, state);
    // The error must be thrown before value() is read, as a failed outcome has no path to give.
    throw_if_failed(stopped.status());
    return stopped.value();
}

void stop_recording_at_exit(fw::AppHandle& app) {
    // Stops on the calling thread rather than through the blocking pool, so the exit does not
    // depend on the runtime. It can hold the exit up for as long as ffmpeg keeps changing its
    // file, to the ten-minute limit.
    const auto stop_here = [](std::shared_ptr<ChildProcess> recorder, const fs::path& output) {
        stop_recorder(*recorder, output);
    };
    const auto stop_monitor = [&app] { stop_input_monitor(app); };
    if (const auto state = app.state().try_get<RecordingState>()) {
        stop_recording_at_exit(*state, stop_monitor, stop_here);
    } else {
        // Without a registered recording state the input monitor still has to be ended.
        stop_monitor();
    }
}

nlohmann::ordered_json list_audio_devices() {
    resolve_ffmpeg();
    // Other platforms list their capture devices here; this one records no audio.
    return fw::spawn_blocking([] { return nlohmann::ordered_json::array(); }).get();
}

}  // namespace larkspurnote
