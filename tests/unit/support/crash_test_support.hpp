#pragma once
// Reading back the crash reports a test (or its child process) left in a log folder.
#include "crash/report.hpp"
#include "support/temp_dir.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace larkspurnote::testing {

struct StoredCrash {
    std::filesystem::path path;
    std::string text;
    nlohmann::ordered_json json;
};

// The reports in <log_dir>/crashes, in name order (which is writing order within one process).
inline std::vector<StoredCrash> stored_crashes(const std::filesystem::path& log_dir) {
    std::vector<StoredCrash> crashes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(log_dir / "crashes", error)) {
        if (!entry.is_regular_file()) continue;
        auto text = read_bytes(entry.path());
        crashes.push_back({entry.path(), text, nlohmann::ordered_json::parse(text, nullptr, false)});
    }
    std::sort(crashes.begin(), crashes.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return crashes;
}

inline std::vector<std::string> keys_of(const nlohmann::ordered_json& json) {
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    return keys;
}

inline const std::vector<std::string> kCrashKeys{
    "kind",     "timestamp", "app_version", "os",  "arch", "panic_msg", "location", "backtrace", "log_tail",
    "exception_code_hex", "faulting_module", "os_build"};

inline mode_t file_mode(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

}  // namespace larkspurnote::testing
