#pragma once
// A clock the test moves by hand, and a way to wait until the worker has nothing left to do: it has taken every
// event queued so far, finished its flushes and sits waiting for something new.
#include "wyn_track/clock.hpp"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace wyn_track::testing {

class ManualClock final : public Clock {
public:
    time_point now() const override {
        const std::lock_guard lock(mutex_);
        return now_;
    }

    void advance(std::chrono::milliseconds step) {
        const std::lock_guard lock(mutex_);
        now_ += step;
        ++generation_;
    }

    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                    const std::function<bool()>& ready) override {
        for (;;) {
            const auto seen = generation();
            if (ready() || now() >= deadline) return;
            mark_idle(seen);
            wake.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

    // Returns once the worker has been seen waiting with nothing ready after this call began. The worker checks
    // under its queue's lock, so events queued before the call are taken first; a clock moved before the call is
    // seen too. Gives up (throws) after a minute rather than hang a test.
    void wait_idle() {
        {
            const std::lock_guard lock(mutex_);
            ++generation_;
            idle_ = false;
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                if (idle_) return;
            }
            if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("the tracker never went idle");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::uint64_t generation() const {
        const std::lock_guard lock(mutex_);
        return generation_;
    }
    void mark_idle(std::uint64_t seen) {
        const std::lock_guard lock(mutex_);
        if (seen == generation_) idle_ = true;
    }

    mutable std::mutex mutex_;
    time_point now_{};
    std::uint64_t generation_ = 0;
    bool idle_ = false;
};

}  // namespace wyn_track::testing
