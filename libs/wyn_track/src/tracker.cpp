/*
 * Collects events from callers and posts them in batches from one detached thread. Tracker's
 * functions only touch the shared Inbox; the Worker takes one wake at a time from it, fills its
 * own buffer, and flushes on a full batch, a tick, a signal or the closing. When the last owner of
 * the Sender goes, the inbox closes, and the worker makes a final flush and ends.
 */
#include "wyn_track/tracker.hpp"

#include "inbox.hpp"
#include "wyn_track/response.hpp"

#include <pthread.h>

#include <algorithm>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace wyn_track {

// Shared by the copies of a Tracker, and closes the inbox when the last of them lets go. Copying
// is barred because the destructor of a copy would close the inbox early.
struct Tracker::Sender {
    explicit Sender(std::shared_ptr<Inbox> inbox) : inbox(std::move(inbox)) {}
    ~Sender() { inbox->close(); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    std::shared_ptr<Inbox> inbox;
};

namespace {

// Apart from the inbox, this state is used only on the worker's thread, so buffer_ needs no lock.
class Worker {
public:
    Worker(std::shared_ptr<Inbox> inbox, TrackerConfig config)
        : inbox_(std::move(inbox)), config_(std::move(config)) {}

    void run() {
        auto transport = config_.transport ? config_.transport(config_.headers) : nullptr;
        if (!transport) {
            // With no reader the queue would grow for ever; abandoning it makes later pushes drop
            // their events.
            inbox_->abandon();
            return;
        }
        Clock& clock = *config_.clock;
        // At least one millisecond, since the tick calculation divides by the period.
        const std::chrono::milliseconds period(std::max<std::uint64_t>(config_.flush_interval_ms, 1));
        const auto start = clock.now();
        // The first tick is due at once; with an empty buffer it sends nothing and only sets the
        // timer going.
        auto tick_due = start;
        std::minstd_rand random(std::random_device{}());
        buffer_.reserve(std::min(config_.batch_size, config_.max_buffer));
        for (;;) {
            auto next = inbox_->wait_next(clock, tick_due, random);
            switch (next.wake) {
                case Inbox::Wake::Event:
                    buffer_.push_back(std::move(*next.event));
                    // Trimming comes before the batch test. With a cap of 500, the 501st event
                    // pushes out the first, and a batch_size above the cap is never reached, so
                    // only ticks, signals and the closing send.
                    if (buffer_.size() > config_.max_buffer) {
                        buffer_.erase(buffer_.begin(),
                                      buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_.size() - config_.max_buffer));
                    }
                    if (buffer_.size() >= config_.batch_size) flush(*transport);
                    break;
                case Inbox::Wake::Closed:
                    // Closed is returned only once the queue is empty, so this flush covers all
                    // that was still to come.
                    flush(*transport);
                    return;
                // With a 10 s period and the clock 35 s past the start, 35 / 10 + 1 is 4, so the
                // next tick is due at 40 s.
                case Inbox::Wake::Tick:
                    // Ticks missed while busy fold into this one; the next stays on the grid of the timer's start.
                    tick_due = start + period * ((clock.now() - start) / period + 1);
                    flush(*transport);
                    break;
                case Inbox::Wake::Signal:
                    flush(*transport);
                    break;
            }
        }
    }

private:
    void log(LogLevel level, std::string message) const {
        if (config_.log) config_.log(level, std::move(message));
    }

    void flush(Transport& transport) {
        if (buffer_.empty()) return;
        std::vector<TrackingEvent> taken;
        // The swap empties the buffer before anything is posted but takes its capacity away too,
        // hence the new reserve.
        taken.swap(buffer_);
        buffer_.reserve(std::min(config_.batch_size, config_.max_buffer));
        // With a chunk size of 50, 120 events go out as 50, 50 and 20.
        for (std::size_t first = 0; first < taken.size(); first += kChunkSize) {
            const auto last = std::min(taken.size(), first + kChunkSize);
            const std::vector<TrackingEvent> chunk(std::make_move_iterator(taken.begin() + first),
                                                   std::make_move_iterator(taken.begin() + last));
            post(transport, chunk);
        }
    }

    // One chunk; whatever happens it is done with: never retried, never put back.
    void post(Transport& transport, const std::vector<TrackingEvent>& chunk) const {
        const auto outcome = transport.post_json(config_.endpoint, batch_body(chunk));
        if (!outcome.reply) {
            log(LogLevel::Warn, "tracking flush error: " + outcome.error);
            return;
        }
        const auto& reply = *outcome.reply;
        if (reply.status < 200 || reply.status > 299) {
            log(LogLevel::Warn, "tracking flush failed status=" + std::to_string(reply.status) + " " + reply.reason);
            return;
        }
        // The counts serve the log only; a reply that cannot be read does not lead to another
        // post.
        const auto parsed = parse_tracking_response(reply.body);
        if (const auto* error = std::get_if<ResponseParseError>(&parsed)) {
            log(LogLevel::Warn, "failed to parse tracking response: " + error->text);
            return;
        }
        const auto& response = std::get<ClientTrackingResponse>(parsed);
        log(LogLevel::Debug, "flush ok accepted=" + std::to_string(response.accepted) +
                                 " dropped=" + std::to_string(response.dropped));
    }

    std::shared_ptr<Inbox> inbox_;
    TrackerConfig config_;
    std::vector<TrackingEvent> buffer_;
};

}  // namespace

void Tracker::track(TrackingEvent event) const { inbox_->push(std::move(event)); }

Tracker start_tracker(TrackerConfig config) {
    // The worker uses the clock without a null check, so one must be set before it starts.
    if (!config.clock) config.clock = steady_clock();
    Tracker tracker;
    tracker.inbox_ = std::make_shared<Inbox>();
    tracker.sender_ = std::make_shared<Tracker::Sender>(tracker.inbox_);
    // The closure owns the worker, which owns the inbox and the config, so the detached thread can
    // outlive every Tracker.
    std::thread thread([worker = std::make_shared<Worker>(tracker.inbox_, std::move(config))] { worker->run(); });
    pthread_setname_np(thread.native_handle(), "wyn-track");
    thread.detach();
    return tracker;
}

// Only asks for a flush and does not wait for it; the yield merely offers the worker a chance to
// run.
void request_flush(const Tracker& tracker) {
    tracker.inbox_->signal();
    std::this_thread::yield();
}

void shutdown_tracker(Tracker tracker) {
    // This closes the inbox only if no other copy of the tracker is left. The pause then gives the
    // detached worker some time for its last flush, without waiting for it to finish.
    tracker.sender_.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace wyn_track
