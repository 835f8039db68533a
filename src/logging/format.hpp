#pragma once
// The three shapes a log record takes: the file line, its coloured console copy and the short tail line.
#include "logging/level.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace larkspurnote {

using LogTime = std::chrono::system_clock::time_point;

// A UTC time cut into its calendar day and its time of day at the given precision.
template <typename Precision>
struct UtcParts {
    std::chrono::year_month_day date;
    std::chrono::hh_mm_ss<Precision> time;
};

template <typename Precision>
UtcParts<Precision> split_utc(LogTime time) {
    const auto exact = std::chrono::floor<Precision>(time);
    const auto day = std::chrono::floor<std::chrono::days>(exact);
    return {std::chrono::year_month_day(day), std::chrono::hh_mm_ss<Precision>(exact - day)};
}

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(LogLevel level);

// 2026-12-14T21:47:27.123456Z
std::string format_rfc3339_micros(LogTime time);
// 2026-12-14, the day part of a daily log file name.
std::string format_utc_date(std::chrono::sys_days day);

// "<time> <level right-aligned in 5> <target>: <message>\n"
std::string format_file_line(LogTime time, LogLevel level, std::string_view target, std::string_view message);
// The file line with the time and target dimmed and the level coloured.
std::string format_console_line(LogTime time, LogLevel level, std::string_view target, std::string_view message);
// "21:47:27.123 INFO log <message>", without a line feed.
std::string format_tail_line(LogTime time, LogLevel level, std::string_view event_target, std::string_view message);

}  // namespace larkspurnote
