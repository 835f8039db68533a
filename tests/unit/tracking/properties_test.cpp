/*
 * Builds tracking properties from name and value pairs, where a repeated name keeps one entry:
 * "pulled" ends as 3, not 1.
 */
#include "tracking/properties.hpp"

#include <gtest/gtest.h>


namespace larkspurnote {
namespace {

TEST(TrackingProperties, CopiesPairsAndALaterNameWins) {
    const auto properties = tracking_properties({{"pulled", 1}, {"pushed", 2}, {"pulled", 3}});
    EXPECT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties.at("pulled"), 3);
    EXPECT_EQ(properties.at("pushed"), 2);
    EXPECT_TRUE(tracking_properties({}).empty());
}

}  // namespace
}  // namespace larkspurnote
