#pragma once
// Shared by the dispatcher tests: a responder that records its answers and a task pool that runs only when told.
#include <fw/invoke.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace larkspurnote::testing {

class AnswerLog {
public:
    fw::Responder responder() {
        return fw::Responder([this](fw::InvokeAnswer answer) {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
            answered_on_ = std::this_thread::get_id();
            answered_.notify_all();
        });
    }
    // Waits for the first answer and says on which thread it came.
    std::optional<std::thread::id> wait_for_answer(std::chrono::seconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        if (!answered_.wait_for(lock, limit, [&] { return !answers_.empty(); })) return std::nullopt;
        return answered_on_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }
    // The single answer as text: "=" + JSON, "bytes:" + count, or "!" + error text.
    std::string only() const {
        std::lock_guard lock(mutex_);
        if (answers_.size() != 1) return "answered " + std::to_string(answers_.size()) + " times";
        const auto& answer = answers_.front();
        if (const auto* json = std::get_if<nlohmann::json>(&answer)) return "=" + json->dump();
        if (const auto* ordered = std::get_if<nlohmann::ordered_json>(&answer)) return "=" + ordered->dump();
        if (const auto* bytes = std::get_if<fw::Bytes>(&answer)) return "bytes:" + std::to_string(bytes->size());
        return "!" + std::get<fw::InvokeError>(answer).message;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable answered_;
    std::vector<fw::InvokeAnswer> answers_;
    std::thread::id answered_on_;
};

class ManualPool {
public:
    std::function<void(std::function<void()>)> spawner() {
        return [this](std::function<void()> job) { jobs_.push_back(std::move(job)); };
    }
    std::size_t pending() const { return jobs_.size(); }
    void run_all() {
        auto jobs = std::move(jobs_);
        jobs_.clear();
        for (auto& job : jobs) job();
    }

private:
    std::vector<std::function<void()>> jobs_;
};

}  // namespace larkspurnote::testing
