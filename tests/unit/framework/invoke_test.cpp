/*
 * Checks that a Responder calls its callback once: the first answer wins, and dropping it
 * unanswered sends an error so that the page does not wait forever.
 */
#include <fw/invoke.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace fw {

TEST(Responder, DeliversExactlyOneAnswerEvenWhenRaced) {
    std::vector<InvokeAnswer> answers;
    std::mutex mutex;
    {
        Responder responder([&](InvokeAnswer a) {
            std::lock_guard lock(mutex);
            answers.push_back(std::move(a));
        });
        std::vector<std::thread> threads;
        // Each thread holds its own copy, so the copies must share one record of having been
        // answered.
        for (int i = 0; i < 8; ++i) threads.emplace_back([responder, i] { responder.resolve(i); });
        for (auto& t : threads) t.join();
        responder.reject("late");
        EXPECT_TRUE(responder.answered());
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(answers[0]));
}

TEST(Responder, DroppedWithoutAnswerStillAnswersThePage) {
    std::optional<InvokeAnswer> got;
    { Responder responder([&](InvokeAnswer a) { got = std::move(a); }); }
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(std::holds_alternative<InvokeError>(*got));
}

}  // namespace fw
