#pragma once
// The tracker: a handle that queues usage events without ever waiting, and one worker thread per tracker that
// buffers them and posts them in batches, on a timer, when the buffer fills, or when asked. Nothing is retried or
// written to disk; a batch that fails is lost.
#include "wyn_track/clock.hpp"
#include "wyn_track/event.hpp"
#include "wyn_track/transport.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace wyn_track {

inline constexpr std::string_view kLogTarget = "wyn_track::tracker";
inline constexpr std::string_view kDefaultEndpoint = "https://api.larkspurnote.app/api/tracking/events";
// A flush posts its events in requests of at most this many, whatever the batch size.
inline constexpr std::size_t kChunkSize = 50;

enum class LogLevel { Debug, Warn };
using LogSink = std::function<void(LogLevel level, std::string message)>;

struct TrackerConfig {
    std::string endpoint = std::string(kDefaultEndpoint);
    Headers headers;
    std::size_t batch_size = 20;
    std::uint64_t flush_interval_ms = 10'000;
    std::size_t max_buffer = 500;
    TransportFactory transport;
    std::shared_ptr<Clock> clock;  // the steady clock when none
    LogSink log;                   // nothing is logged when none
};

class Inbox;

class Tracker {
public:
    // Queues the event and returns at once; dropped without a word once the worker has ended.
    void track(TrackingEvent event) const;

private:
    Tracker() = default;  // only start_tracker makes one: a handle always has a worker behind it
    friend Tracker start_tracker(TrackerConfig config);
    friend void request_flush(const Tracker& tracker);
    friend void shutdown_tracker(Tracker tracker);

    struct Sender;
    std::shared_ptr<Inbox> inbox_;
    // Copies share it; when the last one goes the queue closes and the worker sends what is left and ends.
    std::shared_ptr<Sender> sender_;
};

// Starts the worker on a thread of its own (detached) and returns at once. Its first timer tick is due at once.
Tracker start_tracker(TrackerConfig config);

// Asks the worker to flush, without waiting for it; a request made while it is busy is kept, several fold into one.
void request_flush(const Tracker& tracker);

// Closes this handle's side of the queue, waits 100 ms and returns, whether or not the worker's last flush is done.
void shutdown_tracker(Tracker tracker);

}  // namespace wyn_track
