#pragma once
// A ProcessRunner that starts nothing: it records each call and answers what the test scripted.
#include "desktop/process.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace larkspurnote::testing {

class FakeProcessRunner final : public ProcessRunner {
public:
    enum class Mode { CaptureOutput, FeedInput, RunSilent, SpawnDetached };
    struct Call {
        Mode mode;
        Argv argv;
        std::string input;
        std::chrono::milliseconds limit{0};
        std::size_t output_limit = 0;  // captures only
    };

    // Answers are used in order; once they run out every call exits with status 0 and no output.
    void answer(ProcessResult result) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(result));
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    ProcessResult capture_output(const Argv& argv, std::chrono::milliseconds limit,
                                 std::size_t output_limit) override {
        return record({Mode::CaptureOutput, argv, {}, limit, output_limit});
    }
    ProcessResult feed_input(const Argv& argv, std::string_view input, std::chrono::milliseconds limit) override {
        return record({Mode::FeedInput, argv, std::string(input), limit});
    }
    ProcessResult run_silent(const Argv& argv, std::chrono::milliseconds limit) override {
        return record({Mode::RunSilent, argv, {}, limit});
    }
    std::error_code spawn_detached(const Argv& argv) override {
        return record({Mode::SpawnDetached, argv, {}, {}}).error;
    }

private:
    ProcessResult record(Call call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (answers_.empty()) return ProcessResult::exited(0);
        auto result = std::move(answers_.front());
        answers_.pop_front();
        return result;
    }

    mutable std::mutex mutex_;
    std::deque<ProcessResult> answers_;
    std::vector<Call> calls_;
};

}  // namespace larkspurnote::testing
