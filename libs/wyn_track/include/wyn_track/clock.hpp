#pragma once
// The time the worker reads and waits on: the steady clock in the application, a clock moved by hand in tests.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace wyn_track {

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // With `lock` held on the mutex `wake` is used with: returns once ready() holds or now() has reached deadline.
    virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                            const std::function<bool()>& ready) = 0;
};

std::shared_ptr<Clock> steady_clock();

}  // namespace wyn_track
