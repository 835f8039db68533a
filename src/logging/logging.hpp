#pragma once
// The logging facade every module writes through: a level, a target (the module path) and a formatted message.
// Until init_logging has succeeded the calls do nothing.
#include "logging/level.hpp"
#include "logging/limits.hpp"

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace larkspurnote {

// Whether a record of this level and target passes the filter; records that do not are never formatted.
bool log_enabled(LogLevel level, std::string_view target);
// Writes a message that is already formatted; a message over kLogMessageBytes is cut (cap_log_message).
void log_write(LogLevel level, std::string_view target, std::string message);

namespace log_detail {

template <typename T>
inline constexpr bool is_text = std::is_same_v<std::decay_t<T>, std::string> ||
                                std::is_same_v<std::decay_t<T>, std::string_view> ||
                                std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>;

// Texts are capped, everything else passes as it is.
template <typename T>
decltype(auto) capped(const T& value) {
    if constexpr (is_text<T>) {
        return cap_logged_value(value);
    } else {
        return (value);
    }
}

template <typename... Values>
std::string format_values(fmt::string_view format, const Values&... values) {
    return fmt::vformat(format, fmt::make_format_args(values...));
}

}  // namespace log_detail

// Every text argument goes in capped (cap_logged_value): a value from outside never fills a line.
template <typename... Args>
void log_at(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (log_enabled(level, target)) {
        log_write(level, target, log_detail::format_values(format, log_detail::capped(args)...));
    }
}

template <typename... Args>
void log_trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Trace, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Error, target, format, std::forward<Args>(args)...);
}

class LogFileWriter;

// Owns the background file writer. Releasing it writes out the queued lines and ends the writer thread; records
// logged afterwards still reach the console and the tail.
class LoggingGuard {
public:
    explicit LoggingGuard(std::shared_ptr<LogFileWriter> writer);
    LoggingGuard(LoggingGuard&&) noexcept;
    LoggingGuard& operator=(LoggingGuard&&) noexcept;
    ~LoggingGuard();

private:
    std::shared_ptr<LogFileWriter> writer_;
};

// Creates the log folder with its crashes/ and crashes/sent/ folders, prunes old log files and starts the
// process-wide logging (daily file, console copy, tail). Once per process; throws std::filesystem::filesystem_error
// when a folder cannot be created and std::logic_error when logging is already running.
LoggingGuard init_logging(const std::filesystem::path& log_dir, std::string_view app_version);

// The log folder used when the application's own cannot be resolved: <temp>/larkspurnote-logs-<uid>, created 0700.
// A shared temporary folder is writable by everyone, so an existing entry that is a symbolic link, not a folder
// or not owned by this user is refused (std::system_error) rather than written into.
std::filesystem::path prepare_fallback_log_dir(const std::filesystem::path& temp_dir);

// Waits until every line logged so far is in the file. Also runs at normal process exit.
void flush_logs();

// The last lines logged, oldest first, joined by line feeds; empty before init_logging or when the tail is busy.
std::string collect_log_tail();

// Set once by a successful init_logging, read by crash reports.
std::optional<std::filesystem::path> crash_log_dir();
std::string crash_app_version();  // empty before init_logging

// Command body: one line from a page, written with the target "frontend" as "[<target>] <message>". Answers null.
nlohmann::json record_frontend_log(std::string_view level, std::string_view target, std::string_view message);

}  // namespace larkspurnote
