#pragma once
// Owner-only storage for the data directory: folders 0700, files 0600, and a writer whose files are never seen
// half-written and never readable by anyone but their owner.
#include "base/private_dir.hpp"  // create_private_dir: the folders' side, shared with logging and crash reports

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace larkspurnote {

// The operating system's message for an error followed by its number, e.g. "No such file or directory (os error 2)".
std::string os_error_text(std::error_code error);

// Replaces the file at `path` with `bytes`, owner read/write only (0600). The bytes go to a fresh temporary file in
// the same folder that is flushed to disk and then renamed over the target, so a crash leaves either the old or
// the new content, never a truncated file. A symbolic link at `path` is replaced, not followed.
std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Whether `name` is one write_private_file gives its temporary files: ".<target name>.<16 hex digits>.tmp".
bool is_private_write_temp_name(std::string_view name);

// Removes what write_private_file leaves in `dir` when the process dies mid-write: plain files with one of its
// temporary names (links and folders stay). Call at start-up, before anything writes into the folder. Answers how
// many were removed; a failure is logged and skipped.
std::size_t sweep_private_write_leftovers(const std::filesystem::path& dir);

// Sets the permission bits of `path` (following a symbolic link); a failure is logged as a warning and swallowed.
void set_private_mode(const std::filesystem::path& path, mode_t mode);

// Restricts the data directory and each of its direct entries to the owner: folders 0700, everything else 0600.
// Symbolic links are skipped, sub-folders are not descended into. Failures are logged and never stop the caller.
void harden_data_dir(const std::filesystem::path& data_dir);

}  // namespace larkspurnote
