/*
 * Checks the in-memory tail, which keeps the last 200 lines and returns them joined by line feeds,
 * oldest first. Collecting also applies a byte budget, filled from the newest line backwards with
 * whole lines only.
 */
#include "logging/tail.hpp"

#include <gtest/gtest.h>

#include <string>

namespace larkspurnote {
namespace {

// Builds the expected text: 1 to 3 gives "1\n2\n3", and an empty range gives "".
std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += (i > from ? "\n" : "") + std::to_string(i);
    return text;
}

TEST(LogTail, KeepsTheLastTwoHundredLinesOldestFirst) {
    struct Case {
        int lines;
        std::string expected;
    };
    // After 450 lines the oldest one kept is 450 - 200 + 1 = 251.
    for (const auto& c : {Case{0, ""}, Case{3, numbered(1, 3)}, Case{200, numbered(1, 200)},
                          Case{201, numbered(2, 201)}, Case{450, numbered(251, 450)}}) {
        LogTail tail;
        for (int i = 1; i <= c.lines; ++i) tail.record(std::to_string(i));
        EXPECT_EQ(tail.collect(), c.expected) << c.lines << " lines";
    }
}

TEST(LogTail, CollectsOnlyTheNewestWholeLinesThatFitItsByteBudget) {
    LogTail tail;
    const std::string line(16 * 1024, 'x');
    for (char mark : {'a', 'b', 'c', 'd', 'e', 'f'}) tail.record(mark + line);
    // Four lines of 16 KiB + 1 and their three line feeds pass 64 KiB; three do not.
    const std::string collected = tail.collect();
    EXPECT_EQ(collected, "d" + line + "\ne" + line + "\nf" + line);
    EXPECT_LE(collected.size(), LogTail::kMaxCollectedBytes);

    LogTail huge;
    huge.record("older");
    // One byte over the budget, so the newest line alone already does not fit.
    huge.record(std::string(LogTail::kMaxCollectedBytes + 1, 'x'));
    EXPECT_EQ(huge.collect(), "") << "newest first: an older line never takes the place of a newer one";
}

}  // namespace
}  // namespace larkspurnote
