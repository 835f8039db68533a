#pragma once
// The diagnostics archive, built in memory from what the program keeps on disk: a description of the system, the
// user's own words, the newest log files within a budget, the crash reports (pending and already reported) and, when
// a dump folder is named, at most one crash dump. Blocking; the upload runs it on the blocking pool.
#include "base/status.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace larkspurnote {

inline constexpr std::uint64_t kLogBudgetBytes = 5 * 1024 * 1024;
inline constexpr std::uint64_t kDumpCapBytes = 200 * 1024 * 1024;
inline constexpr std::uint64_t kBundleCapBytes = 250 * 1024 * 1024;

struct BundleInputs {
    std::string message;  // the user's words; possibly empty
    std::filesystem::path log_dir;
    std::filesystem::path crash_dir;  // "crashes" in the log folder
    std::optional<std::filesystem::path> dump_dir;
    std::string app_version;
};

struct DiagnosticsBundle {
    std::string archive;
    std::vector<std::string> crash_files;  // names taken from the crash folder itself, in the order added
    std::uint64_t crash_count = 0;
    std::uint64_t log_file_count = 0;
    std::uint64_t dump_count = 0;
};

// The archive, or the I/O error that stopped it. Nothing is written to disk either way.
Outcome<DiagnosticsBundle> build_diagnostics_bundle(const BundleInputs& inputs);

struct MinidumpFile {
    std::filesystem::path path;
    std::chrono::nanoseconds modified;  // since the epoch
    std::uint64_t size;
};

// The crash dumps in the folder, newest first; empty when it cannot be listed.
std::vector<MinidumpFile> collect_minidumps(const std::filesystem::path& dir);

// "system-info.txt": eight lines describing the build and this machine at `timestamp`.
std::string system_info_text(std::string_view timestamp, std::string_view app_version,
                             const std::optional<std::string>& locale);

}  // namespace larkspurnote
