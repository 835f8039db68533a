#pragma once
// Starting the application with the desktop session, through an XDG autostart entry
// (<config home>/autostart/<name>.desktop).
#include <filesystem>
#include <string>
#include <vector>

namespace fw {

class Autostart {
public:
    // `argv` is the command the session runs: the executable and its arguments.
    Autostart(std::string app_name, std::vector<std::string> argv, std::filesystem::path config_home);

    // Writes the entry (atomically) or removes it; throws std::runtime_error with the reason on failure.
    void enable() const;
    void disable() const;
    // Whether an entry exists that the session would start.
    bool is_enabled() const;

    std::filesystem::path entry_path() const;
    std::string entry_text() const;

private:
    std::string app_name_;
    std::vector<std::string> argv_;
    std::filesystem::path config_home_;
};

// The Exec value of a desktop entry for an argument list: arguments with reserved characters quoted, '%' doubled.
std::string desktop_exec_line(const std::vector<std::string>& argv);

}  // namespace fw
