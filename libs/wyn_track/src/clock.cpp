/*
 * Provides the default clock, where both the time and the waiting rest on
 * std::chrono::steady_clock, so a change to the system's wall time moves no deadline.
 */
#include "wyn_track/clock.hpp"

namespace wyn_track {

namespace {

class SteadyClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                    const std::function<bool()>& ready) override {
        wake.wait_until(lock, deadline, ready);
    }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() { return std::make_shared<SteadyClock>(); }

}  // namespace wyn_track
