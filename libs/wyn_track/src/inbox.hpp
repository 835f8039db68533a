#pragma once
// What the worker waits on: the event queue, its closing, the timer and the flush signal. A signal given while the
// worker is busy is kept; more fold into it.
#include "wyn_track/clock.hpp"
#include "wyn_track/event.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>

namespace wyn_track {

class Inbox {
public:
    enum class Wake { Event, Closed, Tick, Signal };
    struct Next {
        Wake wake;
        std::optional<TrackingEvent> event;  // with Event
    };

    // False, and the event is dropped, once the queue is closed or nobody reads it any more.
    bool push(TrackingEvent event);
    void signal();
    // The senders are gone: what is queued is still handed out, then Closed.
    void close();
    // The reader is gone: what is queued and whatever comes later is dropped.
    void abandon();

    // Waits until at least one of the four is ready (the timer once the clock reaches tick_due) and returns one of
    // them, trying them from a random starting point so that none takes precedence. Takes the event or the signal
    // it returns.
    Next wait_next(Clock& clock, Clock::time_point tick_due, std::minstd_rand& random);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TrackingEvent> queue_;
    bool closed_ = false;
    bool abandoned_ = false;
    bool signalled_ = false;
};

}  // namespace wyn_track
