#pragma once
// The user's folders as the desktop names them: the home folder, the configuration folder and the folders the
// XDG user-dirs file lists (downloads, desktop).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// The user's home folder ($HOME, else the account's).
std::filesystem::path home_folder();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path config_home(const std::filesystem::path& home);

// The user-dirs.dirs file under `config_home`; empty when it cannot be read.
std::string read_user_dirs(const std::filesystem::path& config_home);

// The folder an XDG user-dirs file names for one entry ("DOWNLOAD", "DESKTOP"): a quoted "$HOME/..." or absolute
// path; none when the entry is missing or malformed.
std::optional<std::filesystem::path> user_dir_from_config(std::string_view config, std::string_view entry,
                                                          const std::filesystem::path& home);

// The download folder, else the desktop folder, as the user's user-dirs.dirs names them; else ".".
std::filesystem::path download_folder(const std::filesystem::path& config_home, const std::filesystem::path& home);

}  // namespace larkspurnote
