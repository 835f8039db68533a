#pragma once
// Which records are kept: a default level plus per-target levels, read once from LARKSPURNOTE_LOG.
// Grammar: comma-separated directives, each a level ("debug") or target=level ("larkspurnote_lib::db=trace");
// levels are trace, debug, info, warn, error or off, in any case. A target directive covers that module and the
// modules below it ("a" covers "a" and "a::b", not "ab"); the longest matching target wins, and targets no
// directive names use the bare level (info when none is given). Anything that does not parse means "info".
#include "logging/level.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

inline constexpr const char* kLogFilterVariable = "LARKSPURNOTE_LOG";

class LogFilter {
public:
    LogFilter() = default;  // "info"

    // nullopt when the text does not parse.
    static std::optional<LogFilter> parse(std::string_view directives);
    // The filter from the environment variable, "info" when it is unset, not UTF-8 or invalid.
    static LogFilter from_environment();

    bool enabled(LogLevel level, std::string_view target) const;
    // The most verbose level any target may log at; nullopt when everything is off.
    std::optional<LogLevel> most_verbose() const;

private:
    // A record passes when its level is at least the threshold; "off" is a threshold above every level.
    using Threshold = int;
    struct Directive {
        std::string target;
        Threshold threshold;
    };
    static std::optional<Threshold> parse_threshold(std::string_view word);

    Threshold default_threshold_ = static_cast<Threshold>(LogLevel::Info);
    std::vector<Directive> directives_;  // longest target first
};

}  // namespace larkspurnote
