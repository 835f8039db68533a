/*
 * Finds the user's folders from environment variables and from the text of user-dirs.dirs.
 * download_folder reads that file once and has user_dir_from_config scan the text for one entry
 * after another, in order of preference. The scan is a small line parser, not a shell, so a
 * leading $HOME is the one variable it expands.
 */
#include "desktop/xdg_dirs.hpp"

#include "base/text.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace larkspurnote {
namespace {

// Blanks and tabs may surround the name, the "=" and the value.
constexpr std::string_view kLineBlanks = " \t";

// The quoted value of one user-dirs line, its escapes undone; none when the line is not of that form.
std::optional<std::string> quoted_value(std::string_view rest) {
    if (rest.empty() || rest.front() != '"') return std::nullopt;
    rest.remove_prefix(1);
    std::string value;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '"') return value;
        // A backslash makes the next character literal, so an escaped quote joins the value
        // instead of ending it.
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        value += rest[i];
    }
    // No closing quote was found, so the line counts as malformed, whatever was gathered.
    return std::nullopt;
}

}  // namespace

std::filesystem::path home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::path(g_get_home_dir());
}

// A later well-formed line for the same entry replaces an earlier one, as assignments in a shell
// would; a malformed line leaves the earlier result standing.
std::optional<std::filesystem::path> user_dir_from_config(std::string_view config, std::string_view entry,
                                                          const std::filesystem::path& home) {
    const std::string key = fmt::format("XDG_{}_DIR", entry);
    std::istringstream lines{std::string(config)};
    std::optional<std::filesystem::path> found;
    for (std::string line; std::getline(lines, line);) {
        std::string_view rest = trim(line, kLineBlanks);
        if (!rest.starts_with(key)) continue;
        rest = trim(rest.substr(key.size()), kLineBlanks);
        // Rejects longer names that merely begin with the key, such as XDG_DOWNLOAD_DIRS.
        if (!rest.starts_with('=')) continue;
        const auto value = quoted_value(trim(rest.substr(1), kLineBlanks));
        if (!value) continue;
        if (*value == "$HOME") {
            found = home;
        } else if (value->starts_with("$HOME/")) {
            // Six characters cover "$HOME/", so "$HOME/Downloads" leaves "Downloads". With the
            // slash kept, the right side would be absolute and the join would discard home.
            found = home / value->substr(6);
        } else if (value->starts_with('/')) {
            found = *value;
        }
    }
    return found;
}

std::filesystem::path config_home(const std::filesystem::path& home) {
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (configured && configured[0] == '/') return configured;
    return home / ".config";
}

std::string read_user_dirs(const std::filesystem::path& config_home) {
    std::ifstream file(config_home / "user-dirs.dirs", std::ios::binary);
    // A stream that failed to open is at its end at once, which gives the empty text.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::filesystem::path download_folder(const std::filesystem::path& config_home, const std::filesystem::path& home) {
    const std::string config = read_user_dirs(config_home);
    for (const std::string_view entry : {"DOWNLOAD", "DESKTOP"}) {
        if (auto folder = user_dir_from_config(config, entry, home)) return *folder;
    }
    return ".";
}

}  // namespace larkspurnote
