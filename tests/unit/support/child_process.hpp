#pragma once
// Runs a body in a forked child, so process-wide state it sets up (logging, the fault hook) never reaches the
// other tests. The child ends with exit code 0 unless the body ends the process itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace larkspurnote::testing {

class FastDeathTestStyle {
public:
    FastDeathTestStyle() : previous_(GTEST_FLAG_GET(death_test_style)) { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTestStyle() { GTEST_FLAG_SET(death_test_style, previous_); }

private:
    std::string previous_;
};

template <typename Body>
void run_in_child(Body body) {
    FastDeathTestStyle style;
    EXPECT_EXIT(
        {
            body();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace larkspurnote::testing
