#pragma once
// The logging facade every module writes through: a level, a target (the module path) and a formatted message.
// Until init_logging has succeeded the calls do nothing.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace larkspurnote {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

// Whether a record of this level and target passes the filter; records that do not are never formatted.
bool log_enabled(LogLevel level, std::string_view target);
void log_write(LogLevel level, std::string_view target, std::string message);

template <typename... Args>
void log_at(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (log_enabled(level, target)) {
        log_write(level, target, fmt::format(format, std::forward<Args>(args)...));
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

}  // namespace larkspurnote
