#pragma once
// Folders of one task's own under the shared temporary folder: made owner-only (0700) under a random name, so no
// other user can plant, read or race for what the task writes there, and removed with everything in them when the
// task is done, whether it succeeded or not.
#include "base/status.hpp"

#include <filesystem>
#include <string_view>

namespace larkspurnote {

class ScratchDir {
public:
    // A new folder named `prefix` and six random characters under `root`; the error is the system's text.
    static Outcome<ScratchDir> create(const std::filesystem::path& root, std::string_view prefix);

    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ScratchDir& operator=(ScratchDir&&) = delete;
    ~ScratchDir();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

// TMPDIR when it is set and not empty, else /tmp.
std::filesystem::path system_temp_dir();

}  // namespace larkspurnote
