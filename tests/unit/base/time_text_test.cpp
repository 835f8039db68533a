/*
 * Checks the RFC 3339 text of fixed times, with an offset of +00:00, and then the two helpers that
 * read the current time. Fixed times pin the exact output; the current time can only be bracketed
 * or matched by shape.
 */
#include "base/time_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace larkspurnote {
namespace {

using namespace std::chrono;

TEST(Rfc3339Utc, WritesTheShortestExactFractionAndAPlusZeroOffset) {
    const auto base = sys_days{2026y / December / 17} + 2h + 43min + 58s;
    // The fraction has no digits, or 3, 6 or 9: 120000 us is written .120, not .12 or .120000. The
    // last row is 750 ms before the epoch, so the seconds must be rounded down for 59.250 to come
    // out.
    const struct {
        system_clock::time_point time;
        const char* text;
    } cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00+00:00"},
        {base, "2026-12-17T02:43:58+00:00"},
        {base + 500ms, "2026-12-17T02:43:58.500+00:00"},
        {base + 123456us, "2026-12-17T02:43:58.123456+00:00"},
        {base + 120000us, "2026-12-17T02:43:58.120+00:00"},
        {base + 1ns, "2026-12-17T02:43:58.000000001+00:00"},
        {base + 999999999ns, "2026-12-17T02:43:58.999999999+00:00"},
        {sys_days{1969y / December / 31} + 23h + 59min + 59s + 250ms, "1969-12-31T23:59:59.250+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rfc3339_utc(time_point_cast<system_clock::duration>(c.time)), c.text);
    }
}

TEST(Rfc3339Utc, TextsSortInTimeOrderWithinOneSecond) {
    // "…58+00:00" must sort before "…58.5+00:00": '+' (0x2B) sorts below '.' (0x2E).
    const auto base = sys_days{2026y / January / 1} + 58s;
    EXPECT_LT(rfc3339_utc(base), rfc3339_utc(base + 500ms));
    EXPECT_LT(rfc3339_utc(base + 500ms), rfc3339_utc(base + 1s));
}

TEST(NowHelpers, FollowTheRealTimeClock) {
    // Reading the same clock before and after gives bounds that hold however long the call takes,
    // as long as the clock is not set back meanwhile.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto millis = now_millis();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(millis, static_cast<std::uint64_t>(before));
    EXPECT_LE(millis, static_cast<std::uint64_t>(after));
    EXPECT_TRUE(std::regex_match(now_rfc3339(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

}  // namespace
}  // namespace larkspurnote
