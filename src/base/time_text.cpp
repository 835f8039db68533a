/*
 * Turns system-clock times into UTC text and epoch milliseconds, splitting the text into whole
 * seconds broken down by gmtime_r and a separately formatted fraction.
 */
#include "base/time_text.hpp"

#include <fmt/format.h>

#include <ctime>

namespace larkspurnote {

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past even before the epoch, so the remainder is never negative:
    // -0.25 s becomes second -1 plus 750,000,000 ns.
    const auto whole = floor<seconds>(time);
    const auto nanos = duration_cast<nanoseconds>(time - whole).count();
    const std::time_t seconds_since_epoch = system_clock::to_time_t(whole);
    std::tm utc{};
    gmtime_r(&seconds_since_epoch, &utc);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                                   utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // 120,000,000 ns gives .120, while 120,500,000 ns is no whole number of milliseconds and gives
    // .120500.
    if (nanos == 0) {
        // no fraction
    } else if (nanos % 1'000'000 == 0) {
        text += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        text += fmt::format(".{:06}", nanos / 1'000);
    } else {
        text += fmt::format(".{:09}", nanos);
    }
    text += "+00:00";
    return text;
}

std::string now_rfc3339() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::uint64_t now_millis() {
    using namespace std::chrono;
    const auto millis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

}  // namespace larkspurnote
