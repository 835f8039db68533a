#pragma once
// Owner-only storage for the data directory: folders 0700, files 0600, and a writer whose files are never seen
// half-written and never readable by anyone but their owner.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace larkspurnote {

// The operating system's message for an error followed by its number, e.g. "No such file or directory (os error 2)".
std::string os_error_text(std::error_code error);

// Creates the folder and any missing parents with mode 0700 (existing folders are left as they are).
std::error_code create_private_dir(const std::filesystem::path& dir);

// Replaces the file at `path` with `bytes`, owner read/write only (0600). The bytes go to a fresh temporary file in
// the same folder that is flushed to disk and then renamed over the target, so a crash leaves either the old or
// the new content, never a truncated file. A symbolic link at `path` is replaced, not followed.
std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Sets the permission bits of `path` (following a symbolic link); a failure is logged as a warning and swallowed.
void set_private_mode(const std::filesystem::path& path, mode_t mode);

// Restricts the data directory and each of its direct entries to the owner: folders 0700, everything else 0600.
// Symbolic links are skipped, sub-folders are not descended into. Failures are logged and never stop the caller.
void harden_data_dir(const std::filesystem::path& data_dir);

}  // namespace larkspurnote
