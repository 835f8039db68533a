/*
 * Turns a record's time, level, target and message into lines for the file, the console and the
 * tail, and a day into the date used in log file names. The file and console lines share the full
 * timestamp and the right-aligned level, and the console adds colour codes. The tail line keeps
 * only the time of day.
 */
#include "logging/format.hpp"

#include <fmt/format.h>

namespace larkspurnote {

namespace {

using namespace std::chrono;

std::string_view level_colour(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "\x1b[35m";
        case LogLevel::Debug: return "\x1b[34m";
        case LogLevel::Info: return "\x1b[32m";
        case LogLevel::Warn: return "\x1b[33m";
        case LogLevel::Error: return "\x1b[31m";
    }
    // Reached only by a value outside the enumeration; the line then simply goes without colour.
    return "";
}

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "TRACE";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Error: return "ERROR";
    }
    return "INFO";
}

std::string format_rfc3339_micros(LogTime time) {
    const auto [date, clock] = split_utc<microseconds>(time);
    // Zero padding keeps the width fixed for four-digit years: 42 microseconds print as
    // ".000042Z".
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       clock.subseconds().count());
}

std::string format_utc_date(sys_days day) {
    const year_month_day date(day);
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

std::string format_file_line(LogTime time, LogLevel level, std::string_view target, std::string_view message) {
    return fmt::format("{} {:>5} {}: {}\n", format_rfc3339_micros(time), level_name(level), target, message);
}

std::string format_console_line(LogTime time, LogLevel level, std::string_view target, std::string_view message) {
    // The level is padded inside its colour codes, so the escape characters do not count towards
    // the width of five. Each colour is reset before the next part, which leaves the message in
    // the terminal's own style.
    return fmt::format("{}{}{} {}{:>5}{} {}{}:{} {}\n", kDim, format_rfc3339_micros(time), kReset,
                       level_colour(level), level_name(level), kReset, kDim, target, kReset, message);
}

std::string format_tail_line(LogTime time, LogLevel level, std::string_view event_target, std::string_view message) {
    const auto clock = split_utc<microseconds>(time).time;
    // Integer division cuts microseconds to milliseconds without rounding: 123987 prints as
    // ".123".
    return fmt::format("{:02}:{:02}:{:02}.{:03} {} {} {}", clock.hours().count(), clock.minutes().count(),
                       clock.seconds().count(), clock.subseconds().count() / 1000, level_name(level), event_target,
                       message);
}

}  // namespace larkspurnote
