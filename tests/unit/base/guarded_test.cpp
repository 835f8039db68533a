/*
 * Checks that a Guarded value hands itself to a callback and, once a callback throws, refuses
 * later ones.
 */
#include "base/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace larkspurnote {
namespace {

TEST(Guarded, AHolderThatThrowsPoisonsTheLockForEveryLaterHolder) {
    Guarded<int> value(1);
    EXPECT_EQ(value.with([](int& v) { return ++v; }), 2);
    EXPECT_TRUE(value.with_unless_poisoned([](int& v) { ++v; }));
    EXPECT_FALSE(value.is_poisoned());

    // The value is already 99 when the exception leaves, a half-done change that later holders
    // must not see.
    EXPECT_THROW(value.with([](int& v) -> int {
        v = 99;
        throw std::runtime_error("half-done");
    }),
                 std::runtime_error);
    EXPECT_TRUE(value.is_poisoned());
    bool ran = false;
    // This variant reports the refusal as false, while with() below throws PoisonedLock.
    EXPECT_FALSE(value.with_unless_poisoned([&](int&) { ran = true; }));
    EXPECT_FALSE(ran);
    try {
        value.with([](int& v) { return v; });
        ADD_FAILURE() << "a poisoned value was handed out";
    } catch (const PoisonedLock& error) {
        EXPECT_STREQ(error.what(), "poisoned lock: another task failed inside");
    }
}

}  // namespace
}  // namespace larkspurnote
