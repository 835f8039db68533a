/*
 * Sweeps one folder without descending into it and counts only the deletions that succeeded.
 */
#include "desktop/stale_files.hpp"

#include <system_error>

namespace larkspurnote {

std::size_t remove_regular_files(const std::filesystem::path& folder) noexcept {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return 0;
    std::size_t removed = 0;
    for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) break;
        // Kept apart from error, so that one file that cannot be examined or deleted is skipped,
        // while a failed step of the listing itself ends the sweep.
        std::error_code entry_error;
        if (!entry->is_regular_file(entry_error) || entry_error) continue;
        if (std::filesystem::remove(entry->path(), entry_error) && !entry_error) ++removed;
    }
    return removed;
}

}  // namespace larkspurnote
