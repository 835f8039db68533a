#pragma once
// Shared by the dispatcher tests: a responder that records its answers and a task pool that runs only when told.
#include "fw/invoke.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace larkspurnote::testing {

class AnswerLog {
public:
    fw::Responder responder() {
        return fw::Responder([this](fw::InvokeAnswer answer) {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
        });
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
        if (const auto* bytes = std::get_if<fw::Bytes>(&answer)) return "bytes:" + std::to_string(bytes->size());
        return "!" + std::get<fw::InvokeError>(answer).message;
    }

private:
    mutable std::mutex mutex_;
    std::vector<fw::InvokeAnswer> answers_;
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
