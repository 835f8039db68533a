#pragma once
// The waits and time limits of the translation requests, in one record so that tests can shrink them.
#include <array>
#include <chrono>

namespace larkspurnote {

struct TranslateTimings {
    // Before the second and the third attempt: a fixed table, not a growing formula.
    std::array<std::chrono::milliseconds, 2> retry_delays{std::chrono::milliseconds(200),
                                                         std::chrono::milliseconds(600)};
    // One attempt, from its start until the last byte of the reply's body.
    std::chrono::milliseconds attempt_limit{60'000};
    // The longest a stream may go without a piece of its body.
    std::chrono::milliseconds stall_limit{30'000};
};

}  // namespace larkspurnote
