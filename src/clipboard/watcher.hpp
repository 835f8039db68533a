#pragma once
// The watcher's decisions around each clipboard poll: pauses requested by screenshot copies, the program's own
// writes left out of the history, copies made in ignored applications, and the hand-off of the rest to storage.
#include "clipboard/capture_store.hpp"
#include "clipboard/poll.hpp"
#include "store/clips.hpp"

#include <fw/app.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

using WatcherClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kClipboardPollInterval{500};
inline constexpr std::chrono::milliseconds kSuppressedPollInterval{50};
inline constexpr std::chrono::milliseconds kCaptureSuppressionSpan{500};
// An own write that no committing poll has matched by then left the clipboard as it was.
inline constexpr std::chrono::milliseconds kSelfWriteLifetime{2000};

// Own clipboard writes not yet matched by a committed clipboard change.
class SelfWriteCounter {
public:
    // Right before a write that is about to happen.
    void raise(WatcherClock::time_point now = WatcherClock::now());
    // The write announced by raise() failed; the count never goes below 0.
    void lower();
    // Consumes every pending own write; called after each committing poll.
    std::int64_t take();
    // Forgets own writes older than kSelfWriteLifetime that no committing poll matched (the write did not change
    // the clipboard's fingerprint), so a later real copy is not mistaken for one of them.
    void expire_stale(WatcherClock::time_point now);
    std::int64_t value() const { return count_.load(); }

private:
    std::atomic<std::int64_t> count_{0};
    std::atomic<WatcherClock::rep> last_raise_{0};
};

SelfWriteCounter& self_write_counter();

// Announces one own clipboard write for as long as it lives; the announcement is withdrawn unless the write is
// marked done, so a failed write never swallows the user's next copy.
class OwnClipboardWrite {
public:
    explicit OwnClipboardWrite(SelfWriteCounter& counter = self_write_counter()) : counter_(counter) {
        counter_.raise();
    }
    ~OwnClipboardWrite() {
        if (!done_) counter_.lower();
    }
    OwnClipboardWrite(const OwnClipboardWrite&) = delete;
    OwnClipboardWrite& operator=(const OwnClipboardWrite&) = delete;

    void done() { done_ = true; }

private:
    SelfWriteCounter& counter_;
    bool done_ = false;
};

// A short pause of polling; the deadline only ever moves forward.
class CaptureSuppression {
public:
    void suppress(WatcherClock::time_point now = WatcherClock::now());
    bool active(WatcherClock::time_point now = WatcherClock::now()) const;

private:
    mutable std::mutex mutex_;
    std::optional<WatcherClock::time_point> until_;
};

CaptureSuppression& capture_suppression();
// Pauses polling for 500 ms from now (not shortening a longer pause already asked for).
void suppress_clipboard_capture();
bool is_capture_suppressed();

// What one round of the watcher works with.
struct ClipboardWatcher {
    WatcherState& reader;
    SelfWriteCounter& self_writes;
    CaptureSuppression& suppression;
    // The title of the focused window, trimmed; none when it cannot be told.
    std::function<std::optional<std::string>()> focused_window_title;
    // Whether a window with this title is among the ignored applications (waits for the settings).
    std::function<bool(std::string_view title)> is_ignored_app;
    // Starts storing the clip without waiting for it.
    std::function<void(NewClip clip)> store;
    std::function<WatcherClock::time_point()> now = [] { return WatcherClock::now(); };
};

// One round: poll unless paused, drop own writes and ignored applications, hand the rest to `store`. Answers how
// long to wait before the next round.
std::chrono::milliseconds watch_clipboard_once(ClipboardWatcher& watcher);

// Waits `pause` before the next round; where owner changes are reported, a change since the last round ends the
// wait at once (unless polling is paused).
void wait_for_next_round(const ClipboardWatcher& watcher, std::chrono::milliseconds pause);

// Broadcasts to every window through the application, each payload as built: a record's keys keep their order.
EmitToAll emit_to_all(fw::AppHandle& app);

// What the watcher thread takes from the rest of the application.
struct ClipboardWatchServices {
    std::shared_ptr<Database> db;
    // Read from the shared settings, each under their lock (waited for) only while read.
    std::function<bool(std::string_view title)> is_ignored_app;
    std::function<bool()> show_on_copy;
    std::function<std::uint64_t()> max_clips;
    // Queues a usage event on the tracker; never fails.
    std::function<void(std::string_view name, nlohmann::json properties)> enqueue_tracking_event;
    PngEncoder encode_png;
    // Shows the panel; run on the main thread. May be empty.
    std::function<void(fw::AppHandle& app)> show_main_window;
};

// The body of the "clipboard-mon" thread: polls the system clipboard for the rest of the process and stores each
// accepted change as a task on the task pool.
[[noreturn]] void clipboard_watch_loop(fw::AppHandle& app, ClipboardWatchServices services);

// Starts clipboard_watch_loop on the thread "clipboard-mon". When the thread cannot be created the error is logged
// and the application runs on without history capture.
void start_clipboard_watcher(fw::AppHandle& app, ClipboardWatchServices services);

}  // namespace larkspurnote
