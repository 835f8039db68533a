/*
 * Makes a folder with mkdtemp and ties it to one owning object: create hands out the owner, a move
 * passes the path on, and the destructor deletes the tree only if it still holds a path.
 */
#include "desktop/scratch_dir.hpp"

#include "desktop/private_fs.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace larkspurnote {

namespace fs = std::filesystem;

Outcome<ScratchDir> ScratchDir::create(const fs::path& root, std::string_view prefix) {
    std::string name = (root / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
        return Outcome<ScratchDir>::failure(os_error_text({errno, std::system_category()}));
    }
    return Outcome<ScratchDir>::success(ScratchDir(fs::path(name)));
}

// A moved-from path need not be empty, so it is cleared here; otherwise the source's destructor
// would delete the folder that now belongs to the new owner.
ScratchDir::ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path system_temp_dir() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
}

}  // namespace larkspurnote
