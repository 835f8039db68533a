/*
 * Replaces files so that a reader finds either the old content or the complete new one, and keeps
 * them accessible to their owner only. write_private_file fills a hidden temporary file next to
 * the target and renames it into place. If the process dies before the rename, that file stays
 * behind, and sweep_private_write_leftovers later recognises it by its name. harden_data_dir
 * narrows the modes of what already exists. The sweep and the hardening log their failures as
 * warnings, while the write returns its error to the caller.
 */
#include "desktop/private_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "base/unique_fd.hpp"
#include "logging/logging.hpp"

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDesktopPrivateFsLog = "larkspurnote_lib::private_fs";

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;


// Runs a system call again while a signal interrupts it.
template <typename Call>
int retry_on_eintr(Call call) {
    int result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// write() may accept only part of the bytes: if 4 of 10 are taken, the next round sends the
// remaining 6. An interrupted call is repeated, and empty input succeeds without any call.
std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

// The suffix and digit count are used both to build the names and to recognise them, so a change
// here leaves temporary files made under the old pattern unrecognised.
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempIdDigits = 16;

// For "notes.json" and the random value 0xab this gives ".notes.json.00000000000000ab.tmp"; 16 hex
// digits hold any 64-bit value. Each thread has its own engine, so no lock is needed.
std::string temp_name_for(const std::string& name) {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return fmt::format(".{}.{:0{}x}{}", name, engine(), kTempIdDigits, kTempSuffix);
}

// Opens a folder for listing; a null listing when it cannot be opened (errno tells why).
UniqueDir open_listing(const fs::path& dir) {
    UniqueDir listing;
    if (UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd.valid()) {
        listing.reset(::fdopendir(fd.get()));
        // A successful fdopendir takes over the descriptor, and closedir will close it. Without
        // the release it would be closed twice.
        if (listing) fd.release();
    }
    return listing;
}

// The entry's type without following a link, from the listing when it says, else from the entry itself.
unsigned char entry_type(int dir_fd, const dirent& entry) {
    // Some file systems leave the type out of the listing. When the entry cannot be examined
    // either, the answer stays DT_UNKNOWN: the sweep then leaves it alone, and the hardening
    // treats it like a file.
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;
    struct stat info {};
    if (::fstatat(dir_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    return S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
}

void warn_chmod_failed(mode_t mode, const fs::path& path, std::error_code error) {
    log_warn(kDesktopPrivateFsLog, "[private_fs] chmod {:o} {} failed: {}", mode, path.string(), os_error_text(error));
}

}  // namespace

std::string os_error_text(std::error_code error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

// Every step works through one open descriptor of the folder, so the temporary file and the target
// stay in the same directory even if its path is renamed meanwhile. An error does not prove that
// the old content is still there, because the final folder sync runs after the rename.
std::error_code write_private_file(const fs::path& path, std::string_view bytes) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string name = path.filename().string();
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return last_os_error();

    std::string temp_name;
    UniqueFd file;
    // Only a name that is already taken leads to another try, with a fresh random id and at most
    // 16 times. Any other error would not go away with a new name.
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temp_name = temp_name_for(name);
        file.reset(::openat(dir.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.valid() && errno != EEXIST) return last_os_error();
    }
    if (!file.valid()) return std::make_error_code(std::errc::file_exists);

    // The umask may have taken bits away; the file must be exactly owner read/write.
    std::error_code error;
    if (retry_on_eintr([&] { return ::fchmod(file.get(), 0600); }) != 0) error = last_os_error();
    // The order matters: the mode is set before any content is written, and the data is synced
    // before the rename, since otherwise a power loss could leave the target's name on an
    // incomplete file. Closing happens even after an error, but its own error counts only when
    // there is no earlier one.
    if (!error) error = write_all(file.get(), bytes);
    if (!error && retry_on_eintr([&] { return ::fsync(file.get()); }) != 0) error = last_os_error();
    if (auto close_error = file.close(); !error) error = close_error;
    if (!error && ::renameat(dir.get(), temp_name.c_str(), dir.get(), name.c_str()) != 0) error = last_os_error();
    if (error) {
        ::unlinkat(dir.get(), temp_name.c_str(), 0);
        return error;
    }
    // Make the rename itself durable; file systems that cannot sync a folder answer EINVAL, which is no failure.
    if (retry_on_eintr([&] { return ::fsync(dir.get()); }) != 0 && errno != EINVAL) return last_os_error();
    return {};
}

bool is_private_write_temp_name(std::string_view name) {
    // "." + at least one character of the target's name + "." + the digits + ".tmp"
    if (name.size() < 1 + 1 + 1 + kTempIdDigits + kTempSuffix.size() || !name.starts_with('.') ||
        !name.ends_with(kTempSuffix)) {
        return false;
    }
    // The id is located from the end, so dots inside the target's name do no harm. The shortest
    // accepted name has 1 + 1 + 1 + 16 + 4 = 23 characters, and checking that first keeps these
    // offsets in range.
    const auto id = name.substr(name.size() - kTempSuffix.size() - kTempIdDigits, kTempIdDigits);
    const auto is_lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return std::all_of(id.begin(), id.end(), is_lower_hex) &&
           name[name.size() - kTempSuffix.size() - kTempIdDigits - 1] == '.';
}

// Run this only while no write_private_file is working in the folder: the temporary file of a
// running write has the same kind of name, and removing it would make that write's rename fail.
std::size_t sweep_private_write_leftovers(const fs::path& dir) {
    const UniqueDir listing = open_listing(dir);
    if (!listing) {
        log_warn(kDesktopPrivateFsLog, "[private_fs] read_dir {} failed, leftover temporary files stay: {}", dir.string(),
                 os_error_text(last_os_error()));
        return 0;
    }
    // The descriptor belongs to the listing and is closed with it, so it must not be closed here.
    const int dir_fd = ::dirfd(listing.get());
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!is_private_write_temp_name(entry->d_name) || entry_type(dir_fd, *entry) != DT_REG) continue;
        if (::unlinkat(dir_fd, entry->d_name, 0) == 0) {
            ++removed;
        } else {
            log_warn(kDesktopPrivateFsLog, "[private_fs] cannot remove leftover {}: {}", (dir / entry->d_name).string(),
                     os_error_text(last_os_error()));
        }
    }
    if (removed > 0) {
        log_info(kDesktopPrivateFsLog, "[private_fs] removed {} leftover temporary file(s) of interrupted writes in {}", removed,
                 dir.string());
    }
    return removed;
}

void set_private_mode(const fs::path& path, mode_t mode) {
    // chmod follows a link given as the path itself, unlike the handling of the folder's entries
    // in harden_data_dir.
    if (retry_on_eintr([&] { return ::chmod(path.c_str(), mode); }) != 0) {
        warn_chmod_failed(mode, path, last_os_error());
    }
}

void harden_data_dir(const fs::path& data_dir) {
    // The folder comes first: once it is 0700, other users cannot reach the entries while these
    // are still being narrowed. Only direct entries are visited; what lies deeper is shut off by
    // the 0700 on its parent folder.
    set_private_mode(data_dir, 0700);

    const UniqueDir listing = open_listing(data_dir);
    if (!listing) {
        log_warn(kDesktopPrivateFsLog, "[private_fs] read_dir {} failed, skipping file hardening: {}", data_dir.string(),
                 os_error_text(last_os_error()));
        return;
    }

    const int dir_fd = ::dirfd(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;

        const unsigned char type = entry_type(dir_fd, *entry);
        // A link may point anywhere, even outside the data directory: its target is not ours to change.
        if (type == DT_LNK) continue;

        // Everything that is not a folder gets 0600, which also takes away any execute bit.
        const mode_t mode = type == DT_DIR ? 0700 : 0600;
        // Never following links here also covers an entry swapped for a link after it was listed (EOPNOTSUPP).
        if (retry_on_eintr([&] { return ::fchmodat(dir_fd, entry->d_name, mode, AT_SYMLINK_NOFOLLOW); }) != 0 &&
            errno != EOPNOTSUPP) {
            warn_chmod_failed(mode, data_dir / entry->d_name, last_os_error());
        }
    }
}

}  // namespace larkspurnote
