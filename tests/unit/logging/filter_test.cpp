/*
 * Pins down how a directive string becomes a yes or no for a level and a target. A table drives
 * most of it: each row is parsed, falls back to the default filter if parsing fails, and is asked
 * one question. The remaining tests cover the most verbose level any directive lets through, and
 * the environment variable as the source of the string.
 */
#include "logging/filter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace larkspurnote {
namespace {

struct FilterCase {
    const char* directives;
    LogLevel level;
    const char* target;
    bool enabled;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a failing row instead of
// the raw bytes of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << '"' << c.directives << "\" level " << static_cast<int>(c.level) << ' ' << c.target;
}

class LogFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LogFilterTest, DecidesPerLevelAndTarget) {
    const auto& c = GetParam();
    // A string that does not parse yields no filter, so the default one answers, which lets info
    // and above through.
    const auto filter = LogFilter::parse(c.directives).value_or(LogFilter{});
    EXPECT_EQ(filter.enabled(c.level, c.target), c.enabled)
        << "directives '" << c.directives << "' target " << c.target;
}

// Without a bare level, unmatched targets stay at info: under "larkspurnote_lib::db=trace" the
// tray target passes at Info but not at Debug. One bad part rejects the whole string, so
// "debug,=trace" refuses Debug although "debug" alone would allow it. Rows are named by index,
// since test names cannot hold characters such as ':' or '='.
INSTANTIATE_TEST_SUITE_P(
    Table, LogFilterTest,
    ::testing::Values(
        // Bare levels, any case.
        FilterCase{"info", LogLevel::Info, "larkspurnote_lib", true},
        FilterCase{"info", LogLevel::Debug, "larkspurnote_lib", false},
        FilterCase{"DEBUG", LogLevel::Debug, "frontend", true},
        FilterCase{"trace", LogLevel::Trace, "x", true},
        FilterCase{"error", LogLevel::Warn, "x", false},
        FilterCase{"off", LogLevel::Error, "x", false},
        // Target directives cover the module and those below it, not mere name prefixes.
        FilterCase{"larkspurnote_lib::db=trace", LogLevel::Trace, "larkspurnote_lib::db", true},
        FilterCase{"larkspurnote_lib::db=trace", LogLevel::Trace, "larkspurnote_lib::db::pool", true},
        FilterCase{"larkspurnote_lib::db=trace", LogLevel::Trace, "larkspurnote_lib::dbx", false},
        FilterCase{"larkspurnote_lib::db=trace", LogLevel::Info, "larkspurnote_lib::tray", true},
        FilterCase{"larkspurnote_lib::db=trace", LogLevel::Debug, "larkspurnote_lib::tray", false},
        // The longest matching target wins; the bare level covers the rest.
        FilterCase{"warn,larkspurnote_lib=debug,larkspurnote_lib::sync=error", LogLevel::Warn,
                   "larkspurnote_lib::sync", false},
        FilterCase{"warn,larkspurnote_lib=debug,larkspurnote_lib::sync=error", LogLevel::Debug,
                   "larkspurnote_lib::tray", true},
        FilterCase{"warn,larkspurnote_lib=debug,larkspurnote_lib::sync=error", LogLevel::Info, "frontend", false},
        FilterCase{"frontend=off", LogLevel::Error, "frontend", false},
        FilterCase{" debug , frontend = warn ,", LogLevel::Debug, "larkspurnote_lib", true},
        // Anything that does not parse is "info".
        FilterCase{"verbose", LogLevel::Debug, "x", false},
        FilterCase{"verbose", LogLevel::Info, "x", true},
        FilterCase{"debug,=trace", LogLevel::Debug, "x", false},
        FilterCase{"debug,db=loud", LogLevel::Debug, "x", false},
        FilterCase{"", LogLevel::Info, "x", true},
        FilterCase{"", LogLevel::Debug, "x", false}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(LogFilter, MostVerboseLevelCoversEveryDirective) {
    EXPECT_EQ(LogFilter{}.most_verbose(), LogLevel::Info);
    EXPECT_EQ(LogFilter::parse("warn,a::b=trace")->most_verbose(), LogLevel::Trace);
    // With everything off there is no level to report, hence the empty optional.
    EXPECT_EQ(LogFilter::parse("off")->most_verbose(), std::nullopt);
    // If a=debug still counted, the answer would be Debug. Only a=error and the default info
    // remain, and info is the more verbose.
    EXPECT_EQ(LogFilter::parse("a=debug,a=error")->most_verbose(), LogLevel::Info);  // the last a= wins
}

// The variable belongs to the whole process and is read afresh on each call, so the steps run in
// sequence and end with it unset.
TEST(LogFilter, ReadsTheEnvironmentVariable) {
    ::setenv(kLogFilterVariable, "debug", 1);
    EXPECT_TRUE(LogFilter::from_environment().enabled(LogLevel::Debug, "x"));
    ::setenv(kLogFilterVariable, "\xff\xfe", 1);
    // These bytes are not valid UTF-8, and the filter falls back to info.
    EXPECT_FALSE(LogFilter::from_environment().enabled(LogLevel::Debug, "x"));
    ::unsetenv(kLogFilterVariable);
    EXPECT_TRUE(LogFilter::from_environment().enabled(LogLevel::Info, "x"));
    EXPECT_FALSE(LogFilter::from_environment().enabled(LogLevel::Debug, "x"));
}

}  // namespace
}  // namespace larkspurnote
