/*
 * Pins how a result reports success or failure, both without a value and with one, and that asking
 * for the side that is absent throws std::bad_optional_access.
 */
#include "base/status.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace larkspurnote {
namespace {

TEST(Status, SaysWhetherItFailedAndWhy) {
    const Status ok = Status::success();
    EXPECT_TRUE(ok.succeeded());
    EXPECT_FALSE(ok.failed());
    // The cast to void discards the result, so only the throw is tested.
    EXPECT_THROW((void)ok.error(), std::bad_optional_access);

    const Status failed = Status::failure("disk full");
    EXPECT_FALSE(failed.succeeded());
    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(failed.error(), "disk full");
}

TEST(Status, TakesAFrameworkAnswerAsItIs) {
    EXPECT_TRUE(Status::from_error_text(std::nullopt).succeeded());
    EXPECT_EQ(Status::from_error_text("taken").error(), "taken");
    // An empty text is still a failure: the framework said something went wrong.
    EXPECT_TRUE(Status::from_error_text("").failed());
}

TEST(Outcome, CarriesTheValueOrTheReason) {
    const auto ok = Outcome<int>::success(7);
    EXPECT_TRUE(ok.succeeded());
    EXPECT_EQ(ok.value(), 7);
    EXPECT_TRUE(ok.status().succeeded());
    EXPECT_THROW((void)ok.error(), std::bad_optional_access);

    const auto failed = Outcome<int>::failure("no screen");
    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(failed.error(), "no screen");
    // status() drops the value type but keeps the reason, so a caller can hand an Outcome's
    // failure on as a plain Status.
    EXPECT_EQ(failed.status().error(), "no screen");
    EXPECT_THROW((void)failed.value(), std::bad_optional_access);
}

}  // namespace
}  // namespace larkspurnote
