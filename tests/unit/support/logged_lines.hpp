#pragma once
// Reading back what the real logger wrote. Logging is process-wide and starts once, so a body whose lines a test
// reads runs in a child process with logging started in a folder of its own.
#include "logging/logging.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace larkspurnote::testing {

// The one daily file in the folder, with the time stamps taken off the start of each record.
inline std::string log_file_without_times(const std::filesystem::path& dir) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("larkspurnote.log.")) text = read_bytes(entry);
    }
    static const std::regex time_stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z )");
    std::istringstream lines(text);
    std::string stripped;
    for (std::string line; std::getline(lines, line);) stripped += std::regex_replace(line, time_stamp, "") + "\n";
    return stripped;
}

// The lines the body logged at info level and above, each as "LEVEL target: message" (" INFO", " WARN", "ERROR").
template <typename Body>
std::vector<std::string> lines_logged_by(Body body) {
    TempDir dir;
    run_in_child([&] {
        ::setenv("LARKSPURNOTE_LOG", "info", 1);
        // Never released: the lines reach the file through the flush at exit.
        static auto guard = std::make_unique<LoggingGuard>(init_logging(dir.path(), "0.0.0"));
        body();
    });
    std::vector<std::string> lines;
    std::istringstream text(log_file_without_times(dir.path()));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

}  // namespace larkspurnote::testing
