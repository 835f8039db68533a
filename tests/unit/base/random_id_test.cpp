/*
 * Draws a thousand ids and requires each to match the lower-case version 4 layout; the set ends up
 * smaller than 1000 if any id repeats.
 */
#include "base/random_id.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace larkspurnote {
namespace {

TEST(NewUuidV4, LowerCaseVersion4AndDistinct) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string uuid = new_uuid_v4();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace larkspurnote
