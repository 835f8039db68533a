/*
 * Passes events, flush signals and the closing from sending threads to one reader, together with
 * the reader's timer. Senders change the queue and flags under one mutex and then notify;
 * wait_next sleeps on the same mutex and picks one ready source per call.
 */
#include "inbox.hpp"

#include <array>
#include <utility>

namespace wyn_track {

bool Inbox::push(TrackingEvent event) {
    {
        const std::lock_guard lock(mutex_);
        if (closed_ || abandoned_) return false;
        queue_.push_back(std::move(event));
    }
    wake_.notify_all();
    return true;
}

void Inbox::signal() {
    {
        const std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    wake_.notify_all();
}

void Inbox::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

void Inbox::abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    // Nothing is notified here: the reader itself gives up, so nobody is left waiting.
    queue_.clear();
}

Inbox::Next Inbox::wait_next(Clock& clock, Clock::time_point tick_due, std::minstd_rand& random) {
    std::unique_lock lock(mutex_);
    clock.wait_until(lock, wake_, tick_due, [this] { return !queue_.empty() || closed_ || signalled_; });
    // The order must match the enumerators of Wake, because the index is cast to it. Closed counts
    // only with an empty queue, so queued events come out first.
    const std::array<bool, 4> ready{!queue_.empty(), closed_ && queue_.empty(), clock.now() >= tick_due, signalled_};
    // With a start of 2 and only an event ready, the loop tries 2, 3, then 0 and returns Event.
    const auto first = static_cast<std::size_t>(random() % ready.size());
    for (std::size_t step = 0; step < ready.size(); ++step) {
        const auto index = (first + step) % ready.size();
        if (!ready[index]) continue;
        const auto wake = static_cast<Wake>(index);
        switch (wake) {
            case Wake::Event: {
                Next next{wake, std::move(queue_.front())};
                queue_.pop_front();
                return next;
            }
            case Wake::Signal:
                signalled_ = false;
                return {wake, std::nullopt};
            case Wake::Closed:
            case Wake::Tick:
                return {wake, std::nullopt};
        }
    }
    // The clock returned early with nothing ready: count it as the tick it was waiting for.
    return {Wake::Tick, std::nullopt};
}

}  // namespace wyn_track
