#pragma once
// The frozen screen every capture flow starts from: the grab through the first screenshot program that works, the
// current screenshot file in screenshots-tmp, and the shared state naming it.
#include "base/guarded.hpp"
#include "base/status.hpp"

#include <fw/app.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace larkspurnote {

class ProcessRunner;

inline constexpr std::string_view kScreenshotTarget = "larkspurnote_lib::screenshot";
inline constexpr std::chrono::seconds kGrabTimeLimit{3};
inline constexpr std::string_view kScreenshotsFolder = "screenshots-tmp";

using PngBytes = std::vector<std::uint8_t>;

struct ScreenshotEntry {
    std::optional<std::int64_t> clip_id;  // the stored clip the editor edits; none for a plain screenshot
    std::filesystem::path path;
    bool operator==(const ScreenshotEntry&) const = default;
};

// The current screenshot; empty until the first save.
struct ScreenshotState : Guarded<std::optional<ScreenshotEntry>> {};

// The whole screen as PNG bytes from the first of grim, gnome-screenshot, scrot and import that produces a file,
// each given kGrabTimeLimit. Every grab writes into a folder of its own (0700) made under temp_root and removed
// afterwards, so two grabs never share or delete each other's file and no other user can plant or read it.
Outcome<PngBytes> capture_with_tools(ProcessRunner& runner, const std::filesystem::path& temp_root);
// With the real programs, under TMPDIR (else /tmp).
Outcome<PngBytes> capture_with_tools();

// Answers the application's local data folder; throws with the reason when there is none.
using LocalDataDirResolver = std::function<std::filesystem::path()>;

// screenshots-tmp in the local data folder, created owner-only with its parents.
Outcome<std::filesystem::path> screenshots_tmp_dir(const LocalDataDirResolver& local_data_dir);

// Writes the bytes as a new owner-only screenshot file and makes it current, removing the file it replaces. A null
// or poisoned state leaves the file written but not current.
Outcome<std::filesystem::path> save_capture_png(const LocalDataDirResolver& local_data_dir, ScreenshotState* state,
                                                std::span<const std::uint8_t> png,
                                                std::optional<std::int64_t> clip_id);

// Removes the files an earlier run left in screenshots-tmp; sub-folders stay. Never fails.
void clean_screenshot_folder(const LocalDataDirResolver& local_data_dir);

// ---- the application's screenshots -------------------------------------------------------------------------------

LocalDataDirResolver app_local_data_dir();
Outcome<std::filesystem::path> save_capture_png(fw::AppHandle& app, std::span<const std::uint8_t> png,
                                                std::optional<std::int64_t> clip_id);

}  // namespace larkspurnote
