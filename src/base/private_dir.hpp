#pragma once
// Folders only their owner may enter: created 0700 from the start, so no moment passes in which another user could
// list or enter them.
#include <filesystem>
#include <system_error>

namespace larkspurnote {

// Creates the folder and any missing parents with mode 0700 (existing folders are left as they are).
std::error_code create_private_dir(const std::filesystem::path& dir);

// create_private_dir, and the folder itself (not its parents) loses any group and other permissions it has. A
// symbolic link in its place is left alone.
std::error_code ensure_private_dir(const std::filesystem::path& dir);

}  // namespace larkspurnote
