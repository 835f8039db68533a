/*
 * Backs the updater's clock with the system's: calendar time for the timestamps, and a monotonic
 * clock for the waits, which setting the system time does not disturb.
 */
#include "updates/clock.hpp"

#include <thread>

namespace larkspurnote {

namespace {

class SystemUpdateClock final : public UpdateClock {
public:
    std::int64_t unix_seconds() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    Ticks now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    // The deadline counts from the same epoch as now(), so build it from a now() reading.
    bool sleep_until(Ticks deadline) override {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(deadline));
        return true;
    }
};

}  // namespace

std::shared_ptr<UpdateClock> system_update_clock() { return std::make_shared<SystemUpdateClock>(); }

}  // namespace larkspurnote
