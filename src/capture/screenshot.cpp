/*
 * Grabs the screen by running external programs and keeps the picture as the current screenshot
 * file. The grab reads the finished file into memory before its scratch folder disappears, so
 * callers handle bytes and never a temporary path. Saving writes those bytes under a fresh name,
 * then points the shared state at it, then deletes the file it replaced; in that order the state
 * never names a file still to be written. Failures travel as text in an Outcome.
 */
#include "capture/screenshot.hpp"

#include "base/random_id.hpp"
#include "base/unique_fd.hpp"
#include "config/app_config.hpp"
#include "desktop/private_fs.hpp"
#include "desktop/process.hpp"
#include "desktop/scratch_dir.hpp"
#include "desktop/stale_files.hpp"
#include "logging/logging.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

// The command line is name, options, output path, so the last table entry runs as "import -window
// root" followed by the path.
struct GrabProgram {
    std::string_view name;
    std::vector<std::string_view> options;  // before the output path
};

// grim comes first on X11 as well and simply fails there: no session test is needed.
const std::array<GrabProgram, 4> kGrabPrograms{{
    {"grim", {}},
    {"gnome-screenshot", {"-f"}},
    {"scrot", {}},
    {"import", {"-window", "root"}},
}};

// Call it straight after the failed system call, since a later call may overwrite errno.
std::error_code last_os_error() { return {errno, std::system_category()}; }

// Reads until end of file without asking for the size first; an empty file is a success with no
// bytes.
Outcome<PngBytes> read_whole_file(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return Outcome<PngBytes>::failure(os_error_text(last_os_error()));
    PngBytes bytes;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got == 0) break;
        if (got < 0) {
            // A signal arrived before any data was read, so trying again loses nothing.
            if (errno == EINTR) continue;
            return Outcome<PngBytes>::failure(os_error_text(last_os_error()));
        }
        // Just the bytes of this read are taken: after a short read the rest of the chunk still
        // holds older data.
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return Outcome<PngBytes>::success(std::move(bytes));
}

// Why one program gave no file, as the last-error text of the chain.
std::string program_failure(const GrabProgram& program, const ProcessResult& result) {
    using enum ProcessResult::Outcome;
    switch (result.outcome) {
        case NotStarted: return fmt::format("{}: spawn failed: {}", program.name, os_error_text(result.error));
        case TimedOut:
        case WaitFailed: {
            const auto limit = fmt::format("{}s", kGrabTimeLimit.count());
            log_warn(kScreenshotTarget, "[Screenshot] {} timed out after {}, killing and falling through",
                     program.name, limit);
            return fmt::format("{}: timed out after {}", program.name, limit);
        }
        case Exited:
        case Signalled: return fmt::format("{}: exit {}", program.name, result.describe());
        case TooMuchOutput:  // a silent run captures no output to exceed
        case Stalled: break;  // nor is it watched for silence
    }
    return fmt::format("{}: {}", program.name, result.describe());
}

}  // namespace

// Each failure replaces the previous one, so the final message carries the reason of the last
// program tried. The scratch folder is a local of this function, which keeps it alive until the
// returned bytes have been read.
Outcome<PngBytes> capture_with_tools(ProcessRunner& runner, const fs::path& temp_root) {
    // Removed with the file in it when the grab ends, however it ends.
    const auto folder = ScratchDir::create(temp_root, "larkspurnote-grab-");
    if (folder.failed()) {
        return Outcome<PngBytes>::failure(
            fmt::format("create grab folder in {}: {}", temp_root.string(), folder.error()));
    }
    const fs::path output = folder.value().path() / fmt::format("larkspurnote_screenshot_{}.png", ::getpid());

    std::string last_error = "none";
    for (const auto& program : kGrabPrograms) {
        Argv argv{std::string(program.name)};
        argv.insert(argv.end(), program.options.begin(), program.options.end());
        argv.push_back(output.string());
        const ProcessResult result = runner.run_silent(argv, kGrabTimeLimit);
        if (!result.succeeded()) {
            last_error = program_failure(program, result);
            continue;
        }
        // With an error code, exists does not throw; a path that cannot be examined counts as no
        // file and the next program gets its turn.
        std::error_code missing;
        if (!fs::exists(output, missing)) {
            last_error = fmt::format("{}: exit 0 but no file produced", program.name);
            continue;
        }
        // A file that is there but unreadable is not something a later program would fix.
        return read_whole_file(output);
    }
    return Outcome<PngBytes>::failure(fmt::format(
        "No screenshot tool produced output. Install one of: grim, gnome-screenshot, scrot, imagemagick (last error: "
        "{})",
        last_error));
}

Outcome<PngBytes> capture_with_tools() { return capture_with_tools(system_process_runner(), system_temp_dir()); }

Outcome<fs::path> screenshots_tmp_dir(const LocalDataDirResolver& local_data_dir) {
    fs::path base;
    // The resolver reports a missing folder by throwing, while callers here expect an Outcome, so
    // the exception is turned into text at this point.
    try {
        base = local_data_dir();
    } catch (const std::exception& error) {
        return Outcome<fs::path>::failure(fmt::format("resolve app local data dir: {}", error.what()));
    }
    const fs::path folder = base / kScreenshotsFolder;
    if (const auto error = create_private_dir(folder)) {
        return Outcome<fs::path>::failure(fmt::format("create {}: {}", folder.string(), os_error_text(error)));
    }
    return Outcome<fs::path>::success(folder);
}

Outcome<fs::path> save_capture_png(const LocalDataDirResolver& local_data_dir, ScreenshotState* state,
                                   std::span<const std::uint8_t> png, std::optional<std::int64_t> clip_id) {
    auto folder = screenshots_tmp_dir(local_data_dir);
    if (folder.failed()) return folder;
    const fs::path path = folder.value() / fmt::format("screenshot-{}.png", new_uuid_v4());
    // A view of the same bytes with an explicit length, so zero bytes inside the PNG do not cut it
    // short.
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (const auto error = write_private_file(path, bytes)) {
        return Outcome<fs::path>::failure(fmt::format("write screenshot tempfile: {}", os_error_text(error)));
    }
    std::optional<fs::path> previous;
    if (state) {
        // Reading the old entry and storing the new one under one lock means two saves at once
        // never take the same previous file. With a null or poisoned state, previous stays empty
        // and nothing is deleted.
        state->with_unless_poisoned([&](std::optional<ScreenshotEntry>& entry) {
            if (entry) previous = entry->path;
            entry = ScreenshotEntry{clip_id, path};
        });
    }
    // Removed after the lock is released: no shared lock is held across file work.
    if (previous && *previous != path) {
        // A failed removal is ignored because the new screenshot is already current;
        // clean_screenshot_folder can collect the leftover.
        std::error_code ignored;
        fs::remove(*previous, ignored);
    }
    return Outcome<fs::path>::success(path);
}

// The state is not touched, so this belongs before a run's first save: later, the current entry
// could be left naming a removed file.
void clean_screenshot_folder(const LocalDataDirResolver& local_data_dir) {
    const auto folder = screenshots_tmp_dir(local_data_dir);
    if (folder.failed()) return;
    const std::size_t removed = remove_regular_files(folder.value());
    if (removed > 0) {
        log_info(kScreenshotTarget, "[Screenshot] cleaned up {} stale tempfile(s) in {}", removed,
                 folder.value().string());
    }
}

LocalDataDirResolver app_local_data_dir() {
    // The lookup runs when the resolver is called, so what it throws surfaces inside
    // screenshots_tmp_dir and becomes a failure there.
    return [] { return app_data_dir(builtin_app_config()); };
}

Outcome<fs::path> save_capture_png(fw::AppHandle& app, std::span<const std::uint8_t> png,
                                   std::optional<std::int64_t> clip_id) {
    // The pointer is null when no state is registered. The handle from try_get lives until the
    // whole expression ends, which keeps the pointer valid during the call.
    return save_capture_png(app_local_data_dir(), app.state().try_get<ScreenshotState>().get(), png, clip_id);
}

}  // namespace larkspurnote
