/*
 * Parses filter directives and decides by them whether a record is kept. parse collects a default
 * threshold and per-target ones, then sorts the targets longest first, and enabled relies on that
 * order to stop at the first directive that covers the target. With "warn,a=off,a::b=trace", a
 * debug record of "a::b::c" passes, one of "a::x" does not, and other targets need at least warn.
 */
#include "logging/filter.hpp"

#include "base/text.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace larkspurnote {

namespace {

// Only blanks and tabs surround a directive and its parts.
constexpr std::string_view kDirectiveBlanks = " \t";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// One above the highest level, so "level >= threshold" fails for every record.
constexpr int kOff = static_cast<int>(LogLevel::Error) + 1;

}  // namespace

std::optional<LogFilter::Threshold> LogFilter::parse_threshold(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, LogLevel>, 5> kLevels{{
        {"trace", LogLevel::Trace},
        {"debug", LogLevel::Debug},
        {"info", LogLevel::Info},
        {"warn", LogLevel::Warn},
        {"error", LogLevel::Error},
    }};
    for (const auto& [name, level] : kLevels) {
        if (equals_ignoring_case(word, name)) return static_cast<Threshold>(level);
    }
    if (equals_ignoring_case(word, "off")) return kOff;
    return std::nullopt;
}

namespace {

// The rest after the prefix must be empty or start a submodule: "a" covers "a::b" but not "ab".
bool covers(std::string_view directive_target, std::string_view target) {
    if (!target.starts_with(directive_target)) return false;
    const auto rest = target.substr(directive_target.size());
    return rest.empty() || rest.starts_with("::");
}


}  // namespace

std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
    LogFilter filter;
    bool any = false;
    while (!directives.empty()) {
        const auto comma = directives.find(',');
        const auto directive = trim(directives.substr(0, comma), kDirectiveBlanks);
        directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
        // Empty pieces are skipped, so a trailing or doubled comma does no harm.
        if (directive.empty()) continue;

        const auto equals = directive.find('=');
        if (equals == std::string_view::npos) {
            const auto threshold = parse_threshold(directive);
            // One bad directive rejects the whole text, including the directives already read.
            if (!threshold) return std::nullopt;
            // A later bare level replaces an earlier one.
            filter.default_threshold_ = *threshold;
        } else {
            const auto target = trim(directive.substr(0, equals), kDirectiveBlanks);
            const auto threshold = parse_threshold(trim(directive.substr(equals + 1), kDirectiveBlanks));
            if (target.empty() || !threshold) return std::nullopt;
            // A target named twice takes its last level.
            std::erase_if(filter.directives_, [&](const Directive& d) { return d.target == target; });
            filter.directives_.push_back({std::string(target), *threshold});
        }
        any = true;
    }
    // Text holding only commas and blanks names no level and counts as unparsable.
    if (!any) return std::nullopt;
    std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

LogFilter LogFilter::from_environment() {
    const char* value = std::getenv(kLogFilterVariable);
    if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return {};
    return parse(value).value_or(LogFilter{});
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
    for (const auto& directive : directives_) {
        // The first match decides alone, even when it is stricter than the default or a shorter
        // target.
        if (covers(directive.target, target)) return static_cast<Threshold>(level) >= directive.threshold;
    }
    return static_cast<Threshold>(level) >= default_threshold_;
}

std::optional<LogLevel> LogFilter::most_verbose() const {
    auto lowest = default_threshold_;
    // The default takes part too, so one target at trace yields Trace even when the default is
    // off.
    for (const auto& directive : directives_) lowest = std::min(lowest, directive.threshold);
    if (lowest == kOff) return std::nullopt;
    return static_cast<LogLevel>(lowest);
}

}  // namespace larkspurnote
