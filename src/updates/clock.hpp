#pragma once
// The updater's sense of time: the Unix time a check records and sends, and the waits of the schedule. Tests drive
// it by hand.
#include <chrono>
#include <cstdint>
#include <memory>

namespace larkspurnote {

class UpdateClock {
public:
    using Ticks = std::chrono::steady_clock::duration;

    virtual ~UpdateClock() = default;
    // Whole seconds since the Unix epoch.
    virtual std::int64_t unix_seconds() const = 0;
    // A monotonic reading for the schedule's waits.
    virtual Ticks now() const = 0;
    // Waits until now() reaches `deadline`; false when the clock was stopped and the waiter is to end.
    virtual bool sleep_until(Ticks deadline) = 0;
};

// The system's clocks; its waits always end at their deadline.
std::shared_ptr<UpdateClock> system_update_clock();

}  // namespace larkspurnote
