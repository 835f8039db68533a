/*
 * Makes a program start with the desktop session by writing, deleting and reading a .desktop entry
 * under the given config home. The constructor checks the name and command; path and text are then
 * derived from them on each call, so the file on disk is the sole record of whether autostart is
 * on. Failures to write or remove throw, while a missing or unreadable entry just counts as not
 * enabled.
 */
#include "fw/autostart.hpp"

#include <glib.h>

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

namespace fw {
namespace {

constexpr const char* kGroup = "Desktop Entry";

// A percent sign is doubled because Exec lines use it to start a field code; it does not force
// quotes, so 50% becomes 50%%. An argument such as $5 gets both a backslash and quotes. An empty
// argument becomes a pair of quotes, since otherwise it would vanish from the line.
std::string quoted_argument(const std::string& argument) {
    // Characters that force quoting, and those that must be escaped inside quotes.
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    if (!argument.empty() && argument.find_first_of(kReserved) == std::string::npos) return out;
    return "\"" + out + "\"";
}

std::string key_file_text(const std::string& name, const std::string& exec) {
    g_autoptr(GKeyFile) entry = g_key_file_new();
    g_key_file_set_string(entry, kGroup, "Type", "Application");
    g_key_file_set_string(entry, kGroup, "Version", "1.0");
    g_key_file_set_string(entry, kGroup, "Name", name.c_str());
    g_key_file_set_string(entry, kGroup, "Comment", fmt::format("Start {} with the session", name).c_str());
    // set_string adds the key-file escaping on top of the Exec quoting, as the format wants.
    g_key_file_set_string(entry, kGroup, "Exec", exec.c_str());
    g_key_file_set_boolean(entry, kGroup, "Terminal", FALSE);
    g_key_file_set_boolean(entry, kGroup, "StartupNotify", FALSE);
    g_autofree char* text = g_key_file_to_data(entry, nullptr, nullptr);
    // The returned string copies the text before g_autofree releases it.
    return text;
}

}  // namespace

std::string desktop_exec_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& argument : argv) {
        if (!line.empty()) line += ' ';
        line += quoted_argument(argument);
    }
    return line;
}

Autostart::Autostart(std::string app_name, std::vector<std::string> argv, std::filesystem::path config_home)
    : app_name_(std::move(app_name)), argv_(std::move(argv)), config_home_(std::move(config_home)) {
    // The name becomes the entry's file name, so a slash would place the file in another
    // directory.
    if (app_name_.empty() || app_name_.find('/') != std::string::npos) {
        throw std::invalid_argument(fmt::format("not a usable autostart name: {}", app_name_));
    }
    if (argv_.empty()) throw std::invalid_argument("autostart needs a command");
}

std::filesystem::path Autostart::entry_path() const { return config_home_ / "autostart" / (app_name_ + ".desktop"); }

std::string Autostart::entry_text() const { return key_file_text(app_name_, desktop_exec_line(argv_)); }

void Autostart::enable() const {
    const auto path = entry_path();
    std::error_code error;
    // A directory that already exists is not an error here.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) throw std::runtime_error(fmt::format("cannot create {}: {}", path.parent_path().string(), error.message()));
    const auto text = entry_text();
    g_autoptr(GError) write_error = nullptr;
    // The consistent flag means a crash leaves either the old entry or the new one, not a mixture.
    // An existing entry is replaced, including one the user had switched off.
    if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0644, &write_error)) {
        throw std::runtime_error(fmt::format("cannot write {}: {}", path.string(), write_error->message));
    }
}

void Autostart::disable() const {
    std::error_code error;
    // Removing a file that does not exist sets no error, so disabling twice succeeds.
    std::filesystem::remove(entry_path(), error);
    if (error) throw std::runtime_error(fmt::format("cannot remove {}: {}", entry_path().string(), error.message()));
}

bool Autostart::is_enabled() const {
    g_autoptr(GKeyFile) entry = g_key_file_new();
    if (!g_key_file_load_from_file(entry, entry_path().c_str(), G_KEY_FILE_NONE, nullptr)) return false;
    // An entry the user switched off by hand stays off.
    return !g_key_file_get_boolean(entry, kGroup, "Hidden", nullptr);
}

}  // namespace fw
