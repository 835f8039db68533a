#pragma once
// The video preview's commands and the recordings folder: which file the preview shows, that file's bytes (only
// MP4 files inside the folder), the file as a reference on the clipboard, and emptying the folder.
#include "base/status.hpp"
#include "capture/capture_windows.hpp"
#include "capture/recording_control.hpp"
#include "capture/screen_recording.hpp"
#include "capture/screenshot.hpp"
#include "desktop/process.hpp"

#include <fw/app.hpp>
#include <fw/invoke.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace larkspurnote {

// Above this a recording is not answered whole: the back end, the bridge and the page would each hold a copy.
// The page then reads the file through the asset protocol.
inline constexpr std::uintmax_t kRecordingBytesLimit = 512ull * 1024 * 1024;
// xclip only hands the text to its background owner process; it returns quickly unless the display hangs.
inline constexpr std::chrono::milliseconds kClipboardUriTimeLimit{5000};

// The stored path, copied; "No video path" when no recording has finished; throws PoisonedLock.
std::string get_video_path(VideoPreviewState& state);

// The canonical path of an MP4 file inside the canonical recordings folder, or the error the page shows.
Outcome<std::filesystem::path> readable_recording(const LocalDataDirResolver& data_dir, const std::string& path);

// The whole file, or "file too large: {} bytes" (not read) above kRecordingBytesLimit, or "read error: {}".
Outcome<fw::Bytes> read_recording_file(const std::filesystem::path& file);

// "file:///..." with every byte but A-Z a-z 0-9 - . _ ~ and the "/" separators percent-encoded, and a line feed.
std::string clipboard_uri_list(const std::string& path);

// Hands the file's URI to xclip as text/uri-list; its start or wait error, or "xclip failed to copy file to clipboard".
Status copy_video_to_clipboard(ProcessRunner& runner, const std::string& path);

// "{} bytes" up to 1024, whole KB up to 1 MiB, MB with one decimal above.
std::string recordings_size_text(std::uint64_t bytes);

// Deletes the regular files directly in the recordings folder, except `spared` (the running recording's file), and
// answers "Cleared {} files ({})" or "No cache to clear" when there is no folder. Throws with the listing's error.
std::string clear_recordings_cache(const LocalDataDirResolver& data_dir,
                                   const std::optional<std::filesystem::path>& spared);

// Closes the preview window when there is one; throws with the window system's text when that fails.
void close_video_preview(CaptureWindows& windows);

// ---- the application's commands -----------------------------------------------------------------------------------

fw::Bytes read_recording_bytes(const std::string& path);
void copy_video_to_clipboard(const std::string& path);
std::string clear_recordings_cache(fw::AppHandle& app);
void close_video_preview(fw::AppHandle& app);

}  // namespace larkspurnote
