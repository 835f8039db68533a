/*
 * Checks that before initialisation even errors are disabled and a log call is accepted.
 */
#include "logging.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {

TEST(LoggingFacade, WritesNothingBeforeInit) {
    EXPECT_FALSE(log_enabled(LogLevel::Error, "larkspurnote_lib"));
    log_info("larkspurnote_lib", "[App] {}", "ignored");
}

}  // namespace larkspurnote
