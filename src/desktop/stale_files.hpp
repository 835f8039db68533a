#pragma once
// The start-up sweep of a working folder whose files never outlive the run that made them.
#include <cstddef>
#include <filesystem>

namespace larkspurnote {

// Deletes every regular file directly in the folder (a symbolic link counts by what it points to) and keeps the
// sub-folders. An entry that cannot be read or deleted is skipped, as is a folder that cannot be listed. Answers how
// many files went.
std::size_t remove_regular_files(const std::filesystem::path& folder) noexcept;

}  // namespace larkspurnote
