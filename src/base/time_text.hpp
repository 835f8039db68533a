#pragma once
// Wall-clock helpers: the RFC 3339 UTC text every stored time uses, and milliseconds since the Unix epoch.
#include <chrono>
#include <cstdint>
#include <string>

namespace larkspurnote {

// "YYYY-MM-DDTHH:MM:SS[.f]+00:00", the fraction 0, 3, 6 or 9 digits: the shortest that holds the
// nanoseconds exactly. Texts of this form sort in time order.
std::string rfc3339_utc(std::chrono::system_clock::time_point time);
std::string now_rfc3339();

// Milliseconds since the Unix epoch from the real-time clock; 0 when the clock reads before the epoch.
std::uint64_t now_millis();

}  // namespace larkspurnote
