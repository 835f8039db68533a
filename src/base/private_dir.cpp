/*
 * Walks up to the nearest existing ancestor and makes the missing levels on the way back down,
 * then, in the stricter variant, closes the last level to everyone but its owner.
 */
#include "base/private_dir.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace larkspurnote {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code create_private_dir(const std::filesystem::path& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? std::error_code{} : std::make_error_code(std::errc::not_a_directory);
    }
    if (errno != ENOENT) return last_error();
    const std::filesystem::path parent = dir.parent_path();
    // A bare relative name has an empty parent and the root is its own parent, so both end the
    // recursion.
    if (!parent.empty() && parent != dir) {
        if (auto error = create_private_dir(parent)) return error;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
    return {};
}

std::error_code ensure_private_dir(const std::filesystem::path& dir) {
    if (auto error = create_private_dir(dir)) return error;
    struct stat info {};
    // lstat does not follow a link, so a link fails the directory test and chmod, which would
    // follow it, is not reached.
    if (::lstat(dir.c_str(), &info) != 0) return last_error();
    if (S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return last_error();
    return {};
}

}  // namespace larkspurnote
