/*
 * Serves finished recordings to the preview page and empties the folder they are kept in. A path
 * from the page is first resolved and checked by readable_recording, and then read on a worker
 * thread under a size limit. The clipboard gets a file URI through xclip, not the video's bytes.
 * Clearing asks the shared RecordingState for the file being written and leaves that one alone.
 * The inner functions take their folder, process runner or windows as arguments; the overloads at
 * the end supply the application's own and turn failed outcomes into exceptions.
 */
#include "capture/recordings.hpp"

#include "base/guarded.hpp"
#include "capture/recorder.hpp"
#include "clipboard/paste.hpp"
#include "desktop/private_fs.hpp"
#include "logging/logging.hpp"

#include <fw/runtime.hpp>
#include <fw/state.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <utility>

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

// Whether `path` is `folder` or lies below it, component by component ("/a/bc" is not inside "/a/b").
bool lies_inside(const fs::path& path, const fs::path& folder) {
    // The walk stops at the first differing component or where either path ends. With folder
    // /d/rec, the path /d/rec/a.mp4 uses up the folder's components and is inside, while /d ends
    // before "rec" and is not. Both paths must be canonical, because ".." is compared here as an
    // ordinary name.
    const auto mismatch = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return mismatch.first == folder.end();
}

Outcome<fs::path> canonical_or(const fs::path& path, const std::string& context) {
    std::error_code error;
    // canonical resolves symbolic links and fails for a path that does not exist, so success also
    // means the file or folder was there.
    auto canonical = fs::canonical(path, error);
    if (error) return Outcome<fs::path>::failure(fmt::format("{}: {}", context, os_error_text(error)));
    return Outcome<fs::path>::success(std::move(canonical));
}

// The running recording's file, if any; a poisoned session spares nothing it cannot see.
std::optional<fs::path> running_recording(fw::AppHandle& app) {
    const auto state = app.state().try_get<RecordingState>();
    if (!state) return std::nullopt;
    std::optional<fs::path> running;
    state->with_unless_poisoned([&](RecordingSession& session) {
        // A path without a recorder does not count as running. The path is copied out because the
        // session may be used just while the lock is held.
        if (session.recorder && session.output_path) running = *session.output_path;
    });
    return running;
}

}  // namespace

std::string get_video_path(VideoPreviewState& state) {
    // The lambda returns a copy made under the lock, so the move below empties that copy and not
    // the stored path.
    auto path = state.with([](const std::optional<std::string>& stored) { return stored; });
    if (!path) throw std::runtime_error("No video path");
    return std::move(*path);
}

Outcome<fs::path> readable_recording(const LocalDataDirResolver& data_dir, const std::string& path) {
    fs::path folder;
    // The resolver reports trouble by throwing; callers of this function expect an outcome, so it
    // is converted here.
    try {
        folder = data_dir() / kRecordingsFolder;
    } catch (const std::exception& error) {
        return Outcome<fs::path>::failure(fmt::format("data dir: {}", error.what()));
    }
    const auto canonical_folder = canonical_or(folder, "recordings dir");
    if (canonical_folder.failed()) return canonical_folder;
    auto file = canonical_or(path, fmt::format("invalid path '{}'", path));
    if (file.failed()) return file;
    // Both sides are resolved by now, so a link inside the folder that points elsewhere is judged
    // by its target.
    if (!lies_inside(file.value(), canonical_folder.value())) {
        return Outcome<fs::path>::failure("path is outside the recordings directory");
    }
    // Compares the resolved file's extension, with case: "a.MP4" is refused, and so is a link
    // named x.mp4 that leads to notes.txt.
    if (file.value().extension().native() != ".mp4") return Outcome<fs::path>::failure("only .mp4 files are allowed");
    return file;
}

Outcome<fw::Bytes> read_recording_file(const fs::path& file) {
    const auto read_error = [](int number) {
        return Outcome<fw::Bytes>::failure(
            fmt::format("read error: {}", os_error_text(std::error_code(number, std::generic_category()))));
    };
    // O_CLOEXEC keeps the descriptor from being inherited by programs the process starts
    // meanwhile.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return read_error(errno);
    // Closes the descriptor on each return below, and also when allocating the buffer throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // The size is asked of the open descriptor, so it belongs to the same file that is read even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) return read_error(errno);
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    // A file of exactly 536870912 bytes is still read. The test comes before the allocation, so an
    // oversized file costs no memory.
    if (size > kRecordingBytesLimit) return Outcome<fw::Bytes>::failure(fmt::format("file too large: {} bytes", size));
    fw::Bytes bytes(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    // One read may deliver less than was asked for, so reading goes on until the buffer is full. A
    // signal's interruption is retried. Bytes appended after fstat are not picked up.
    while (filled < bytes.size()) {
        const auto got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return read_error(errno);
        if (got == 0) break;  // shrank while being read: answer what is there
        filled += static_cast<std::size_t>(got);
    }
    // Cuts the zero-filled tail when the file ended early: 1000 bytes expected and 600 read give
    // an answer of 600.
    bytes.resize(filled);
    return Outcome<fw::Bytes>::success(std::move(bytes));
}

std::string clipboard_uri_list(const std::string& path) { return file_uri(path) + "\n"; }

Status copy_video_to_clipboard(ProcessRunner& runner, const std::string& path) {
    log_info(kRecordingTarget, "[Recording] copy_video_to_clipboard: path={}", path);
    std::error_code error;
    // Existence and size are gathered for the log; they do not decide whether xclip is run.
    const bool exists = fs::exists(path, error);
    auto size = exists ? fs::file_size(path, error) : 0;
    if (error) size = 0;
    log_info(kRecordingTarget, "[Recording] copy_video_to_clipboard: exists={} size={}", exists, size);

    const auto result = runner.feed_input({"xclip", "-selection", "clipboard", "-target", "text/uri-list"},
                                          clipboard_uri_list(path), kClipboardUriTimeLimit);
    std::optional<std::string> failure;
    using enum ProcessResult::Outcome;
    // When xclip never started or could not be waited for, the runner's own description says more;
    // other unsuccessful endings get one fixed text.
    if (result.outcome == NotStarted || result.outcome == WaitFailed) {
        failure = result.describe();
    } else if (!result.succeeded()) {
        failure = "xclip failed to copy file to clipboard";
    }
    if (failure) {
        log_warn(kRecordingTarget, "[Recording] copy_video_to_clipboard FAILED: {}", *failure);
        return Status::failure(*failure);
    }
    log_info(kRecordingTarget, "[Recording] copy_video_to_clipboard: ok");
    return Status::success();
}

std::string recordings_size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // Both limits belong to the smaller unit: 1024 gives "1024 bytes", 1536 gives "2 KB", 1048576
    // gives "1024 KB" and 1572864 gives "1.5 MB".
    if (bytes <= kKiB) return fmt::format("{} bytes", bytes);
    if (bytes <= kMiB) return fmt::format("{:.0f} KB", static_cast<double>(bytes) / kKiB);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / kMiB);
}

std::string clear_recordings_cache(const LocalDataDirResolver& data_dir, const std::optional<fs::path>& spared) {
    const fs::path folder = data_dir() / kRecordingsFolder;
    std::error_code error;
    // A status that cannot be read gets the same answer as a missing folder, whereas a folder that
    // exists but cannot be listed throws.
    if (!fs::exists(fs::symlink_status(folder, error)) || error) return "No cache to clear";
    fs::directory_iterator entries(folder, error);
    if (error) throw std::runtime_error(os_error_text(error));

    std::optional<fs::path> spared_canonical;
    if (spared) {
        std::error_code ignored;
        // weakly_canonical also accepts a file that does not exist yet. Entries are brought to the
        // same form below, so a different spelling of the path still matches.
        const auto canonical = fs::weakly_canonical(*spared, ignored);
        if (!ignored) spared_canonical = canonical;
    }
    std::uint32_t files = 0;
    std::uint64_t bytes = 0;
    // When increment fails it sets the error and turns the iterator into the end, so the loop
    // stops and the check after it throws.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        const auto& entry = *entries;
        std::error_code entry_error;
        const auto status = entry.symlink_status(entry_error);
        // symlink_status describes the entry itself, so links are skipped along with subfolders.
        if (entry_error || !fs::is_regular_file(status)) continue;
        if (spared_canonical && fs::weakly_canonical(entry.path(), entry_error) == *spared_canonical) continue;
        // The size has to be read before the file is gone. The totals grow after a successful
        // removal, and a file that fails at one step is passed over without ending the run.
        const auto size = entry.file_size(entry_error);
        if (entry_error) continue;
        if (!fs::remove(entry.path(), entry_error) || entry_error) continue;
        ++files;
        bytes += size;
    }
    if (error) throw std::runtime_error(os_error_text(error));
    return fmt::format("Cleared {} files ({})", files, recordings_size_text(bytes));
}

void close_video_preview(CaptureWindows& windows) { windows.close(kVideoPreviewLabel); }

// ---- the application's commands -----------------------------------------------------------------------------------

fw::Bytes read_recording_bytes(const std::string& path) {
    const auto file = readable_recording(app_local_data_dir(), path);
    if (file.failed()) throw std::runtime_error(file.error());
    log_info(kRecordingTarget, "[Recording] read_recording_bytes: {}", file.value().string());
    Outcome<fw::Bytes> bytes = Outcome<fw::Bytes>::failure("");
    try {
        // get() blocks the caller until the worker is done. Ordinary read errors come back inside
        // the outcome with their own text; an exception from the task, such as a failed
        // allocation, surfaces here as a join error.
        bytes = fw::spawn_blocking([file = file.value()] { return read_recording_file(file); }).get();
    } catch (const std::exception& error) {
        throw std::runtime_error(fmt::format("join error: {}", error.what()));
    }
    if (bytes.failed()) throw std::runtime_error(bytes.error());
    log_info(kRecordingTarget, "[Recording] read_recording_bytes: {} bytes", bytes.value().size());
    return std::move(bytes.value());
}

void copy_video_to_clipboard(const std::string& path) {
    throw_if_failed(copy_video_to_clipboard(system_process_runner(), path));
}

std::string clear_recordings_cache(fw::AppHandle& app) {
    return clear_recordings_cache(app_local_data_dir(), running_recording(app));
}

void close_video_preview(fw::AppHandle& app) { close_video_preview(*app_capture_windows(app)); }

}  // namespace larkspurnote
